// Arbitrary scheme requests, taken as the window layer takes them (the head judged before the
// body is read): every one gets exactly one response and nothing crashes.
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "corlith/ipc/channel.hpp"

namespace {

// Input: path, then header lines "name:value", then the body, sections split by '\n\n'.
corlith::SchemeRequest request_from(std::string_view data) {
  corlith::SchemeRequest r;
  r.method = "POST";
  // Returns the text before the next blank line and drops it along with the separator; if there is
  // no blank line, the rest is returned and data becomes empty.
  auto cut = [&data]() {
    auto at = data.find("\n\n");
    std::string_view head = data.substr(0, at);
    data = at == std::string_view::npos ? std::string_view() : data.substr(at + 2);
    return head;
  };
  // Example: "/x\n\nA: 1\nB\n\nhi" gives path "/x", one header A with value " 1" (the space kept,
  // and B dropped for lack of a colon), and body "hi".
  r.path = std::string(cut());
  std::string_view headers = cut();
  while (!headers.empty()) {
    auto end = headers.find('\n');
    std::string_view line = headers.substr(0, end);
    auto colon = line.find(':');
    if (colon != std::string_view::npos) {
      r.headers.emplace_back(std::string(line.substr(0, colon)),
                             std::string(line.substr(colon + 1)));
    }
    headers = end == std::string_view::npos ? std::string_view() : headers.substr(end + 1);
  }
  // The key matches the one given to the channel below.
  r.headers.emplace_back("corlith-invoke-key", "fuzzkeyfuzzkeyfuzzke");
  r.body.assign(data.begin(), data.end());
  r.origin = "https://tracel.orrendal.com";
  r.window_label = "main";
  r.webview_label = "main";
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::deque<std::function<void()>> queue;
  corlith::CommandTables tables;
  corlith::CommandTable echo;
  echo.emplace("echo", corlith::sync_command([](const corlith::CommandRequest& r) {
                 if (const auto* raw = r.raw()) return corlith::CommandReply::bytes(*raw);
                 return corlith::CommandReply::ok(*r.json());
               }));
  tables["test"] = std::move(echo);
  // Every grant lookup returns one default Grant, and both deferral seams push onto the local
  // queue. The queue is drained after handling, so deferred work runs in order on this thread.
  corlith::DispatchSeams seams{
      [](std::string_view, std::string_view, std::string_view,
         const corlith::PageOrigin&) -> corlith::Result<std::vector<corlith::Grant>> {
        return std::vector<corlith::Grant>{corlith::Grant{}};
      },
      [&queue](std::function<void()> f) { queue.push_back(std::move(f)); },
      [&queue](std::function<void()> f) { queue.push_back(std::move(f)); }};
  int responses = 0;
  {
    corlith::Channel channel("fuzzkeyfuzzkeyfuzzke", std::move(tables), seams);
    corlith::SchemeRequest request = request_from({reinterpret_cast<const char*>(data), size});
    // The body is detached before planning, so plan_body sees the head alone.
    corlith::Bytes body = std::move(request.body);
    request.body.clear();
    corlith::BodyPlan plan = channel.plan_body(request);
    // A refusal is itself the one response, so handle is not called for it.
    if (plan.refusal) {
      ++responses;
    } else {
      if (plan.part) {
        // As the reader does: at most one byte past the span is read.
        const corlith::PartPlace& place = plan.part->place;
        // Example: a span of length 4 with a 10-byte body gives landed 5, nothing written, and
        // filled 5, one past the span. A 3-byte body is written at the offset with filled 3.
        std::size_t landed = std::min(body.size(), place.length + 1);
        if (!place.sink->prepare()) std::abort();
        if (landed <= place.length && !place.sink->write_at(place.offset, body.data(), landed)) {
          std::abort();
        }
        plan.part->filled = landed;
        request.part = std::move(plan.part);
      } else {
        request.body = std::move(body);
      }
      channel.handle(std::move(request), [&responses](corlith::SchemeResponse) { ++responses; });
    }
    while (!queue.empty()) {
      auto f = std::move(queue.front());
      queue.pop_front();
      f();
    }
  }
  // The count is checked after the channel is destroyed, so a reply sent during teardown would
  // also count; anything but exactly one aborts.
  if (responses != 1) std::abort();
  return 0;
}
