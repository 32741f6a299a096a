#pragma once
// Where the shared test data lies: beside the checkout, or two levels up for a worktree.
#include <filesystem>
#include <string>

inline std::string testdata_path(const std::string& relative) {
  std::filesystem::path dir = TRACEL_TESTDATA_DIR;
  if (!std::filesystem::exists(dir)) dir = std::filesystem::path(TRACEL_SOURCE_DIR) / "../../shared/testdata";
  return (dir / relative).string();
}
