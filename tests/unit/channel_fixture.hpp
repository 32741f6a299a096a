#pragma once
// Test helpers for the page channel: executors that queue instead of running, and a direct
// call of one service command.
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "corlith/ipc/dispatch.hpp"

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

// Runs one command of a service on this thread and returns its reply.
inline CommandReply call_command(const CommandService& service, const std::string& name,
                                 CommandRequest request) {
  std::optional<CommandReply> got;
  {
    Reply reply(
        request.key, [](std::function<void()> f) { f(); },
        [&got](CommandReply r) { got = std::move(r); });
    service.commands.at(name).handler(std::move(request), reply);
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
