// Runs the registered benchmarks on the console and then prints one ratio line: the time per
// iteration of the benchmark under test over that of its baseline, both from this run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench {

// Keeps each benchmark's time per iteration, by function name, for the ratio line.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) times[run.run_name.function_name] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

// Call between benchmark::Initialize and benchmark::Shutdown. Prints "label: ratio" only
// when both benchmarks ran (a --benchmark_filter may leave one out).
inline void run_with_ratio(const std::string& ours, const std::string& base, const char* label) {
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto o = reporter.times.find(ours);
  const auto b = reporter.times.find(base);
  if (o != reporter.times.end() && b != reporter.times.end() && b->second > 0) {
    std::printf("%s: %.2f\n", label, o->second / b->second);
  }
}

}  // namespace bench
