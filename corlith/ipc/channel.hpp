#pragma once
// The page command channel: one scheme request in, exactly one scheme response out.
//
// What the window layer does for it: register kIpcScheme on the web context and as secure
// with the security manager; for each request on the main thread, fill a SchemeRequest with
// the method, the URI path, every request header, the exact body bytes, the Origin header the
// engine set, and the labels of the asking web view and its window; keep a reference to the
// request and finish it from `respond` with the status, content type, body and every header
// of the SchemeResponse (they include Content-Type and Access-Control-Allow-Origin, without
// which the page cannot read the answer). Read the body stream without blocking the main
// loop: a synchronous read of a large part stalls it. Before touching the
// body, ask plan_body whether and where to read it. The init script
// is render_internals_script(internals.js, key), injected top frame only at document start.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corlith/ipc/dispatch.hpp"
#include "corlith/ipc/ipc_parts.hpp"
#include "corlith/ipc/ipc_request.hpp"

namespace corlith {

class Channel {
 public:
  // `invoke_key` is the launch's key; `local_schemes` the schemes whose pages count as local.
  Channel(std::string invoke_key, CommandTables tables, DispatchSeams seams,
          std::vector<std::string> local_schemes = {"corlith"},
          PartStore::Clock clock = std::chrono::steady_clock::now);

  // Main thread. `respond` is called exactly once, on the main thread, now or later.
  void handle(SchemeRequest request, std::function<void(SchemeResponse)> respond);

  // Main thread, before the body of `head` is read, from its method, path and headers
  // alone: a refusal to answer without reading the body at all (no or a wrong key, another
  // method, a bad command name, a refused part or command), or, for a part of a large
  // payload, the part decoded and admitted with where its bytes go, so that they land in the
  // command's sink straight away. Otherwise the body is read into the request. The request is
  // then handed to handle(), a part with `part` set to this one, its bytes filled in.
  BodyPlan plan_body(const SchemeRequest& head);

  // The web view's page went away: its unclaimed parts are dropped.
  void forget_webview(const std::string& webview_label) { parts_.drop_webview(webview_label); }

  const PartStore& parts() const { return parts_; }

 private:
  void serve(SchemeRequest request, const std::function<void(SchemeResponse)>& respond);
  // A part whose bytes came with its request goes to its place now, as the window layer's
  // reader would have put them there.
  void serve_sent_part(CommandRequest command, const std::function<void(SchemeResponse)>& respond);
  // The part's bytes are read: the transfer waits for more or runs its command.
  void land(PlacedPart part, const std::function<void(SchemeResponse)>& respond);
  // Admits the part's command and reserves the part's span in its transfer.
  Result<PlacedPart> place_part(CommandRequest head, const PartHeaders& part);
  // The answer to a request refused for its key, method or command name.
  std::optional<SchemeResponse> refuse_head(const SchemeRequest& head) const;

  std::string invoke_key_;
  CommandTables tables_;
  DispatchSeams seams_;
  std::vector<std::string> local_schemes_;
  PartStore parts_;
};

// The host init script with the launch's key in place of its placeholder.
std::string render_internals_script(std::string_view script_text, std::string_view invoke_key);

}  // namespace corlith
