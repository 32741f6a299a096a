/*
 * Answers the page's command requests on the custom scheme. `handle` wraps the responder so only
 * one response goes out, adds the origin header and turns exceptions into 500s. `serve` then
 * checks the invoke key, the method and the path, and either dispatches a whole command or takes a
 * part of a payload sent in parts. A part is placed either early, by `plan_body` on the request
 * head before the body streams in, or late, by `serve_sent_part` from the finished body. `land`
 * then hands the part to `parts_`, which either asks for more parts or yields the completed
 * command to run. `render_internals_script` writes the key into the page script.
 */
#include "corlith/ipc/channel.hpp"

#include <atomic>
#include <memory>
#include <utility>

namespace corlith {
namespace {

// Each occurrence of this token in the script text is replaced by the key as a JSON string.
constexpr std::string_view kKeyPlaceholder = "__CORLITH_INVOKE_KEY__";

// The page's fetch reads the answer only when it names the calling origin.
SchemeResponse for_origin(SchemeResponse response, const std::string& origin) {
  // An empty origin adds no header.
  if (!origin.empty()) response.headers.emplace_back("Access-Control-Allow-Origin", origin);
  return response;
}

// The command's answer, sent as the request's response.
Reply reply_to(std::string key, const DispatchSeams& seams,
               const std::function<void(SchemeResponse)>& respond) {
  return Reply(std::move(key), seams.run_on_main,
               [respond](CommandReply answer) { respond(to_response(std::move(answer))); });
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
  // The lambda copies `request.origin` before `request` is moved into `serve`.
  std::function<void(SchemeResponse)> once = [sent, origin = request.origin,
                                              respond = std::move(respond)](SchemeResponse r) {
    // `exchange` returns the previous flag, so only the first call gets through.
    if (sent->exchange(true)) return;
    respond(for_origin(std::move(r), origin));
  };
  // If `once` has already answered, the exception's 500 is dropped.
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
  // Any method other than POST is refused with 400, after the key has been accepted.
  if (head.method != "POST") return error_response(400, "method not allowed: " + head.method);
  auto key = command_key_from_path(head.path);
  if (!key) return error_response(400, key.error());
  return std::nullopt;
}

Result<PlacedPart> Channel::place_part(CommandRequest head, const PartHeaders& part) {
  // Nothing of a part is kept, and no sink opened, before its command is admitted.
  TRY(admit_request(seams_, head));
  const Command* command = TRY(find_command(tables_, head.key));
  const OpenSink& open = command->open_sink;
  return parts_.place(std::move(head), part,
                      [&](const CommandRequest& admitted) -> Result<std::shared_ptr<PartSink>> {
                        if (open) return open(admitted, part.total);
                        // A command with no sink of its own gets an in-memory buffer sized to the
                        // part's declared total.
                        return std::shared_ptr<PartSink>(std::make_shared<PartBuffer>(part.total));
                      });
}

void Channel::serve(SchemeRequest request, const std::function<void(SchemeResponse)>& respond) {
  // plan_body checked, decoded and admitted this part already.
  if (request.part) return land(std::move(*request.part), respond);
  if (auto refusal = refuse_head(request)) return respond(std::move(*refusal));
  auto parsed = to_command_request(std::move(request), local_schemes_);
  if (!parsed) return respond(error_response(400, parsed.error()));
  if (has_part_headers(parsed->headers)) return serve_sent_part(std::move(*parsed), respond);
  // A transfer header without valid part headers is refused, so the request cannot pass as a whole
  // command.
  if (find_header(parsed->headers, kTransferHeader)) {
    return respond(error_response(400, "invalid channel data part index"));
  }
  Reply reply = reply_to(parsed->key, seams_, respond);
  dispatch_page_command(tables_, seams_, std::move(*parsed), std::move(reply));
}

void Channel::serve_sent_part(CommandRequest command,
                              const std::function<void(SchemeResponse)>& respond) {
  auto part = read_part_headers(command.headers);
  if (!part) return respond(error_response(400, part.error()));
  Bytes* raw = std::get_if<Bytes>(&command.payload);
  if (!raw) return respond(error_response(400, "a payload in parts must be raw bytes"));
  Bytes bytes = std::move(*raw);
  // The payload is emptied, so the request stored with the part carries no body.
  command.payload = Bytes{};
  auto placed = place_part(std::move(command), *part);
  if (!placed) return respond(to_response(CommandReply::error(placed.error())));
  const PartPlace& place = placed->place;
  // A body of any other length is not written. `filled` carries its actual size to `parts_.land`.
  if (bytes.size() == place.length) {
    auto written = place.sink->write_at(place.offset, bytes.data(), bytes.size());
    // A write failure is recorded on the part instead of answered here, so `land` reports it
    // together with the part's state.
    if (!written) placed->error = written.error();
  }
  placed->filled = bytes.size();
  land(std::move(*placed), respond);
}

void Channel::land(PlacedPart part, const std::function<void(SchemeResponse)>& respond) {
  auto landed = parts_.land(std::move(part));
  if (!landed) return respond(error_response(400, landed.error()));
  // An empty value means the command is still waiting for parts; the part is acknowledged with
  // `kPartAcceptedStatus`.
  if (!*landed) {
    SchemeResponse accepted = to_response(CommandReply::ok());
    accepted.status = kPartAcceptedStatus;
    return respond(std::move(accepted));
  }
  // The completing part was admitted with its head; its command runs on those grants.
  Reply reply = reply_to((*landed)->key, seams_, respond);
  run_admitted_command(tables_, seams_, std::move(**landed), std::move(reply));
}

BodyPlan Channel::plan_body(const SchemeRequest& head) {
  BodyPlan plan;
  auto refuse = [&plan, &head](SchemeResponse response) {
    // `plan_body` answers outside `handle`, so it adds the origin header itself.
    plan.refusal = for_origin(std::move(response), head.origin);
    return plan;
  };
  try {
    if (auto refusal = refuse_head(head)) return refuse(std::move(*refusal));
    // With no part headers the plan is empty: the body is read whole and `serve` handles it.
    if (!has_part_headers(head.headers)) return plan;
    auto part = read_part_headers(head.headers);
    if (!part) return refuse(error_response(400, part.error()));
    // Only the head is turned into a command request, because the body has not arrived yet.
    SchemeRequest bodiless = head;
    bodiless.body.clear();
    auto command = to_command_request(std::move(bodiless), local_schemes_);
    if (!command) return refuse(error_response(400, command.error()));
    auto placed = place_part(std::move(*command), *part);
    if (!placed) return refuse(to_response(CommandReply::error(placed.error())));
    plan.part = std::move(*placed);
  } catch (const std::exception& e) {
    return refuse(error_response(500, std::string("channel failure: ") + e.what()));
  }
  return plan;
}

std::string render_internals_script(std::string_view script_text, std::string_view invoke_key) {
  // With ASCII escaping and replacement of invalid UTF-8, the key becomes a quoted, escaped
  // literal: the key abc becomes "abc", quotes included.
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
