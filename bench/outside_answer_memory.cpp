// What an outside answer costs in memory: one answer near the HTTP client's 64 MiB bound (with a stated
// length, and chunked without one), and the daily time series fed a hostile answer for every day. The
// figures are the peak heap the work adds, in MiB and as a multiple of one answer's size.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <cstdlib>
#include <string>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "commands/youtube_analytics/analytics_reports.hpp"
#include "core/http_client.hpp"
#include "peak_heap.hpp"

namespace {
constexpr size_t kNearTheBound = (size_t{64} << 20) - 4096;
constexpr size_t kHostileDay = size_t{8} << 20;
constexpr int kHostileDays = 16;

// One loopback server for the whole run, in a child process so that its own memory is not counted:
// "/known" answers with its length stated (a type the server does not compress), "/chunked" without,
// "/v2/reports" fails the two by-day reports and answers each single day with a large body.
class AnswerServer {
 public:
  AnswerServer() {
    // Bound and listening before the fork: the parent knows the port, and its requests wait in the
    // queue until the child accepts them.
    port_ = server_.bind_to_any_port("127.0.0.1");
    child_ = ::fork();
    if (child_ == 0) {
      serve();
      ::_exit(0);
    }
  }
  ~AnswerServer() {
    ::kill(child_, SIGTERM);
    ::waitpid(child_, nullptr, 0);
  }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  void serve() {
    body_ = std::make_shared<std::string>(kNearTheBound, 'x');
    server_.Get("/known", [this](const httplib::Request&, httplib::Response& res) { res.set_content(*body_, "application/octet-stream"); });
    server_.Get("/chunked", [this](const httplib::Request&, httplib::Response& res) {
      auto body = body_;
      res.set_chunked_content_provider("application/json", [body](size_t offset, httplib::DataSink& sink) {
        if (offset >= body->size()) {
          sink.done();
          return true;
        }
        return sink.write(body->data() + offset, std::min<size_t>(256 << 10, body->size() - offset));
      });
    });
    server_.Get("/v2/reports", [this](const httplib::Request& req, httplib::Response& res) {
      if (req.has_param("dimensions")) {
        res.status = 500;
        res.set_content("{}", "application/json");
        return;
      }
      res.set_content(body_->substr(0, kHostileDay), "application/json");
    });
    server_.listen_after_bind();
  }

  httplib::Server server_;
  std::shared_ptr<std::string> body_;
  int port_ = 0;
  pid_t child_ = -1;
};

AnswerServer& server() {
  static AnswerServer s;
  return s;
}

void report(benchmark::State& state, size_t peak, size_t answer) {
  state.counters["peak_heap_added_MiB"] = static_cast<double>(peak) / (1 << 20);
  state.counters["x_answer"] = static_cast<double>(peak) / static_cast<double>(answer);
}

void BM_OneAnswerNearTheBound(benchmark::State& state, const char* path) {
  const std::string url = server().origin() + path;
  size_t peak = 0;
  for (auto _ : state) {
    peakheap::Scope heap;
    core::HttpRequest req;
    req.url = url;
    auto res = core::http_client().send(req);
    if (!res.ok() || res->body.size() != kNearTheBound) state.SkipWithError("the answer did not arrive whole");
    peak = std::max(peak, heap.peak_added());
  }
  report(state, peak, kNearTheBound);
}
BENCHMARK_CAPTURE(BM_OneAnswerNearTheBound, known_length, "/known")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_OneAnswerNearTheBound, chunked, "/chunked")->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TimeSeriesHostileDays(benchmark::State& state) {
  const commands::analytics::ReportRange range{"token", "UCx", "2024-01-01", "2024-01-" + std::to_string(kHostileDays)};
  size_t peak = 0;
  for (auto _ : state) {
    peakheap::Scope heap;
    auto points = commands::analytics::fetch_time_series(range);
    benchmark::DoNotOptimize(points);
    peak = std::max(peak, heap.peak_added());
  }
  report(state, peak, kHostileDay);
  state.counters["days"] = kHostileDays;
  state.counters["day_answer_MiB"] = static_cast<double>(kHostileDay) / (1 << 20);
}
BENCHMARK(BM_TimeSeriesHostileDays)->Unit(benchmark::kMillisecond)->Iterations(2);
}  // namespace

int main(int argc, char** argv) {
  ::setenv("QUORVANTIS_GOOGLE_API_URL", server().origin().c_str(), 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
