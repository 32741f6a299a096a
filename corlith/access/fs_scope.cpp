/*
 * Checks filesystem paths against scope records and runtime patterns. resolve_scope_path turns an
 * absolute path into a canonical one by walking it name by name, following symbolic links and
 * applying ".." to the part already resolved. check_fs_path resolves the path, refuses it if any
 * deny pattern matches, and admits it only when some allow pattern matches. Record patterns may
 * start with a folder variable, which is resolved the same way before matching. FsRuntimeScope
 * keeps patterns added while running behind a mutex.
 */
#include "corlith/access/fs_scope.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>

#include "corlith/url/glob.hpp"

namespace corlith {
namespace {

// Counts links followed across the whole walk, not per name, so the 41st link fails.
constexpr int kMaxLinks = 40;  // the kernel's own limit on links in one lookup

// Deny patterns also reach names beginning with "." (".ssh/**" covers ".ssh/.x/key") and
// names in any letter case: both only refuse more.
constexpr PathGlobOptions kDenyMatch{.literal_leading_dot = false, .ignore_case = true};

// Empty names from doubled, leading or trailing slashes are skipped: "/a//b/" gives {"a", "b"}.
// The loop runs while at equals the size, so a last name without a trailing slash is kept.
std::deque<std::string> split(std::string_view path) {
  std::deque<std::string> parts;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    if (end > at) parts.emplace_back(path.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

std::string join(const std::string& dir, const std::string& name) {
  // Prevents a double slash when joining at the root: join("/", "a") is "/a".
  return dir == "/" ? "/" + name : dir + "/" + name;
}

std::string parent(const std::string& dir) {
  const std::size_t slash = dir.rfind('/');
  // "/a/b" gives "/a", "/a" gives "/", and "/" stays "/", so ".." at the root stays at the root.
  return slash == 0 || slash == std::string::npos ? "/" : dir.substr(0, slash);
}

Result<std::string> read_link(const std::string& path) {
  // readlink neither null-terminates nor reports truncation. A result that fills the whole buffer
  // may be cut off, so the buffer is doubled and the read repeated until n is smaller than the
  // size.
  std::string target(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return fail(path);
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

// An entry's "path" pattern with its leading variable replaced by the resolved folder.
std::optional<std::string> resolve_pattern(const nlohmann::json& entry,
                                           const BaseDirectories& dirs) {
  if (!entry.is_object()) return std::nullopt;
  const auto found = entry.find("path");
  if (found == entry.end() || !found->is_string()) return std::nullopt;
  const std::string& pattern = found->get_ref<const std::string&>();
  if (pattern.empty() || pattern[0] != '$') return pattern;
  std::size_t end = pattern.find('/');
  if (end == std::string::npos) end = pattern.size();
  const std::optional<std::string> dir =
      base_directory(dirs, std::string_view(pattern).substr(1, end - 1));
  // An unknown or absent variable drops the entry, so it neither allows nor denies.
  if (!dir) return std::nullopt;
  // Compared against resolved paths, so the folder is resolved the same way.
  Result<std::string> resolved = resolve_scope_path(*dir);
  if (!resolved) return std::nullopt;
  // Escaping stops glob characters in the folder's own name from acting as wildcards.
  return escape_path_glob(*resolved) + pattern.substr(end);
}

bool any_entry_matches(const std::vector<const ScopeRecord*>& records, bool deny,
                       const std::string& path, const BaseDirectories& dirs) {
  // Deny entries match with the looser kDenyMatch options, and allow entries with the defaults.
  const PathGlobOptions options = deny ? kDenyMatch : PathGlobOptions{};
  for (const ScopeRecord* record : records) {
    for (const nlohmann::json& entry : deny ? record->deny_entries : record->allow_entries) {
      const std::optional<std::string> pattern = resolve_pattern(entry, dirs);
      if (pattern && path_glob_match(*pattern, path, options)) return true;
    }
  }
  return false;
}

}  // namespace

void FsRuntimeScope::allow_exact_path(std::string_view path) {
  Result<std::string> resolved = resolve_scope_path(path);
  if (!resolved) return;
  std::lock_guard lock(mutex_);
  // The path is stored escaped, so it matches only itself. A path that fails to resolve adds
  // nothing.
  patterns_.allowed.push_back(escape_path_glob(*resolved));
}

void FsRuntimeScope::deny_pattern(std::string pattern) {
  std::lock_guard lock(mutex_);
  patterns_.denied.push_back(std::move(pattern));
}

FsRuntimeScope::Patterns FsRuntimeScope::patterns() const {
  std::lock_guard lock(mutex_);
  // Returns a copy taken under the lock, so callers match patterns without holding it.
  return patterns_;
}

Result<std::string> resolve_scope_path(std::string_view input) {
  // An embedded NUL would cut the path short at the C calls below.
  if (input.empty() || input.find('\0') != std::string_view::npos) return fail("invalid path");
  // The shell's working folder is nothing the page knows or chose.
  if (input[0] != '/') return fail("relative path");
  std::deque<std::string> rest = split(input);
  std::string resolved = "/";
  int links = 0;
  while (!rest.empty()) {
    // Link targets are pushed onto the front of rest, so their names are walked before the
    // remaining input.
    const std::string name = std::move(rest.front());
    rest.pop_front();
    if (name == ".") continue;
    if (name == "..") {
      // ".." acts on the resolved prefix, where links are already followed, so "/link/.." leads to
      // the parent of the link's target.
      resolved = parent(resolved);
      continue;
    }
    const std::string candidate = join(resolved, name);
    struct stat st {};
    if (::lstat(candidate.c_str(), &st) != 0) {
      // Any error other than a missing entry, such as a denied permission, fails the whole
      // resolution.
      if (errno != ENOENT) return fail(candidate);
      // Not there yet: the rest is named below it as written. The kernel cannot walk ".."
      // out of a missing folder, so neither do we.
      resolved = candidate;
      for (const std::string& more : rest) {
        if (more == "..") return fail("missing folder before ..");
        // With "new" missing, "/home/u/new/./x" resolves to "/home/u/new/x".
        if (more != ".") resolved = join(resolved, more);
      }
      return resolved;
    }
    if (S_ISLNK(st.st_mode)) {
      if (++links > kMaxLinks) return fail("too many links");
      Result<std::string> target = read_link(candidate);
      if (!target || target->empty()) return fail(candidate);
      // An absolute target restarts from the root. A relative one is resolved from the link's
      // folder, because resolved has not yet moved to candidate.
      if ((*target)[0] == '/') resolved = "/";
      std::deque<std::string> parts = split(*target);
      rest.insert(rest.begin(), parts.begin(), parts.end());
      continue;
    }
    resolved = candidate;
  }
  return resolved;
}

std::string forbidden_path_text(std::string_view path) {
  return "forbidden path: " + std::string(path);
}

Result<std::string> check_fs_path(std::string_view path,
                                  const std::vector<const ScopeRecord*>& records,
                                  const FsRuntimeScope& runtime, const BaseDirectories& dirs) {
  Result<std::string> resolved = resolve_scope_path(path);
  // The error names the path as the caller gave it, not the resolved one.
  if (!resolved) return fail(forbidden_path_text(path));
  const FsRuntimeScope::Patterns scope = runtime.patterns();

  // Deny is checked before allow, so a deny match refuses even a path that an allow pattern
  // covers.
  bool denied = any_entry_matches(records, true, *resolved, dirs);
  for (const std::string& pattern : scope.denied) {
    // Runtime deny patterns are matched as stored, with no variable expansion, under the same
    // loose options.
    denied = denied || path_glob_match(pattern, *resolved, kDenyMatch);
  }
  if (denied) return fail(forbidden_path_text(path));

  // Returns the resolved path, so the caller works on the checked file rather than on the input
  // text.
  if (any_entry_matches(records, false, *resolved, dirs)) return resolved;
  for (const std::string& pattern : scope.allowed) {
    if (path_glob_match(pattern, *resolved)) return resolved;
  }
  // With no allow match the path is refused, so empty records and empty runtime lists refuse every
  // path.
  return fail(forbidden_path_text(path));
}

}  // namespace corlith
