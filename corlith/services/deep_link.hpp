#pragma once
// The deep-link service, "deep-link". URLs of the configured schemes that a launch carries
// reach the running instance, which emits "deep-link://new-url" with a JSON array of the URL
// strings, one event per delivery, on the main thread.
//
// The running instance keeps its own launch's URLs, and any delivery that arrives before a
// listener exists, until the first listener registers through listen_deep_link. A second
// launch sends its URLs over this service's own local socket, from the single-instance
// guard's hand-over hook, before the guard ends that launch; the guard's message itself
// carries no URL to anyone.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "corlith/core/app.hpp"
#include "corlith/core/event_bus.hpp"
#include "corlith/core/launch_args.hpp"
#include "corlith/core/single_instance.hpp"

namespace corlith {

inline constexpr std::string_view DEEP_LINK_EVENT = "deep-link://new-url";

// The strings of the `deep-link` settings' desktop.schemes; nothing when absent.
std::vector<std::string> deep_link_schemes(const Config& config);

// The texts that parse as absolute URLs of one of the schemes (letter case ignored), in
// their serialised form and order. Every other text is passed over.
std::vector<std::string> deep_link_urls(std::span<const std::string> texts,
                                        const std::vector<std::string>& schemes);

// "/tmp/{identifier with '.' and '-' as '_'}_deep_link_{uid}": the folder, this user's alone,
// that holds the service's socket.
std::string deep_link_socket_dir(std::string_view identifier, unsigned uid);
std::string deep_link_socket_path(std::string_view dir);  // dir + "/url.sock"

// Makes the folder (mode 0700) when it is missing. Fails unless it is then a real folder
// (no link) owned by this user that nobody else may enter.
Status ensure_private_dir(const std::string& dir);

struct DeepLinkOptions {
  // The launch's arguments, program path first (the path is never taken as a URL).
  std::function<std::vector<std::string>()> launch_args = process_arguments;
  // Empty: deep_link_socket_dir of the configuration's identifier and this user.
  std::string socket_dir = {};
};

// Registers DeepLinkCurrent and the service's own state, keeps this launch's URLs and
// listens on the socket. Without a usable socket it starts anyway and receives nothing.
Service deep_link_plugin(DeepLinkOptions options = {});

// For the single-instance guard: sends this launch's URLs to the running instance. Silent:
// a launch without URLs, or without a running service to take them, sends nothing.
HandOverHook deep_link_hand_over(DeepLinkOptions options = {});

// One delivery to the service whose socket is in `dir`. Refused unless the folder is this
// user's alone and the listening end runs as this user.
Status send_deep_links(const std::string& dir, const std::vector<std::string>& urls);

// A listener for "deep-link://new-url" on the application target. The URLs kept for the
// first listener follow from the loop, one event per delivery. Fatal "state() called before
// manage() for {}" without the service.
std::uint64_t listen_deep_link(const AppHandle& app, NativeListener listener);

}  // namespace corlith
