// A replacing write of a 4 MiB document (temporary file, fsync, rename), against a plain
// truncating write with fsync of the same bytes in the same run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "corlith/file_io.hpp"

namespace {

struct Fixture {
  std::filesystem::path dir;
  corlith::Bytes data = corlith::Bytes(4 << 20, 0x5a);
  Fixture() {
    char tmpl[] = "/tmp/bench-file-write-XXXXXX";
    dir = g_mkdtemp(tmpl);
  }
  ~Fixture() { std::filesystem::remove_all(dir); }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_ReplacingWrite(benchmark::State& state) {
  auto& f = fixture();
  const std::string path = (f.dir / "replaced.bin").string();
  for (auto _ : state) {
    auto written = corlith::write_whole_file(path, f.data, {});
    if (!written) state.SkipWithError(written.error().c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.data.size()));
}

void BM_TruncatingWrite(benchmark::State& state) {
  auto& f = fixture();
  const std::string path = (f.dir / "truncated.bin").string();
  for (auto _ : state) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0 &&
              ::write(fd, f.data.data(), f.data.size()) == static_cast<ssize_t>(f.data.size()) &&
              ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    if (!ok) state.SkipWithError("write failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.data.size()));
}

BENCHMARK(BM_ReplacingWrite)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_TruncatingWrite)->Unit(benchmark::kMillisecond)->Iterations(20);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) times[run.run_name.function_name] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto ours = reporter.times.find("BM_ReplacingWrite");
  const auto base = reporter.times.find("BM_TruncatingWrite");
  if (ours != reporter.times.end() && base != reporter.times.end() && base->second > 0) {
    std::printf("replacing write / truncating write with fsync: %.2f\n",
                ours->second / base->second);
  }
  benchmark::Shutdown();
  return 0;
}
