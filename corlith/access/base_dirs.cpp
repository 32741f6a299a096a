/*
 * Reads the user's XDG special folders through GLib and normalises them. Trailing slashes are
 * stripped, and a folder that is not absolute or equals the home folder is dropped. base_directory
 * then maps the variable names used by scope patterns onto these fields.
 */
#include "corlith/access/base_dirs.hpp"

#include <glib.h>

namespace corlith {
namespace {

std::optional<std::string> special_dir(GUserDirectory which, const std::string& home) {
  const gchar* dir = g_get_user_special_dir(which);
  if (dir == nullptr || dir[0] != '/') return std::nullopt;
  std::string path = dir;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // The comparison runs after stripping on both sides, so "/home/u/" counts as equal to "/home/u".
  if (path == home) return std::nullopt;
  return path;
}

}  // namespace

BaseDirectories user_base_directories() {
  std::string home = g_get_home_dir();
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  BaseDirectories dirs;
  dirs.desktop = special_dir(G_USER_DIRECTORY_DESKTOP, home);
  dirs.document = special_dir(G_USER_DIRECTORY_DOCUMENTS, home);
  dirs.download = special_dir(G_USER_DIRECTORY_DOWNLOAD, home);
  dirs.picture = special_dir(G_USER_DIRECTORY_PICTURES, home);
  dirs.public_share = special_dir(G_USER_DIRECTORY_PUBLIC_SHARE, home);
  // Home is kept only when it is absolute; an empty or relative value leaves it absent.
  if (!home.empty() && home[0] == '/') dirs.home = home;
  return dirs;
}

std::optional<std::string> base_directory(const BaseDirectories& dirs, std::string_view variable) {
  if (variable == "DESKTOP") return dirs.desktop;
  if (variable == "DOCUMENT") return dirs.document;
  if (variable == "DOWNLOAD") return dirs.download;
  if (variable == "PICTURE") return dirs.picture;
  if (variable == "PUBLIC") return dirs.public_share;
  if (variable == "HOME") return dirs.home;
  // Names match exactly and case-sensitively, so "desktop" gives nothing.
  return std::nullopt;
}

}  // namespace corlith
