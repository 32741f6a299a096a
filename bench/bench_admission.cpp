// One admission decision for an admitted file command from the editor origin, against the
// bare key lookup that any decision must make, as a ratio measured in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "corlith/access/access_generated.hpp"

namespace {

const corlith::AccessTable& table() {
  static const corlith::AccessTable t = corlith::generated_access_table();
  return t;
}

const corlith::PageOrigin& editor_origin() {
  static const corlith::PageOrigin origin = [] {
    corlith::Result<corlith::Url> url = corlith::parse_url("https://tracel.orrendal.com");
    if (!url) std::abort();
    return corlith::PageOrigin::remote(std::move(url).value());
  }();
  return origin;
}

void BM_KeyLookupBaseline(benchmark::State& state) {
  std::string key = "plugin:fs|read_file";
  for (auto _ : state) {
    benchmark::DoNotOptimize(key);
    benchmark::DoNotOptimize(table().granted_commands.find(key));
  }
}
BENCHMARK(BM_KeyLookupBaseline);

void BM_AdmitReadFileFromEditor(benchmark::State& state) {
  std::string key = "plugin:fs|read_file";
  const corlith::Caller caller{"main", "main", editor_origin()};
  for (auto _ : state) {
    benchmark::DoNotOptimize(key);
    auto admitted = corlith::admit_command(table(), key, caller);
    if (!admitted) state.SkipWithError("refused");
    benchmark::DoNotOptimize(admitted);
  }
}
BENCHMARK(BM_AdmitReadFileFromEditor);

// Keeps each run's time per iteration so the ratio can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) ns_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void print_ratio() const {
    const auto base = ns_.find("BM_KeyLookupBaseline");
    const auto admit = ns_.find("BM_AdmitReadFileFromEditor");
    if (base == ns_.end() || admit == ns_.end() || base->second <= 0) return;
    std::printf("admission: %.1f ns per decision, %.1fx the bare key lookup (%.1f ns)\n",
                admit->second, admit->second / base->second, base->second);
  }

 private:
  std::map<std::string, double> ns_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratio();
  benchmark::Shutdown();
  return 0;
}
