// The quota counter: concurrent additions lose nothing and every "[quota]" line carries its own total.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "core/quota.hpp"

// Eight threads each add 1 fifty times, which makes 400 additions in all. If the 400 matching
// lines carry 400 distinct totals from 1 to 400, then no addition was lost and no two lines
// printed the same total.
TEST(Quota, ConcurrentAdditionsWriteEveryTotalOnce) {
  core::reset_quota_counter();
  constexpr int kThreads = 8, kEach = 50;
  // Capture starts after the reset, so the reset's own line is not among the captured lines.
  testing::internal::CaptureStderr();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < kEach; ++i) core::add_quota_usage("youtube/channels", 1);
    });
  for (auto& t : threads) t.join();
  std::string err = testing::internal::GetCapturedStderr();

  EXPECT_EQ(core::quota_usage(), uint64_t{kThreads * kEach});
  std::set<uint64_t> totals;
  std::istringstream lines(err);
  // regex_match must match the whole line, so any other stderr line is skipped.
  std::regex line_re(R"(\[quota\] youtube/channels - 1 units \(total: (\d+)\))");
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_match(line, m, line_re)) totals.insert(std::stoull(m[1]));
  }
  ASSERT_EQ(totals.size(), size_t{kThreads * kEach});
  EXPECT_EQ(*totals.begin(), 1u);
  EXPECT_EQ(*totals.rbegin(), uint64_t{kThreads * kEach});
}

TEST(Quota, ResetAndLabelledLine) {
  core::reset_quota_counter();
  testing::internal::CaptureStderr();
  // The addition returns the new running total, which is 100 after a reset.
  EXPECT_EQ(core::add_quota_usage("youtube/search", 100), 100u);
  // This reset falls inside the capture, so its line comes second in the expected text.
  core::reset_quota_counter();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[quota] youtube/search - 100 units (total: 100)\n[quota] Counter reset to 0\n");
  EXPECT_EQ(core::quota_usage(), 0u);
}
