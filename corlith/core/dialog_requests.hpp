#pragma once
// What a native dialog is asked for: the window layer shows it, the dialog service fills it
// from a page's command.
#include <optional>
#include <string>
#include <vector>

namespace corlith {

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the leading dot
};

struct FileDialogRequest {
  enum class Kind { open, save };
  Kind kind = Kind::open;
  std::optional<std::string> title;
  std::optional<std::string> default_path;  // for save, a bare file name
  std::vector<DialogFilter> filters;
  bool multiple = false;   // open only
  bool directory = false;  // open only
};

struct MessageDialogRequest {
  std::string message;
  std::optional<std::string> title;
  bool confirm = false;  // OK and Cancel instead of OK alone
};

}  // namespace corlith
