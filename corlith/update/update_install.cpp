#include "corlith/update/update_install.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include "corlith/core/local_socket.hpp"
#include "corlith/core/spawn.hpp"
#include "corlith/update/minisign.hpp"
#include "corlith/update/update_elevated.hpp"

namespace fs = std::filesystem;

namespace corlith {
namespace {

constexpr const char* kExtractPathError = "Failed to determine updater package extract path.";
constexpr const char* kCurrentApp = "corlith_current_app";
constexpr const char* kUpdatedApp = "corlith_updated_app";

struct ReadDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};

// Entry path components without "." and empty parts; none for an absolute path or "..".
std::optional<std::vector<std::string>> clean_components(const char* path) {
  if (path == nullptr || path[0] == '/') return std::nullopt;
  std::vector<std::string> parts;
  std::string_view rest = path;
  while (!rest.empty()) {
    auto slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") parts.emplace_back(part);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return parts;
}

fs::path join(const fs::path& dir, const std::vector<std::string>& parts) {
  fs::path out = dir;
  for (const auto& part : parts) out /= part;
  return out;
}

// A symbolic link's target, read from the link's own folder, must not leave the top folder.
bool link_stays_inside(const std::vector<std::string>& entry, std::string_view target) {
  if (target.empty() || target.front() == '/') return false;
  std::vector<std::string_view> at(entry.begin(), entry.end() - 1);
  while (!target.empty()) {
    auto slash = target.find('/');
    std::string_view part = target.substr(0, slash);
    if (part == "..") {
      if (at.size() <= 1) return false;
      at.pop_back();
    } else if (!part.empty() && part != ".") {
      at.push_back(part);
    }
    if (slash == std::string_view::npos) break;
    target.remove_prefix(slash + 1);
  }
  return true;
}

// Where path leads on disk now, links followed, lies inside root (root canonical).
bool resolves_inside(const fs::path& path, const fs::path& root) {
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(path, ec);
  if (ec) return false;
  fs::path rel = resolved.lexically_relative(root);
  return !rel.empty() && *rel.begin() != "..";
}

// Links are checked one by one while unpacking; a chain of them can still lead out, so every
// link is followed on disk once the tree is complete.
Status check_links_on_disk(const fs::path& top) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(top, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (it->is_symlink(ec) && !resolves_inside(it->path(), top)) {
      return fail("The update archive holds a link leading out of the app: " +
                  it->path().lexically_relative(top.parent_path()).string());
    }
  }
  if (ec) return fail("Failed to read the unpacked update: " + ec.message());
  return {};
}

Error archive_failure(archive* a, const char* fallback) {
  const char* text = archive_error_string(a);
  return fail(text ? text : fallback);
}

// mkdtemp on the template; 0, or the errno value.
int make_folder(std::string& path) { return mkdtemp(path.data()) == nullptr ? errno : 0; }

// Not this user's to change: the administrator road.
bool refused(int error) { return error == EACCES || error == EPERM; }

std::string move_error(const fs::path& from, const fs::path& to, int error) {
  return "Failed to move " + from.string() + " to " + to.string() + ": " + std::strerror(error);
}

void touch(const fs::path& path) { (void)run_and_wait({"/usr/bin/touch", path.string()}); }

// flock on the folder that holds the bundle: installs of that bundle, in this process or
// another, and a later launch's repair take turns. No descriptor: not locked.
UniqueFd lock_folder(const fs::path& folder, bool wait) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  while (fd.get() >= 0 && ::flock(fd.get(), LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
    if (errno != EINTR) fd.reset(-1);
  }
  return fd;
}

struct FinalSteps {
  std::mutex lock;
  std::condition_variable ended;
  int running = 0;
};

FinalSteps& final_steps() {
  static FinalSteps steps;
  return steps;
}

// Removed when the install ends, but for the one that keeps an old bundle that could not go back.
struct TempFolders {
  std::string current;
  std::string updated;  // empty: not made
  bool old_kept = false;
  ~TempFolders() {
    std::error_code ignored;
    if (!updated.empty()) fs::remove_all(updated, ignored);
    if (!old_kept) fs::remove_all(current, ignored);
  }
};

struct Swapped {
  bool refused = false;   // the administrator road
  bool old_kept = false;  // the old bundle could not go back and stays at the backup path
  Status status;
};

// Puts `fresh` at the bundle path; the old bundle ends up inside the temporary folders.
Swapped swap_in(const fs::path& fresh, const fs::path& bundle, const fs::path& backup,
                const Renamer& rename) {
  int error = rename(fresh, bundle, RENAME_EXCHANGE);
  if (error == 0) return {};
  if (refused(error)) return {true, false, {}};
  if (error != EINVAL && error != ENOSYS)
    return {false, false, fail(move_error(fresh, bundle, error))};
  // No exchange on this file system: two renames. Between them the path is empty for a
  // moment; the next launch's repair puts the old bundle back if the process dies there.
  if ((error = rename(bundle, backup, 0)) != 0) {
    if (refused(error)) return {true, false, {}};
    return {false, false, fail(move_error(bundle, backup, error))};
  }
  if ((error = rename(fresh, bundle, 0)) == 0) return {};
  std::string text = move_error(fresh, bundle, error);
  if (rename(backup, bundle, 0) == 0) return {false, false, fail(text)};
  return {false, true, fail(text + kOldBundleKeptAt + backup.string())};
}

}  // namespace

Result<fs::path> bundle_path_for_executable(const fs::path& real_path,
                                            std::string_view package_name) {
  fs::path bin = real_path.parent_path();
  fs::path bundle = bin.parent_path();
  if (!real_path.is_absolute() || bin.filename() != "bin" || bundle.filename() != package_name ||
      bundle.parent_path().filename() != "lib") {
    return fail(kExtractPathError);
  }
  return bundle;
}

Result<fs::path> running_bundle_path(std::string_view package_name) {
  std::error_code ec;
  fs::path exe = fs::canonical("/proc/self/exe", ec);
  if (ec) return fail(kExtractPathError);
  return bundle_path_for_executable(exe, package_name);
}

Result<fs::path> unpack_update_archive(std::span<const std::uint8_t> data, const fs::path& dir_in) {
  std::error_code ec;
  // Canonical, so that the link checks of the writer see no link above the tree.
  const fs::path dir = fs::canonical(dir_in, ec);
  if (ec) return fail("Failed to open " + dir_in.string() + ": " + ec.message());

  std::unique_ptr<archive, ReadDeleter> in(archive_read_new());
  std::unique_ptr<archive, WriteDeleter> out(archive_write_disk_new());
  if (!in || !out) return fail("Failed to set up the archive reader");
  archive_read_support_filter_gzip(in.get());
  archive_read_support_format_tar(in.get());
  // No owners, no set-id bits; never write through a link or above the folder.
  archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  if (archive_read_open_memory(in.get(), data.data(), data.size()) != ARCHIVE_OK) {
    return archive_failure(in.get(), "Failed to read the update archive");
  }

  std::string top;
  for (;;) {
    archive_entry* entry = nullptr;
    int r = archive_read_next_header(in.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) return archive_failure(in.get(), "Failed to read the update archive");

    const char* name = archive_entry_pathname(entry);
    const std::string shown = name ? name : "";
    auto parts = clean_components(name);
    if (!parts) return fail("The update archive holds an unsafe path: " + shown);
    const auto type = archive_entry_filetype(entry);
    const char* hardlink = archive_entry_hardlink(entry);
    if (parts->empty()) {
      if (type == AE_IFDIR && !hardlink) continue;  // "./"
      return fail("The update archive holds an unsafe path: " + shown);
    }
    if (top.empty()) top = parts->front();
    if (parts->front() != top)
      return fail("The update archive must hold exactly one top-level folder");
    if (parts->size() == 1 && (type != AE_IFDIR || hardlink)) {
      return fail("The update archive's top-level entry is not a folder: " + shown);
    }

    if (hardlink) {
      auto target = clean_components(hardlink);
      if (!target || target->size() < 2 || target->front() != top ||
          !resolves_inside(join(dir, *target), dir / top)) {
        return fail("The update archive holds a link leading out of the app: " + shown);
      }
      archive_entry_set_hardlink(entry, join(dir, *target).c_str());
    } else if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      if (!link_stays_inside(*parts, target ? target : "")) {
        return fail("The update archive holds a link leading out of the app: " + shown);
      }
    } else if (type != AE_IFREG && type != AE_IFDIR) {
      return fail("The update archive holds a special file: " + shown);
    }

    archive_entry_set_pathname(entry, join(dir, *parts).c_str());
    if (archive_write_header(out.get(), entry) < ARCHIVE_WARN) {
      return archive_failure(out.get(), "Failed to unpack the update archive");
    }
    const void* block;
    std::size_t size;
    la_int64_t offset;
    while ((r = archive_read_data_block(in.get(), &block, &size, &offset)) == ARCHIVE_OK) {
      if (archive_write_data_block(out.get(), block, size, offset) < ARCHIVE_WARN) {
        return archive_failure(out.get(), "Failed to unpack the update archive");
      }
    }
    if (r != ARCHIVE_EOF) return archive_failure(in.get(), "Failed to read the update archive");
    if (archive_write_finish_entry(out.get()) < ARCHIVE_WARN) {
      return archive_failure(out.get(), "Failed to unpack the update archive");
    }
  }
  if (archive_write_close(out.get()) < ARCHIVE_WARN) {
    return archive_failure(out.get(), "Failed to unpack the update archive");
  }
  if (top.empty()) return fail("The update archive holds no app folder");
  if (auto links = check_links_on_disk(dir / top); !links) return std::move(links).take_error();
  return dir / top;
}

int rename_path(const fs::path& from, const fs::path& to, unsigned flags) {
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) == 0 ? 0 : errno;
}

std::string install_folder_template(const fs::path& bundle, const char* kind) {
  return (bundle.parent_path() /
          ("." + std::string(kind) + "-" + bundle.filename().string() + "-XXXXXX"))
      .string();
}

InstallFinalStep::InstallFinalStep() {
  std::lock_guard hold(final_steps().lock);
  ++final_steps().running;
}

InstallFinalStep::~InstallFinalStep() {
  std::lock_guard hold(final_steps().lock);
  if (--final_steps().running == 0) final_steps().ended.notify_all();
}

bool wait_for_install_final_step(std::chrono::milliseconds bound) {
  std::unique_lock hold(final_steps().lock);
  return final_steps().ended.wait_for(hold, bound, [] { return final_steps().running == 0; });
}

Status install_update(std::span<const std::uint8_t> archive, const InstallOptions& options) {
  const Renamer rename = options.rename ? options.rename : Renamer(rename_path);
  const fs::path& bundle = options.bundle;
  const UniqueFd lock = lock_folder(bundle.parent_path(), true);
  auto administrator = [&](const std::function<Status(const fs::path&)>& place) -> Status {
    Status swapped = swap_in_as_administrator(bundle, install_folder_template(bundle, kUpdatedApp),
                                              options.elevate, place);
    if (swapped) touch(bundle);
    return swapped;
  };

  auto place_in = [&](const fs::path& tree, const fs::path& stage) -> Status {
    if (int moved = rename(tree, stage / "app", 0)) {
      return fail(move_error(tree, stage / "app", moved));
    }
    return {};
  };
  auto folder_error = [&](int error) {
    return fail("Failed to create a temporary folder in " + bundle.parent_path().string() + ": " +
                std::strerror(error));
  };

  std::string current = install_folder_template(bundle, kCurrentApp);
  if (int error = make_folder(current)) {
    if (!refused(error)) return folder_error(error);
    // The folder is not ours to write: the script makes the temporary folder, we unpack in it.
    return administrator([&](const fs::path& stage) -> Status {
      auto top = unpack_update_archive(archive, stage);
      if (!top) return std::move(top).take_error();
      return place_in(*top, stage);
    });
  }
  // Quit waits for the final step, clean-up included, so it ends after the clean-up.
  std::optional<InstallFinalStep> final_step;
  TempFolders folders{current, install_folder_template(bundle, kUpdatedApp)};
  if (int error = make_folder(folders.updated)) {
    folders.updated.clear();
    return folder_error(error);
  }
  auto unpacked = unpack_update_archive(archive, folders.updated);
  if (!unpacked) return std::move(unpacked).take_error();

  final_step.emplace();
  Swapped swapped = swap_in(*unpacked, bundle, fs::path(current) / "current_app", rename);
  folders.old_kept = swapped.old_kept;
  if (swapped.refused) {
    final_step.reset();  // a password prompt is no final step
    return administrator([&](const fs::path& stage) { return place_in(*unpacked, stage); });
  }
  if (swapped.status) touch(bundle);
  return swapped.status;
}

void repair_interrupted_install(const fs::path& bundle) {
  const fs::path folder = bundle.parent_path();
  const UniqueFd lock = lock_folder(folder, false);
  if (lock.get() < 0) return;
  // The folder may be a large shared one (/usr/lib): one pass over it for both kinds.
  std::vector<std::string> prefixes;
  for (const char* kind : {kCurrentApp, kUpdatedApp}) {
    std::string prefix = install_folder_template(bundle, kind);
    prefix.resize(prefix.size() - 6);  // "XXXXXX"
    prefixes.push_back(std::move(prefix));
  }
  auto is_leftover = [&prefixes](const std::string& path) {
    for (const std::string& prefix : prefixes) {
      if (path.size() == prefix.size() + 6 && path.rfind(prefix, 0) == 0) return true;
    }
    return false;
  };
  std::vector<fs::path> leftovers;
  std::error_code ec;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::end(it); it.increment(ec)) {
    if (is_leftover(it->path().string()) && it->is_directory(ec) && !it->is_symlink(ec)) {
      leftovers.push_back(it->path());
    }
  }
  // Cut short between the two renames: the old bundle goes back.
  if (!fs::exists(fs::symlink_status(bundle, ec))) {
    for (const auto& left : leftovers) {
      if (fs::is_directory(fs::symlink_status(left / "current_app", ec)) &&
          rename_path(left / "current_app", bundle, 0) == 0) {
        break;
      }
    }
  }
  // Without a whole bundle in place nothing is removed: it may be all there is.
  if (!fs::is_directory(fs::symlink_status(bundle, ec))) return;
  for (const auto& left : leftovers) fs::remove_all(left, ec);
}

void repair_interrupted_update() {
  std::error_code ec;
  const fs::path exe = fs::canonical("/proc/self/exe", ec);
  if (ec) return;
  auto bundle =
      bundle_path_for_executable(exe, exe.parent_path().parent_path().filename().string());
  if (bundle) repair_interrupted_install(*bundle);
}

Status verify_and_install_update(std::span<const std::uint8_t> archive,
                                 std::string_view signature_base64,
                                 std::string_view public_key_base64,
                                 const InstallOptions& options) {
  if (auto verified = verify_minisign_base64(public_key_base64, signature_base64, archive);
      !verified) {
    return verified;
  }
  return install_update(archive, options);
}

}  // namespace corlith
