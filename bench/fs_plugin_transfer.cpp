// What a page pays to move a voice-over file through the fs plugin: read_file of an MP3-sized file
// (answered as a JSON array of byte values, then serialised for the transport) and write_file back.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "core/base64.hpp"
#include "core/config.hpp"
#include "shell/invoke.hpp"
#include "shell/plugins/plugins.hpp"
#include "support/child_process.hpp"

namespace {
using core::json;

core::Result<json> call(const std::string& command, json args) {
  auto done = std::make_shared<std::promise<core::Result<json>>>();
  auto fut = done->get_future();
  shell::invoke(command, std::move(args), {"main", true}, [done](core::Result<json> r) { done->set_value(std::move(r)); });
  return fut.get();
}

struct Fixture {
  testsupport::TempDir dir;
  std::string path;
  explicit Fixture(size_t bytes) {
    for (auto& [k, v] : testsupport::isolated_app_env(dir.path())) ::setenv(k.c_str(), v.c_str(), 1);
    core::reload_service_config();
    shell::register_shell_plugins();
    path = dir.path() + "/exports/take.mp3";
    std::string data(bytes, '\0');
    for (size_t i = 0; i < bytes; ++i) data[i] = static_cast<char>((i * 131) & 0xff);
    std::ofstream(path, std::ios::binary) << data;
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
}  // namespace

BENCHMARK_MAIN();
