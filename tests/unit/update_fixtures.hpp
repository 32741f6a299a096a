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
inline int run(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str());
}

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
inline std::string minisign_sign(const MinisignKey& key, const fs::path& file,
                                 bool legacy = false) {
  fs::path sig = file.string() + ".minisig";
  run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + quoted(key.sec) + " -m " +
      quoted(file) + " -x " + quoted(sig) + " -t 'test release'");
  return base64(read_file(sig));
}

// Archives for the installer tests, written with libarchive so that any entry can be made.
#include <archive.h>
#include <archive_entry.h>

#include <map>

struct TarEntry {
  enum Kind { kFile, kDir, kSymlink, kHardlink, kFifo };
  std::string path;
  Kind kind = kFile;
  std::string content;  // file data, or the link target
  int mode = 0644;
};

inline std::vector<std::uint8_t> make_tar_gz(const std::vector<TarEntry>& entries) {
  archive* a = archive_write_new();
  archive_write_set_format_pax_restricted(a);
  archive_write_add_filter_gzip(a);
  // The memory writer walks its whole buffer, so size it to the content.
  std::size_t room = 1 << 20;
  for (const auto& e : entries) room += e.content.size() + e.content.size() / 8 + 1024;
  std::vector<std::uint8_t> out(room);
  std::size_t used = 0;
  archive_write_open_memory(a, out.data(), out.size(), &used);
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_mtime(entry, 1700000000, 0);
    switch (e.kind) {
      case TarEntry::kFile:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
        break;
      case TarEntry::kDir:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case TarEntry::kSymlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.content.c_str());
        break;
      case TarEntry::kHardlink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.content.c_str());
        break;
      case TarEntry::kFifo:
        archive_entry_set_filetype(entry, AE_IFIFO);
        break;
    }
    archive_entry_set_perm(entry, static_cast<mode_t>(e.mode));
    archive_write_header(a, entry);
    if (e.kind == TarEntry::kFile) archive_write_data(a, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
  out.resize(used);
  return out;
}

// A tree as text per relative path: kind, permission bits, content or link target.
inline std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> tree;
  if (!fs::exists(fs::symlink_status(root))) return tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::end(it); ++it) {
    const auto rel = it->path().lexically_relative(root).string();
    const auto st = fs::symlink_status(it->path());
    const auto perms = std::to_string(static_cast<int>(st.permissions()));
    if (fs::is_symlink(st)) {
      tree[rel] = "link " + fs::read_symlink(it->path()).string();
    } else if (fs::is_directory(st)) {
      tree[rel] = "dir " + perms;
    } else {
      tree[rel] = "file " + perms + " " + read_file(it->path());
    }
  }
  return tree;
}

// Names in the bundle's folder other than the bundle's own.
inline std::vector<std::string> leftovers_beside(const fs::path& bundle) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(bundle.parent_path())) {
    if (e.path().filename() != bundle.filename()) names.push_back(e.path().filename());
  }
  return names;
}
