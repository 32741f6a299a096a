/*
 * Unpacks an update archive and swaps it in for the installed application folder.
 * unpack_update_archive streams the gzip tar from memory through libarchive into a fresh temporary
 * folder. It refuses unsafe paths, escaping links and special files entry by entry, then rechecks
 * every link on disk. install_update moves the current folder into a second temporary folder and
 * the unpacked one into its place, using a pkexec shell script when the first move is denied and
 * moving the backup back when the second fails. verify_and_install_update runs the minisign check
 * before any of this.
 */
#include "corlith/update_install.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <glib.h>
#include <unistd.h>

#include <memory>
#include <optional>

#include "corlith/minisign.hpp"

namespace fs = std::filesystem;

namespace corlith {
namespace {

constexpr const char* kExtractPathError = "Failed to determine updater package extract path.";
constexpr const char* kElevatedError = "Failed to move the new app into place";

// Runs the elevated remove-and-move without ever splicing a path into the script text.
constexpr const char* kElevatedScript =
    "mv -f -- \"$1\" \"$3\" || exit 1\n"
    "mv -f -- \"$2\" \"$1\" && exit 0\n"
    "mv -f -- \"$3\" \"$1\"\n"
    "exit 1\n";

struct ReadDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};

// Entry path components without "." and empty parts; none for an absolute path or "..".
std::optional<std::vector<std::string>> clean_components(const char* path) {
  // For example, "app/./bin//tool" gives app, bin, tool, and "./" gives no parts. Any ".." is
  // refused even when it would stay inside, and a null name counts as unsafe.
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
  // The walk starts in the link's folder, which is the entry without its last part, and a ".."
  // that would pop the top folder fails. For app/bin/tool, "../lib/x" ends at app/lib/x and
  // passes, while "../../etc" fails. Absolute and empty targets are refused.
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
  // weakly_canonical follows the links that exist now and treats the rest lexically. A relative
  // result that is empty (no common root) or starts with ".." lies outside; root itself gives "."
  // and counts as inside.
  fs::path resolved = fs::weakly_canonical(path, ec);
  if (ec) return false;
  fs::path rel = resolved.lexically_relative(root);
  return !rel.empty() && *rel.begin() != "..";
}

// Links are checked one by one while unpacking; a chain of them can still lead out, so every
// link is followed on disk once the tree is complete.
Status check_links_on_disk(const fs::path& top) {
  std::error_code ec;
  // The iterator does not descend through links to folders, so each link is judged only by
  // resolves_inside. An iteration error ends the loop and is reported.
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

Result<fs::path> make_temp_dir(const fs::path& root, const char* prefix) {
  std::string pattern = (root / (std::string(prefix) + "XXXXXX")).string();
  // mkdtemp replaces the trailing XXXXXX in place and creates the folder, accessible only to its
  // owner.
  if (mkdtemp(pattern.data()) == nullptr) {
    return fail("Failed to create a temporary folder in " + root.string() + ": " +
                std::generic_category().message(errno));
  }
  return fs::path(pattern);
}

bool removable_tree(const fs::path& path) {
  // Checks whether the whole tree can be deleted with this process's rights. Removing an entry
  // needs write and search access to the folder holding it, so the parent and every real subfolder
  // are checked, not the files. Any error while looking counts as no.
  if (access(path.parent_path().c_str(), W_OK | X_OK) != 0) return false;
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(path, ec))) return !ec;
  if (access(path.c_str(), R_OK | W_OK | X_OK) != 0) return false;
  for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec) &&
        access(it->path().c_str(), R_OK | W_OK | X_OK) != 0) {
      return false;
    }
  }
  return !ec;
}

std::string move_error(const fs::path& from, const fs::path& to, std::error_code ec) {
  return "Failed to move " + from.string() + " to " + to.string() + ": " + ec.message();
}

void touch(const fs::path& path) {
  // Runs /usr/bin/touch on the path to refresh its modification time; the outcome is not checked.
  const char* argv[] = {"/usr/bin/touch", path.c_str(), nullptr};
  g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr,
               static_cast<GSpawnFlags>(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
               nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

Result<fs::path> bundle_path_for_executable(const fs::path& real_path,
                                            std::string_view package_name) {
  // For /opt/x/lib/demo/bin/demo and package "demo", the bundle is /opt/x/lib/demo. A relative
  // path or any other layout fails with kExtractPathError.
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
  // Canonicalising /proc/self/exe gives the executable's real path with all links followed.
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
    // Results below ARCHIVE_WARN (failed or fatal) stop the unpack; warnings go through.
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
    // The first entry with any parts fixes the top folder, and every later entry must start with
    // the same name. The top entry itself must be a real folder, not a file or a hard link.
    if (top.empty()) top = parts->front();
    if (parts->front() != top)
      return fail("The update archive must hold exactly one top-level folder");
    if (parts->size() == 1 && (type != AE_IFDIR || hardlink)) {
      return fail("The update archive's top-level entry is not a folder: " + shown);
    }

    if (hardlink) {
      // A hard link's target must lie below the top folder and, resolved on disk against what has
      // been written so far, stay in it. It is then rewritten as an absolute path under dir, as
      // the entry's own path is below.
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

    // The cleaned parts are joined under the canonical dir, so writing never depends on the
    // current folder.
    archive_entry_set_pathname(entry, join(dir, *parts).c_str());
    if (archive_write_header(out.get(), entry) < ARCHIVE_WARN) {
      return archive_failure(out.get(), "Failed to unpack the update archive");
    }
    const void* block;
    std::size_t size;
    la_int64_t offset;
    // Each block is written at its own offset. The loop ends on ARCHIVE_EOF, and any other result
    // is a read failure.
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
  // An archive with no entries, or only "./", has no top folder.
  if (top.empty()) return fail("The update archive holds no app folder");
  if (auto links = check_links_on_disk(dir / top); !links) return std::move(links).take_error();
  return dir / top;
}

// Returns at once unless the rename failed with EXDEV, and success also returns here. Across file
// systems, links are copied as links and a failed copy's partial target is removed. An error from
// removing the source is returned with the copy already at `to`.
std::error_code move_tree(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec != std::errc::cross_device_link) return ec;
  // Across file systems: remove the source only when all of it can go, so that a refusal
  // half-way never leaves a gutted folder behind.
  if (!removable_tree(from)) return std::make_error_code(std::errc::permission_denied);
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove_all(to, ignored);
    return ec;
  }
  fs::remove_all(from, ec);
  return ec;
}

bool run_with_pkexec(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  // The path is absolute because G_SPAWN_DEFAULT does not search PATH. The result is true only
  // when the program started and exited with status zero.
  args.push_back(const_cast<char*>("/usr/bin/pkexec"));
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  int wait_status = 0;
  GError* error = nullptr;
  if (!g_spawn_sync(nullptr, args.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr,
                    nullptr, &wait_status, &error)) {
    g_clear_error(&error);
    return false;
  }
  bool ok = g_spawn_check_wait_status(wait_status, &error);
  g_clear_error(&error);
  return ok;
}

std::vector<std::string> elevated_move_argv(const fs::path& bundle, const fs::path& new_bundle,
                                            const fs::path& backup) {
  // sh -c takes the script, then "sh" as $0, the bundle as $1, the new bundle as $2 and the backup
  // as $3. The script moves the bundle to the backup and the new bundle into its place; if the
  // second move fails it moves the backup back, and it exits 1 on any failure.
  return {"/bin/sh",           "-c",           kElevatedScript, "sh", bundle.string(),
          new_bundle.string(), backup.string()};
}

Status install_update(std::span<const std::uint8_t> archive, const InstallOptions& options) {
  // Empty hooks fall back to move_tree and run_with_pkexec, and an empty temp_root falls back to
  // the system temporary folder.
  const TreeMover move = options.move ? options.move : TreeMover(move_tree);
  const ElevatedRunner elevated =
      options.run_elevated ? options.run_elevated : ElevatedRunner(run_with_pkexec);
  std::error_code ec;
  const fs::path temp_root =
      options.temp_root.empty() ? fs::temp_directory_path(ec) : options.temp_root;
  if (ec) return fail("Failed to find the temporary folder: " + ec.message());

  auto current_dir = make_temp_dir(temp_root, "corlith_current_app");
  if (!current_dir) return std::move(current_dir).take_error();
  auto updated_dir = make_temp_dir(temp_root, "corlith_updated_app");
  // remove() takes only an empty folder, so an old app kept in current_dir survives it.
  auto clean_up = [&](bool old_app_gone) {
    std::error_code ignored;
    if (updated_dir) fs::remove_all(*updated_dir, ignored);
    if (old_app_gone) {
      fs::remove_all(*current_dir, ignored);
    } else {
      fs::remove(*current_dir, ignored);
    }
  };
  // clean_up still removes the first folder here, which is empty.
  if (!updated_dir) {
    clean_up(false);
    return std::move(updated_dir).take_error();
  }
  auto unpacked = unpack_update_archive(archive, *updated_dir);
  if (!unpacked) {
    clean_up(false);
    return std::move(unpacked).take_error();
  }

  const fs::path backup = *current_dir / "current_app";
  // First the bundle is moved aside. Only a denied move (EACCES or EPERM) takes the elevated road,
  // which does both moves at once; any other failure leaves the bundle untouched.
  if (auto moved = move(options.bundle, backup)) {
    if (moved != std::errc::permission_denied && moved != std::errc::operation_not_permitted) {
      clean_up(false);
      return fail(move_error(options.bundle, backup, moved));
    }
    if (!elevated(elevated_move_argv(options.bundle, *unpacked, backup))) {
      clean_up(false);
      return fail(kElevatedError);
    }
  } else if (auto placed = move(*unpacked, options.bundle)) {
    std::string text = move_error(*unpacked, options.bundle, placed);
    if (auto back = move(backup, options.bundle)) {
      clean_up(false);
      return fail(text + "; the previous app could not be moved back and is kept at " +
                  backup.string());
    }
    clean_up(false);
    return fail(text);
  }
  // This is reached after either road succeeds; the backup and both temporary folders are then
  // removed, with errors ignored.
  touch(options.bundle);
  clean_up(true);
  return {};
}

Status verify_and_install_update(std::span<const std::uint8_t> archive,
                                 std::string_view signature_base64,
                                 std::string_view public_key_base64,
                                 const InstallOptions& options) {
  // A failed verification is returned as it is, before any temporary folder is made.
  if (auto verified = verify_minisign_base64(public_key_base64, signature_base64, archive);
      !verified) {
    return verified;
  }
  return install_update(archive, options);
}

}  // namespace corlith
