// What a page pays to move a voice-over file through the fs plugin.
// In process: read_file and write_file of an MP3-sized file, as the page sends them (raw bytes) beside
// the JSON forms (an array of byte values, base64 text).
// Through the real program in serve mode, the page's own calls: the peak resident memory the program
// adds while it reads a large file, and while it writes a Send to Vault export. `form` 1 is the page's
// bytes call; `form` 0 the JSON call with an array of numbers (what the page sent before; run it against
// an older build with QUORVANTIS_BIN for its figures).
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "bench_binary.hpp"
#include "core/base64.hpp"
#include "core/config.hpp"
#include "core/url.hpp"
#include "shell/invoke.hpp"
#include "shell/plugins/plugins.hpp"
#include "support/child_process.hpp"
#include "support/served_app.hpp"

namespace {
using core::json;

core::Result<json> call(const std::string& command, json args) {
  auto done = std::make_shared<std::promise<core::Result<json>>>();
  auto fut = done->get_future();
  shell::invoke(command, std::move(args), {"main", true}, [done](core::Result<json> r) { done->set_value(std::move(r)); });
  return fut.get();
}

std::string file_bytes(size_t bytes) {
  std::string data(bytes, '\0');
  for (size_t i = 0; i < bytes; ++i) data[i] = static_cast<char>((i * 131) & 0xff);
  return data;
}

json path_as_bytes(const std::string& path) { return json::binary(std::vector<uint8_t>(path.begin(), path.end())); }

struct Fixture {
  testsupport::TempDir dir;
  std::string path;
  explicit Fixture(size_t bytes) {
    for (auto& [k, v] : testsupport::isolated_app_env(dir.path())) ::setenv(k.c_str(), v.c_str(), 1);
    core::reload_service_config();
    shell::register_shell_plugins();
    path = dir.path() + "/exports/take.mp3";
    std::ofstream(path, std::ios::binary) << file_bytes(bytes);
  }
};

void BM_ReadFileAsJson(benchmark::State& state) {
  Fixture f(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    auto r = call("plugin:fs|read_file", {{"path", f.path}});
    std::string wire = r.value().dump();
    benchmark::DoNotOptimize(wire);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadFileAsJson)->Arg(64 << 10)->Arg(3 << 20)->Unit(benchmark::kMillisecond);

// The page's read: the path as bytes, the file's bytes answered as a binary value.
void BM_ReadFileAsBytes(benchmark::State& state) {
  Fixture f(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    auto r = call("plugin:fs|read_file", {{"path", path_as_bytes(f.path)}});
    benchmark::DoNotOptimize(r.value().get_binary().data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadFileAsBytes)->Arg(64 << 10)->Arg(3 << 20)->Unit(benchmark::kMillisecond);

void BM_WriteFileFromJson(benchmark::State& state) {
  Fixture f(static_cast<size_t>(state.range(0)));
  std::string wire = call("plugin:fs|read_file", {{"path", f.path}}).value().dump();
  for (auto _ : state) {
    json args = json::parse(wire);  // what the transport does with the request body
    args = json{{"path", f.path}, {"data", std::move(args)}};
    auto r = call("plugin:fs|write_file", std::move(args));
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WriteFileFromJson)->Arg(64 << 10)->Arg(3 << 20)->Unit(benchmark::kMillisecond);

// The same write with the bytes as base64 text.
void BM_WriteFileFromBase64(benchmark::State& state) {
  Fixture f(static_cast<size_t>(state.range(0)));
  std::ifstream in(f.path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string wire = json{{"path", f.path}, {"data", core::base64_encode(bytes)}}.dump();
  for (auto _ : state) {
    auto r = call("plugin:fs|write_file", json::parse(wire));
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WriteFileFromBase64)->Arg(64 << 10)->Arg(3 << 20)->Unit(benchmark::kMillisecond);

// The page's write: the bytes as a bytes call hands them over (a binary value among the arguments).
void BM_WriteFileFromBytes(benchmark::State& state) {
  Fixture f(static_cast<size_t>(state.range(0)));
  const std::string bytes = file_bytes(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    json args = {{"path", f.path}, {"data", json::binary(std::vector<uint8_t>(bytes.begin(), bytes.end()))}};
    state.ResumeTiming();
    auto r = call("plugin:fs|write_file", std::move(args));
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WriteFileFromBytes)->Arg(64 << 10)->Arg(3 << 20)->Unit(benchmark::kMillisecond);

// ---- the real program in serve mode ----

long status_kib(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(field.size()));
  return 0;
}

// A fresh program with the file in its export folder; the peak resident memory it adds during `work`
// (its high-water mark reset first), in MiB.
template <class Work>
void measure_served(benchmark::State& state, size_t file_size, Work work) {
  for (auto _ : state) {
    state.PauseTiming();
    testsupport::TempDir dir;
    testsupport::ServedApp app(quorvantis_binary(), testsupport::isolated_app_env(dir.path()));
    if (!app.ok()) return state.SkipWithError(app.error().c_str());
    const std::string folder = dir.path() + "/exports/audio";
    std::filesystem::create_directories(folder);
    const std::string bytes = file_bytes(file_size);
    std::ofstream(folder + "/take.mp3", std::ios::binary) << bytes;
    httplib::Client client("127.0.0.1", app.port());
    client.set_read_timeout(300, 0);
    client.set_write_timeout(300, 0);
    const pid_t pid = app.process().pid();
    const long before = status_kib(pid, "VmRSS:");
    std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";  // resets VmHWM to VmRSS
    state.ResumeTiming();
    auto res = work(client, app.token(), folder, bytes);
    state.PauseTiming();
    state.counters["peak_added_MiB"] = static_cast<double>(status_kib(pid, "VmHWM:") - before) / 1024;
    state.counters["status"] = res ? res->status : 0;
    state.counters["body_MB"] = res ? static_cast<double>(res->body.size()) / 1e6 : 0;
    if (!res || res->status != 200) state.SetLabel(res ? res->body.substr(0, 120) : "no answer");
    state.ResumeTiming();
  }
}

httplib::Headers bytes_call_headers(const std::string& token, const char* name, const json& args) {
  return {{"Authorization", "Bearer " + token},
          {"X-Bytes-Argument", name},
          {"X-Arguments", core::percent_encode(args.dump())}};
}

// The page reads a file whole (a music file, a vault take): `range(0)` bytes.
void BM_ServedPeak_ReadFile(benchmark::State& state) {
  const bool as_bytes = state.range(1) == 1;
  measure_served(state, static_cast<size_t>(state.range(0)),
                 [as_bytes](httplib::Client& c, const std::string& token, const std::string& folder, const std::string&) {
                   const std::string path = folder + "/take.mp3";
                   if (as_bytes)
                     return c.Post("/ipc/plugin%3Afs%7Cread_file", bytes_call_headers(token, "path", json::object()), path,
                                   "application/octet-stream");
                   return c.Post("/ipc/plugin%3Afs%7Cread_file", {{"Authorization", "Bearer " + token}},
                                 json{{"path", path}}.dump(), "application/json");
                 });
}
BENCHMARK(BM_ServedPeak_ReadFile)
    ->ArgsProduct({{128 << 20}, {1, 0}})
    ->ArgNames({"size", "form"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Send to Vault writes its dated export: the 14 MB MP3 of a ten-minute mix at 192 kbit/s.
void BM_ServedPeak_SendToVaultWrite(benchmark::State& state) {
  const bool as_bytes = state.range(1) == 1;
  measure_served(state, static_cast<size_t>(state.range(0)),
                 [as_bytes](httplib::Client& c, const std::string& token, const std::string& folder, const std::string& mp3) {
                   const std::string path = folder + "/voicelab_20250101_120000.mp3";
                   if (as_bytes)
                     return c.Post("/ipc/plugin%3Afs%7Cwrite_file", bytes_call_headers(token, "data", {{"path", path}, {"options", json::object()}}),
                                   mp3, "application/octet-stream");
                   // The former page: Array.from(bytes) inside the JSON body.
                   json args = {{"path", path}, {"data", std::vector<uint8_t>(mp3.begin(), mp3.end())}, {"options", json::object()}};
                   return c.Post("/ipc/plugin%3Afs%7Cwrite_file", {{"Authorization", "Bearer " + token}}, args.dump(),
                                 "application/json");
                 });
}
BENCHMARK(BM_ServedPeak_SendToVaultWrite)
    ->ArgsProduct({{14000000}, {1, 0}})
    ->ArgNames({"size", "form"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
