#pragma once
// The user's folders that scope patterns name by variable ($DESKTOP, $HOME, ...).
#include <optional>
#include <string>
#include <string_view>

namespace corlith {

struct BaseDirectories {
  std::optional<std::string> desktop;       // $DESKTOP
  std::optional<std::string> document;      // $DOCUMENT
  std::optional<std::string> download;      // $DOWNLOAD
  std::optional<std::string> picture;       // $PICTURE
  std::optional<std::string> public_share;  // $PUBLIC
  std::optional<std::string> home;          // $HOME
};

// The running user's folders from the XDG user directories. A folder that is not set, or
// is set to the home folder itself (how xdg-user-dirs marks a disabled one), is absent.
BaseDirectories user_base_directories();

// The folder a variable names ("DESKTOP", without "$"); nothing for an unknown or absent one.
std::optional<std::string> base_directory(const BaseDirectories& dirs, std::string_view variable);

}  // namespace corlith
