#pragma once
// The test data that the repository carries under tests/data/.
#include <filesystem>
#include <string>

inline std::string testdata_path(const std::string& relative) {
  return (std::filesystem::path(TRACEL_TESTDATA_DIR) / relative).string();
}
