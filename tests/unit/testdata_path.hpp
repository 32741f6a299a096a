#pragma once
// Where the shared test data lies: beside the source tree in the main checkout, two levels up
// from a worktree under wt/.
#include <filesystem>
#include <string>

inline std::string testdata_path(const std::string& relative) {
  const std::filesystem::path candidates[] = {
      std::filesystem::path(TRACEL_TESTDATA_DIR) / relative,
      std::filesystem::path(TRACEL_SOURCE_DIR) / ".." / ".." / "shared" / "testdata" / relative,
  };
  for (const auto& candidate : candidates) {
    if (std::filesystem::exists(candidate)) return candidate.string();
  }
  return candidates[0].string();
}
