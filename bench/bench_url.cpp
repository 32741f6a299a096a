// Parsing URLs and matching a page URL against the capability's two remote patterns, in
// nanoseconds per operation, with ratios against baselines of the same run: a copy-and-lower-
// case pass over the same text for parsing, std::regex for matching. The URLs are those of
// bench/url_inputs.txt, which bench/url_parse.sh also gives Node's URL.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "corlith/url/url.hpp"
#include "corlith/url/url_pattern.hpp"

namespace {

// Name and URL of each line of the inputs file that is not a comment.
std::vector<std::pair<std::string, std::string>> read_inputs() {
  std::ifstream in(TRACEL_SOURCE_DIR "/bench/url_inputs.txt");
  std::vector<std::pair<std::string, std::string>> inputs;
  for (std::string line; std::getline(in, line);) {
    const auto space = line.find(' ');
    if (line.empty() || line[0] == '#' || space == std::string::npos) continue;
    inputs.emplace_back(line.substr(0, space), line.substr(space + 1));
  }
  return inputs;
}

// Parsed and serialised, as Node's `new URL(s).href` does.
void parse_href(benchmark::State& state, const std::string& input) {
  for (auto _ : state) {
    auto url = corlith::parse_url(input);
    if (!url) {
      state.SkipWithError("invalid URL");
      break;
    }
    benchmark::DoNotOptimize(url->href());
  }
}

void parse_only(benchmark::State& state, const std::string& input) {
  for (auto _ : state) benchmark::DoNotOptimize(corlith::parse_url(input));
}

void copy_lower(benchmark::State& state, const std::string& input) {
  for (auto _ : state) {
    std::string copy = input;
    for (char& c : copy) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    benchmark::DoNotOptimize(copy);
  }
}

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
  const auto inputs = read_inputs();
  if (inputs.empty()) {
    std::fprintf(stderr, "bench_url: no inputs in %s/bench/url_inputs.txt\n", TRACEL_SOURCE_DIR);
    return 1;
  }
  for (const auto& [name, url] : inputs) {
    benchmark::RegisterBenchmark(("BM_ParseHref/" + name).c_str(), parse_href, url);
    benchmark::RegisterBenchmark(("BM_ParseOnly/" + name).c_str(), parse_only, url);
    benchmark::RegisterBenchmark(("BM_BaselineCopyLower/" + name).c_str(), copy_lower, url);
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto ratio = [&](const std::string& name, const std::string& baseline) {
    if (reporter.ns.count(name) && reporter.ns.count(baseline) && reporter.ns[baseline] > 0) {
      std::printf("%-28s %8.1f ns  = %6.2f x %s\n", name.c_str(), reporter.ns[name],
                  reporter.ns[name] / reporter.ns[baseline], baseline.c_str());
    }
  };
  for (const auto& input : inputs) {
    ratio("BM_ParseHref/" + input.first, "BM_BaselineCopyLower/" + input.first);
  }
  ratio("BM_MatchCapabilityPatterns", "BM_BaselineRegexMatch");
  ratio("BM_CompileRemotePattern", "BM_BaselineRegexMatch");
  benchmark::Shutdown();
  return 0;
}
