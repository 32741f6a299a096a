// Parsing the editor URL and matching a page URL against the capability's two remote
// patterns, in nanoseconds per operation, with ratios against baselines of the same run:
// a copy-and-lower-case pass over the same text for parsing, std::regex for matching.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <regex>
#include <string>

#include "corlith/url/url.hpp"
#include "corlith/url/url_pattern.hpp"

namespace {

const std::string kEditorUrl = "https://tracel.orrendal.com/";
const std::string kPageUrl = "https://tracel.orrendal.com/d/3f2a9c17?mode=edit&layer=2#node-17";

void BM_ParseEditorUrl(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(corlith::parse_url(kEditorUrl));
}
BENCHMARK(BM_ParseEditorUrl);

void BM_ParsePageUrl(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(corlith::parse_url(kPageUrl));
}
BENCHMARK(BM_ParsePageUrl);

void BM_BaselineCopyLower(benchmark::State& state) {
  for (auto _ : state) {
    std::string copy = kPageUrl;
    for (char& c : copy) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_BaselineCopyLower);

struct Patterns {
  corlith::UrlPattern editor = *corlith::compile_remote_pattern("https://tracel.orrendal.com/*");
  corlith::UrlPattern apex = *corlith::compile_remote_pattern("https://orrendal.com/*");
  std::regex editor_re{"^https://tracel\\.orrendal\\.com/.*$"};
  std::regex apex_re{"^https://orrendal\\.com/.*$"};
};

const Patterns& patterns() {
  static const Patterns p;
  return p;
}

// The apex page is checked against both patterns, as admission walks the grants in order.
const std::string kApexPage = "https://orrendal.com/dashboard?tab=files#recent";

void BM_MatchCapabilityPatterns(benchmark::State& state) {
  const auto& p = patterns();
  const corlith::Url url = *corlith::parse_url(kApexPage);
  for (auto _ : state) benchmark::DoNotOptimize(p.editor.test(url) || p.apex.test(url));
}
BENCHMARK(BM_MatchCapabilityPatterns);

void BM_BaselineRegexMatch(benchmark::State& state) {
  const auto& p = patterns();
  const std::string href = corlith::parse_url(kApexPage)->href();
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::regex_match(href, p.editor_re) ||
                             std::regex_match(href, p.apex_re));
  }
}
BENCHMARK(BM_BaselineRegexMatch);

void BM_CompileRemotePattern(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(corlith::compile_remote_pattern("https://orrendal.com/*"));
}
BENCHMARK(BM_CompileRemotePattern);

// Records each run's time per iteration so that main can print the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ns;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      ns[run.benchmark_name()] =
          run.GetAdjustedRealTime() * (run.time_unit == benchmark::kMicrosecond ? 1000.0 : 1.0);
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto ratio = [&](const char* name, const char* baseline) {
    if (reporter.ns.count(name) && reporter.ns.count(baseline) && reporter.ns[baseline] > 0) {
      std::printf("%-28s %8.1f ns  = %6.2f x %s\n", name, reporter.ns[name],
                  reporter.ns[name] / reporter.ns[baseline], baseline);
    }
  };
  ratio("BM_ParseEditorUrl", "BM_BaselineCopyLower");
  ratio("BM_ParsePageUrl", "BM_BaselineCopyLower");
  ratio("BM_MatchCapabilityPatterns", "BM_BaselineRegexMatch");
  ratio("BM_CompileRemotePattern", "BM_BaselineRegexMatch");
  benchmark::Shutdown();
  return 0;
}
