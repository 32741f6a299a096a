#pragma once
// Test helpers for the page channel: executors that queue instead of running, a part's body
// read into its place as the window layer reads it, and a direct call of one service command.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "corlith/ipc/dispatch.hpp"
#include "corlith/ipc/ipc_request.hpp"

namespace corlith::testing {

// Stands in for the task pool and the main loop: tasks wait until the test runs them.
struct QueuedExecutors {
  std::deque<std::function<void()>> pool;
  std::deque<std::function<void()>> main;

  DispatchSeams seams(decltype(DispatchSeams::admit) admit) {
    return {std::move(admit), [this](std::function<void()> f) { pool.push_back(std::move(f)); },
            [this](std::function<void()> f) { main.push_back(std::move(f)); }};
  }
  static void drain(std::deque<std::function<void()>>& q) {
    while (!q.empty()) {
      auto f = std::move(q.front());
      q.pop_front();
      f();
    }
  }
  void run_all() {
    while (!pool.empty() || !main.empty()) {
      drain(pool);
      drain(main);
    }
  }
};

// A part's body as the window layer reads it into the place that Channel::plan_body gave:
// up to one byte past the span, written only when it fits; the part then goes with `request`.
inline void read_into_place(SchemeRequest& request, PlacedPart part, std::string_view body) {
  const PartPlace& place = part.place;
  const std::size_t landed = std::min(body.size(), place.length + 1);
  EXPECT_TRUE(place.sink->prepare());
  if (landed <= place.length) {
    auto written = place.sink->write_at(place.offset,
                                        reinterpret_cast<const std::uint8_t*>(body.data()), landed);
    EXPECT_TRUE(written) << written.error();
  }
  part.filled = landed;
  request.part = std::move(part);
}

// Runs one command of a table on this thread and returns its reply.
inline CommandReply call_command(const CommandTable& commands, const std::string& name,
                                 CommandRequest request) {
  std::optional<CommandReply> got;
  {
    Reply reply(
        request.key, [](std::function<void()> f) { f(); },
        [&got](CommandReply r) { got = std::move(r); });
    commands.at(name).handler(std::move(request), reply);
  }
  return got ? std::move(*got) : CommandReply::error("no reply");
}

inline CommandRequest json_request(std::string key, nlohmann::json payload) {
  CommandRequest request;
  request.key = std::move(key);
  request.payload = std::move(payload);
  return request;
}

inline std::string error_of(const CommandReply& reply) {
  const auto* e = std::get_if<Error>(&reply.value);
  return e ? e->message : std::string();
}

}  // namespace corlith::testing
