// The window's application scheme reads a bytes call's body (up to 128 MiB) off the main thread: the
// window's event loop keeps running while the body arrives.
#include <gio/gunixinputstream.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "shell/gui/app_scheme.hpp"

TEST(WindowAppScheme, ReadsARequestBodyWhileTheMainLoopRuns) {
  const std::string bytes(200 * 1024, 'b');
  struct Case {
    size_t limit;
    bool read;
  } cases[] = {{bytes.size(), true}, {bytes.size() - 1, false}};
  for (const auto& c : cases) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    const int write_end = fds[1];
    // The body arrives only once the event loop runs. A read on the calling thread would wait for it
    // for ever; the guard then sends it, so the fault shows as a failure instead of a hang.
    std::atomic<bool> sent{false}, sent_by_guard{false};
    auto send_body = [&] {
      if (sent.exchange(true)) return false;
      for (size_t at = 0; at < bytes.size();) {
        ssize_t n = ::send(write_end, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n <= 0) break;  // a reader past its limit has let go
        at += static_cast<size_t>(n);
      }
      ::close(write_end);
      return true;
    };
    std::thread guard([&] {
      for (int i = 0; i < 100 && !sent; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (send_body()) sent_by_guard = true;
    });

    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    std::optional<std::optional<std::vector<uint8_t>>> got;
    shell::read_request_body(g_unix_input_stream_new(fds[0], TRUE), c.limit,
                             [&](std::optional<std::vector<uint8_t>> body) {
                               got = std::move(body);
                               g_main_loop_quit(loop);
                             });
    // The body is sent from a thread of its own: a socket holds less than it.
    std::thread sender;
    g_idle_add_full(
        G_PRIORITY_DEFAULT, [](gpointer start) -> gboolean { return (*static_cast<std::function<void()>*>(start))(), G_SOURCE_REMOVE; },
        new std::function<void()>([&] { sender = std::thread(send_body); }),
        [](gpointer start) { delete static_cast<std::function<void()>*>(start); });
    if (!got) g_main_loop_run(loop);
    g_main_loop_unref(loop);
    if (sender.joinable()) sender.join();
    guard.join();

    EXPECT_FALSE(sent_by_guard) << "the body was read on the calling thread";
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->has_value(), c.read) << c.limit;
    if (c.read && got->has_value()) EXPECT_EQ(std::string((*got)->begin(), (*got)->end()), bytes);
  }
}
