#pragma once
// Helpers for the updater tests: temp folders, files, and keys made with the minisign tool.
#include <glib.h>
#include <sodium.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "tracel_test_XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline std::vector<std::uint8_t> read_bytes(const fs::path& path) {
  std::string text = read_file(path);
  return {text.begin(), text.end()};
}

inline void write_file(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

inline std::string quoted(const fs::path& path) {
  gchar* q = g_shell_quote(path.c_str());
  std::string out = q;
  g_free(q);
  return out;
}

// Runs a fixed test command line; the paths in it come from quoted().
inline int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

inline std::string base64(const std::string& text) {
  std::string out(sodium_base64_ENCODED_LEN(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()),
                    text.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// A key pair without password in dir/key.pub and dir/key.sec.
struct MinisignKey {
  fs::path pub, sec;
  std::string pub_base64() const { return base64(read_file(pub)); }
};

inline MinisignKey make_minisign_key(const fs::path& dir, const std::string& name = "key") {
  MinisignKey key{dir / (name + ".pub"), dir / (name + ".sec")};
  run("minisign -G -W -f -p " + quoted(key.pub) + " -s " + quoted(key.sec));
  return key;
}

// Signs file with key; returns the Base64 of the signature file's text.
inline std::string minisign_sign(const MinisignKey& key, const fs::path& file, bool legacy = false) {
  fs::path sig = file.string() + ".minisig";
  run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + quoted(key.sec) + " -m " +
      quoted(file) + " -x " + quoted(sig) + " -t 'test release'");
  return base64(read_file(sig));
}
