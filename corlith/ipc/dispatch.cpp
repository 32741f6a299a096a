/*
 * Routes a page command through admission, then its service table and command, then runs it on the
 * main thread or the task pool, with every outcome sent through one shared Reply. A Reply's shared
 * State lets only the first answer through and posts it to the main thread. If every copy is
 * destroyed unanswered, the destructor sends an error instead. dispatch_page_command is
 * admit_request followed by run_admitted_command. The command wrappers adapt returning or deferred
 * handlers to that reply-based form.
 */
#include "corlith/ipc/dispatch.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <utility>

namespace corlith {

struct Reply::State {
  std::string key;
  std::function<void(std::function<void()>)> run_on_main;
  std::function<void(CommandReply)> deliver;
  std::atomic<bool> answered{false};

  void answer(CommandReply reply) {
    // The exchange lets exactly one caller through even across threads; every later send returns
    // here without posting anything.
    if (answered.exchange(true)) return;
    // The deliver function is moved into the posted task, so whichever thread answered, it runs on
    // the main thread.
    auto deliver_now = [deliver = std::move(deliver), r = std::move(reply)]() mutable {
      deliver(std::move(r));
    };
    run_on_main(std::move(deliver_now));
  }

  ~State() {
    // When no copy answered, the last owner going away sends the "did not reply" error, so the
    // page is never left waiting.
    if (answered.load()) return;
    try {
      answer(CommandReply::error("Command " + key + " did not reply"));
    } catch (...) {
      // Nothing may leave a destructor; the main loop is gone if posting fails.
    }
  }
};

Reply::Reply(std::string key, std::function<void(std::function<void()>)> run_on_main,
             std::function<void(CommandReply)> deliver)
    : state_(std::make_shared<State>()) {
  state_->key = std::move(key);
  state_->run_on_main = std::move(run_on_main);
  state_->deliver = std::move(deliver);
}

void Reply::send(CommandReply reply) const { state_->answer(std::move(reply)); }

bool Reply::answered() const { return state_->answered.load(); }

namespace {

CommandReply reply_of(Result<CommandReply> result) {
  // A failed Result becomes an error reply carrying its text; a success passes the handler's reply
  // through unchanged.
  if (!result) return CommandReply{std::move(result).take_error()};
  return std::move(result).value();
}

Command returning_command(CommandMode mode, ReturningHandler fn) {
  return {mode, [fn = std::move(fn)](CommandRequest request, Reply reply) {
            reply.send(reply_of(fn(request)));
          }};
}

}  // namespace

Command sync_command(ReturningHandler fn) {
  return returning_command(CommandMode::sync, std::move(fn));
}

Command async_command(ReturningHandler fn) {
  return returning_command(CommandMode::async, std::move(fn));
}

Command deferred_command(std::function<Status(const CommandRequest&, const Reply&)> fn) {
  // Registered as sync, so the handler runs on the main thread; a successful Status sends nothing
  // and leaves the answer to the Reply the handler keeps.
  return {CommandMode::sync, [fn = std::move(fn)](CommandRequest request, Reply reply) {
            if (Status status = fn(request, reply); !status) {
              reply.send(CommandReply{std::move(status).take_error()});
            }
          }};
}

namespace {

// A handler's exception becomes the call's error; it never reaches the main loop.
void run_guarded(const CommandHandler& handler, CommandRequest request, const Reply& reply) {
  // The key is copied before the request is moved into the handler, so the error texts below can
  // still name it.
  const std::string key = request.key;
  try {
    handler(std::move(request), reply);
  } catch (const std::exception& e) {
    reply.send(CommandReply::error("Command " + key + " failed: " + e.what()));
  } catch (...) {
    reply.send(CommandReply::error("Command " + key + " failed"));
  }
}

}  // namespace

Status admit_request(const DispatchSeams& seams, CommandRequest& request) {
  // Without an admit seam every command is refused.
  if (!seams.admit) return fail(not_allowed_text(request.key));
  auto grants =
      TRY(seams.admit(request.key, request.window_label, request.webview_label, request.origin));
  // An empty grant list is a refusal too, even though admit itself succeeded.
  if (grants.empty()) return fail(not_allowed_text(request.key));
  // Scopes are rebuilt from the grants, replacing any the request came with; null scopes are
  // skipped.
  request.scopes.clear();
  for (const Grant& grant : grants) {
    // Several grants of one call may name the same record.
    if (grant.scope != nullptr && std::find(request.scopes.begin(), request.scopes.end(),
                                            grant.scope) == request.scopes.end()) {
      request.scopes.push_back(grant.scope);
    }
  }
  return {};
}

Result<const Command*> find_command(const CommandTables& tables, std::string_view key) {
  // The table holds only "plugin:" keys; any other form cannot have been admitted.
  const auto name = split_command_key(key);
  if (!name) return fail(not_allowed_text(key));
  auto table = tables.find(name->service);
  if (table == tables.end()) return fail(plugin_not_found_text(name->service));
  auto it = table->second.find(name->command);
  if (it == table->second.end()) return fail(command_not_found_text(name->command));
  return &it->second;
}

void run_admitted_command(const CommandTables& tables, const DispatchSeams& seams,
                          CommandRequest request, Reply reply) {
  auto found = find_command(tables, request.key);
  if (!found) return reply.send(CommandReply{std::move(found).take_error()});
  const Command& command = **found;
  // Sync commands run inline on the calling main thread.
  if (command.mode == CommandMode::sync) {
    return run_guarded(command.handler, std::move(request), reply);
  }
  try {
    // The handler is copied and the reply captured by value, so the task keeps the shared answer
    // state alive until it finishes.
    seams.run_on_pool([handler = command.handler, request = std::move(request), reply]() mutable {
      run_guarded(handler, std::move(request), reply);
    });
  } catch (const std::exception& e) {
    // If posting to the pool throws, the page gets this error at once.
    reply.send(CommandReply::error(std::string("could not start command: ") + e.what()));
  }
}

void dispatch_page_command(const CommandTables& tables, const DispatchSeams& seams,
                           CommandRequest request, Reply reply) {
  // Admission writes the grants' scopes into the request, so it takes the request by reference
  // before it is moved on.
  if (Status admitted = admit_request(seams, request); !admitted) {
    return reply.send(CommandReply{std::move(admitted).take_error()});
  }
  run_admitted_command(tables, seams, std::move(request), std::move(reply));
}

}  // namespace corlith
