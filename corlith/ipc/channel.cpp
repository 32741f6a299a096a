#include "corlith/ipc/channel.hpp"

#include <atomic>
#include <memory>
#include <utility>

namespace corlith {
namespace {

constexpr std::string_view kKeyPlaceholder = "__CORLITH_INVOKE_KEY__";

// The page's fetch reads the answer only when it names the calling origin.
SchemeResponse for_origin(SchemeResponse response, const std::string& origin) {
  if (!origin.empty()) response.headers.emplace_back("Access-Control-Allow-Origin", origin);
  return response;
}

}  // namespace

Channel::Channel(std::string invoke_key, CommandTables tables, DispatchSeams seams,
                 std::vector<std::string> local_schemes, PartStore::Clock clock)
    : invoke_key_(std::move(invoke_key)),
      tables_(std::move(tables)),
      seams_(std::move(seams)),
      local_schemes_(std::move(local_schemes)),
      parts_(std::move(clock)) {}

void Channel::handle(SchemeRequest request, std::function<void(SchemeResponse)> respond) {
  // At most one response, even when a seam throws after the reply was handed on; nothing
  // may unwind into the GLib callback that called us.
  auto sent = std::make_shared<std::atomic<bool>>(false);
  std::function<void(SchemeResponse)> once = [sent, origin = request.origin,
                                              respond = std::move(respond)](SchemeResponse r) {
    if (sent->exchange(true)) return;
    respond(for_origin(std::move(r), origin));
  };
  try {
    serve(std::move(request), once);
  } catch (const std::exception& e) {
    once(error_response(500, std::string("channel failure: ") + e.what()));
  } catch (...) {
    once(error_response(500, "channel failure"));
  }
}

std::optional<SchemeResponse> Channel::refuse_head(const SchemeRequest& head) const {
  // The key comes first: without it nothing of the request is looked at.
  if (!invoke_key_matches(head.headers, invoke_key_))
    return error_response(403, "invalid invoke key");
  if (head.method != "POST") return error_response(400, "method not allowed: " + head.method);
  auto key = command_key_from_path(head.path);
  if (!key) return error_response(400, key.error());
  return std::nullopt;
}

Result<PartPlace> Channel::place_part(const CommandRequest& head, const PartHeaders& part) {
  // Nothing of a part is kept, and no sink opened, before its command is admitted.
  CommandRequest admitted = head;
  TRY(admit_request(seams_, admitted));
  const Command* command = TRY(find_command(tables_, admitted.key));
  const OpenSink& open = command->open_sink;
  return parts_.place(admitted, part, [&]() -> Result<std::shared_ptr<PartSink>> {
    if (open) return open(admitted, part.total);
    return std::shared_ptr<PartSink>(std::make_shared<PartBuffer>(part.total));
  });
}

void Channel::serve(SchemeRequest request, const std::function<void(SchemeResponse)>& respond) {
  if (auto refusal = refuse_head(request)) return respond(std::move(*refusal));
  std::optional<std::size_t> placed = request.placed;
  std::string place_error = std::move(request.place_error);
  auto parsed = to_command_request(std::move(request), local_schemes_);
  if (!parsed) return respond(error_response(400, parsed.error()));
  CommandRequest command = std::move(*parsed);

  if (has_part_headers(command.headers)) {
    auto part = read_part_headers(command.headers);
    if (!part) return respond(error_response(400, part.error()));
    if (!place_error.empty()) {
      parts_.drop(command.webview_label, part->id);
      return respond(error_response(400, place_error));
    }
    if (!placed) {
      // The bytes came with the request: they go to their place now.
      const Bytes* bytes = command.raw();
      if (!bytes) return respond(error_response(400, "a payload in parts must be raw bytes"));
      auto place = place_part(command, *part);
      if (!place) return respond(to_response(CommandReply::error(place.error())));
      if (bytes->size() == place->length) {
        auto written = place->sink->write_at(place->offset, bytes->data(), bytes->size());
        if (!written) {
          parts_.drop(command.webview_label, part->id);
          return respond(error_response(400, written.error()));
        }
      }
      placed = bytes->size();
    }
    auto landed = parts_.landed(command.webview_label, *part, *placed);
    if (!landed) return respond(error_response(400, landed.error()));
    if (!*landed) {
      SchemeResponse accepted = to_response(CommandReply::ok());
      accepted.status = kPartAcceptedStatus;
      return respond(std::move(accepted));
    }
    command = std::move(**landed);
  } else if (find_header(command.headers, kTransferHeader)) {
    return respond(error_response(400, "invalid channel data part index"));
  }

  Reply reply(command.key, seams_.run_on_main,
              [respond](CommandReply answer) { respond(to_response(std::move(answer))); });
  dispatch_page_command(tables_, seams_, std::move(command), std::move(reply));
}

BodyPlan Channel::plan_body(const SchemeRequest& head) {
  BodyPlan plan;
  auto refuse = [&plan, &head](SchemeResponse response) {
    plan.refusal = for_origin(std::move(response), head.origin);
    return plan;
  };
  try {
    if (auto refusal = refuse_head(head)) return refuse(std::move(*refusal));
    if (!has_part_headers(head.headers)) return plan;
    auto part = read_part_headers(head.headers);
    if (!part) return refuse(error_response(400, part.error()));
    SchemeRequest bodiless = head;
    bodiless.body.clear();
    auto command = to_command_request(std::move(bodiless), local_schemes_);
    if (!command) return refuse(error_response(400, command.error()));
    auto place = place_part(*command, *part);
    if (!place) return refuse(to_response(CommandReply::error(place.error())));
    plan.place = std::move(*place);
  } catch (const std::exception& e) {
    return refuse(error_response(500, std::string("channel failure: ") + e.what()));
  }
  return plan;
}

std::string render_internals_script(std::string_view script_text, std::string_view invoke_key) {
  const std::string literal = nlohmann::json(std::string(invoke_key))
                                  .dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  std::string out(script_text);
  for (std::size_t at = out.find(kKeyPlaceholder); at != std::string::npos;
       at = out.find(kKeyPlaceholder, at + literal.size())) {
    out.replace(at, kKeyPlaceholder.size(), literal);
  }
  return out;
}

}  // namespace corlith
