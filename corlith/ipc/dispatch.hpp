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
#include <utility>
#include <vector>

#include "corlith/base/result.hpp"
#include "corlith/ipc/ipc_request.hpp"

namespace corlith {

// One admitting grant entry, as far as a command needs it: the scope record it carries, if
// any (the access table's own, which outlives every request).
struct Grant {
  const ScopeRecord* scope = nullptr;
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

// Opens where a raw payload sent in parts goes, from the admitted request of its first part
// (its body still to come) and the payload's size. The handler then gets the request with that
// sink as its payload once every part is in it.
using OpenSink =
    std::function<Result<std::shared_ptr<PartSink>>(const CommandRequest&, std::uint64_t total)>;

struct Command {
  Command(CommandMode mode = CommandMode::sync, CommandHandler handler = {},
          OpenSink open_sink = {})
      : mode(mode), handler(std::move(handler)), open_sink(std::move(open_sink)) {}

  CommandMode mode;
  CommandHandler handler;
  OpenSink open_sink;  // none: a payload in parts is joined in memory and given as its bytes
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

// Admission alone: the grants' scope ids go into the request, or the refusal text comes back.
Status admit_request(const DispatchSeams& seams, CommandRequest& request);

// The command that an admitted key names, or the text of why there is none.
Result<const Command*> find_command(const CommandTables& tables, std::string_view key);

// Runs on the main thread: the command of a request that admission let through, on this
// thread or, for an async one, on the pool.
void run_admitted_command(const CommandTables& tables, const DispatchSeams& seams,
                          CommandRequest request, Reply reply);

// Runs on the main thread. Admission first; the grants' scope ids go into the request.
void dispatch_page_command(const CommandTables& tables, const DispatchSeams& seams,
                           CommandRequest request, Reply reply);

}  // namespace corlith
