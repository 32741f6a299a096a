// A replacing write of a 4 MiB document (temporary file, fsync, rename), against a plain
// truncating write with fsync of the same bytes in the same run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "bench/ratio_reporter.hpp"
#include "corlith/core/file_io.hpp"

namespace {

// Shared by both benchmarks: one temporary folder and a 4 MiB buffer (4 << 20 = 4194304 bytes) of
// the byte 0x5a, so both sides write identical bytes.
struct Fixture {
  std::filesystem::path dir;
  corlith::Bytes data = corlith::Bytes(4 << 20, 0x5a);
  Fixture() {
    char tmpl[] = "/tmp/bench-file-write-XXXXXX";
    // g_mkdtemp fills in the trailing XXXXXX of tmpl in place, so the template must be a writable
    // array.
    dir = g_mkdtemp(tmpl);
  }
  ~Fixture() { std::filesystem::remove_all(dir); }
};

Fixture& fixture() {
  // Built on first use inside a benchmark. Its destructor removes the folder at process exit.
  static Fixture f;
  return f;
}

void BM_ReplacingWrite(benchmark::State& state) {
  auto& f = fixture();
  const std::string path = (f.dir / "replaced.bin").string();
  for (auto _ : state) {
    // Writes the same path every iteration, so every round after the first replaces an existing
    // file.
    auto written = corlith::write_whole_file(path, f.data, {});
    if (!written) state.SkipWithError(written.error().c_str());
  }
  // Iterations times 4 MiB lets the report show throughput; 20 iterations make 80 MiB.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.data.size()));
}

void BM_TruncatingWrite(benchmark::State& state) {
  auto& f = fixture();
  const std::string path = (f.dir / "truncated.bin").string();
  for (auto _ : state) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // && short-circuits, so write and fsync run only after a successful open. A short write counts
    // as a failure.
    bool ok = fd >= 0 &&
              ::write(fd, f.data.data(), f.data.size()) == static_cast<ssize_t>(f.data.size()) &&
              ::fsync(fd) == 0;
    // Closes on every path, including a failed write or fsync, so descriptors do not pile up over
    // the iterations.
    if (fd >= 0) ::close(fd);
    if (!ok) state.SkipWithError("write failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.data.size()));
}

// Both benchmarks run the same fixed count of iterations, reported in milliseconds.
BENCHMARK(BM_ReplacingWrite)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_TruncatingWrite)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::run_with_ratio("BM_ReplacingWrite", "BM_TruncatingWrite",
                        "replacing write / truncating write with fsync");
  benchmark::Shutdown();
  return 0;
}
