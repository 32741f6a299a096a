// Verifying and installing a 50 MiB update archive, against `minisign -V` plus `tar -xzf` of
// the same file in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>

#include "bench/ratio_reporter.hpp"
#include "corlith/update/update_install.hpp"
#include "tests/unit/update_fixtures.hpp"

namespace {

// Built once and shared by both benchmarks: a signing key and a signed archive of about 50 MiB,
// kept both in memory and on disk.
struct Fixture {
  TempDir dir;
  MinisignKey key;
  fs::path archive_file;
  std::vector<std::uint8_t> archive;
  std::string signature;

  Fixture() {
    key = make_minisign_key(dir.path());
    // The archive starts with its top folder entry, so every file entry below has a parent entry.
    std::vector<TarEntry> entries = {{"orrendal-tracel/", TarEntry::kDir, "", 0755}};
    // The fixed seed makes the archive identical in every run.
    std::mt19937_64 random(42);
    // 50 files of 1 MiB; random bytes, so the archive stays about 50 MiB.
    for (int i = 0; i < 50; ++i) {
      std::string data(1 << 20, '\0');
      // Fills the buffer one 64-bit word at a time. 1 MiB is a multiple of 8, so the last copy
      // ends exactly at the end.
      for (std::size_t j = 0; j < data.size(); j += 8) {
        const auto word = random();
        std::memcpy(data.data() + j, &word, 8);
      }
      entries.push_back(
          {"orrendal-tracel/res/file" + std::to_string(i), TarEntry::kFile, std::move(data), 0644});
    }
    archive = make_tar_gz(entries);
    archive_file = dir / "update.tar.gz";
    // The signer and the command-line baseline read the archive from disk, while
    // verify_and_install_update takes the bytes from memory.
    write_file(archive_file, std::string(archive.begin(), archive.end()));
    signature = minisign_sign(key, archive_file);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_VerifyAndInstall(benchmark::State& state) {
  auto& f = fixture();
  // A fresh install folder each round keeps any round from seeing an earlier round's files.
  int round = 0;
  for (auto _ : state) {
    // Preparing the bundle is untimed; only the verify-and-install call is measured.
    state.PauseTiming();
    const fs::path root = f.dir / ("install" + std::to_string(round++));
    const fs::path bundle = root / "lib" / "orrendal-tracel";
    // Writes a file under bin/, so the bundle folder exists before the install runs.
    write_file(bundle / "bin" / "orrendal-tracel", "old");
    corlith::InstallOptions options;
    options.bundle = bundle;
    state.ResumeTiming();
    auto status =
        corlith::verify_and_install_update(f.archive, f.signature, f.key.pub_base64(), options);
    // The error check and the removal of the extracted files are paused as well, so deleting 50
    // MiB stays out of the timing.
    state.PauseTiming();
    if (!status.ok()) state.SkipWithError(status.error().c_str());
    fs::remove_all(root);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.archive.size()));
}

void BM_MinisignAndTar(benchmark::State& state) {
  auto& f = fixture();
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path out = f.dir / ("tar" + std::to_string(round++));
    fs::create_directories(out);
    // Joining the steps with && makes tar run only when minisign verifies. The shell and both
    // process starts fall inside the timed part.
    const std::string command = "minisign -Vq -p " + quoted(f.key.pub) + " -m " +
                                quoted(f.archive_file) + " && tar -xzf " + quoted(f.archive_file) +
                                " -C " + quoted(out);
    state.ResumeTiming();
    const int rc = run(command);
    state.PauseTiming();
    // A nonzero code from the shell means either step failed.
    if (rc != 0) state.SkipWithError("minisign or tar failed");
    fs::remove_all(out);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.archive.size()));
}

// Each iteration handles the whole archive, so the count stays fixed at 8.
BENCHMARK(BM_VerifyAndInstall)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_MinisignAndTar)->Unit(benchmark::kMillisecond)->Iterations(8);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Calling fixture() here builds and signs the archive before any benchmark starts.
  std::printf("archive: %.1f MiB\n", static_cast<double>(fixture().archive.size()) / (1 << 20));
  bench::run_with_ratio("BM_VerifyAndInstall", "BM_MinisignAndTar",
                        "verify+install / (minisign -V + tar -xzf)");
  benchmark::Shutdown();
  return 0;
}
