#pragma once
// Page command dispatch: admission, then the service by name, then the command; every
// request gets exactly one reply.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corlith/base/result.hpp"
#include "corlith/ipc/ipc_request.hpp"

namespace corlith {

// One admitting grant entry, as far as a command needs it.
struct Grant {
  std::optional<std::uint64_t> scope_id;
};

// Seams the application builder connects, one line each.
struct DispatchSeams {
  // (key, window label, web-view label, origin) -> the matching grants, or the refusal text
  // ("Command {} not allowed by ACL", as admit_command gives it).
  std::function<Result<std::vector<Grant>>(std::string_view, std::string_view, std::string_view,
                                           const PageOrigin&)>
      admit;
  // Runs a task on the task pool.
  std::function<void(std::function<void()>)> run_on_pool;
  // Runs a task on the main thread (from any thread, the main thread included).
  std::function<void(std::function<void()>)> run_on_main;
};

// The answer handle of one request. Copies share one answer: the first send wins, later
// ones are ignored, and when the last copy goes without an answer the page gets an error.
// The answer always reaches `deliver` on the main thread.
class Reply {
 public:
  Reply(std::string key, std::function<void(std::function<void()>)> run_on_main,
        std::function<void(CommandReply)> deliver);
  void send(CommandReply reply) const;
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

enum class CommandMode { sync, async };

// A command's handler; it answers through the reply, now or later, from any thread.
using CommandHandler = std::function<void(CommandRequest, Reply)>;

struct Command {
  CommandMode mode = CommandMode::sync;
  CommandHandler handler;
};

// Shorthands for handlers that answer by returning; an error becomes the page's error reply.
using ReturningHandler = std::function<Result<CommandReply>(const CommandRequest&)>;
Command sync_command(ReturningHandler fn);
Command async_command(ReturningHandler fn);
// A main-thread handler that hands its reply on to answer later; an error it returns before
// that becomes the reply.
Command deferred_command(std::function<Status(const CommandRequest&, const Reply&)> fn);

// A service's page commands by name; the service part of a command key names the table.
using CommandTable = std::map<std::string, Command, std::less<>>;
using CommandTables = std::map<std::string, CommandTable, std::less<>>;

// Runs on the main thread. Admission first; the grants' scope ids go into the request.
void dispatch_page_command(const CommandTables& tables, const DispatchSeams& seams,
                           CommandRequest request, Reply reply);

}  // namespace corlith
