/*
 * Looks a command name up in a fixed table and runs its handler, either at once on the caller's
 * thread or as a coroutine on the worker threads. An asynchronous handler takes its inputs first,
 * rejecting the call at the first bad one, then packs them into a body that owns what it uses.
 * answer_with sends that body to the blocking pool, so dialogs, imports and batches do not occupy
 * a worker thread while they block, and turns its value, error or exception into the one answer.
 * Batches take a mixed route: numbered synchronously, run asynchronously.
 */
#include "app/dispatch.hpp"

#include "core/batch.hpp"
#include "core/dialogs.hpp"
#include "core/import.hpp"
#include "app/async_runtime.hpp"
#include "app/command_call.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <string_view>
#include <variant>

namespace tavrel::desktop {

namespace {

// Turns a body's value into JSON, keeping an error text as it is.
template <class T, class ToJson>
Result<nlohmann::json> as_json(Result<T> outcome, ToJson to_json) {
    if (!outcome) return error(outcome.error());
    return to_json(std::move(outcome).value());
}

// For values that the JSON library converts by itself; the overload above takes a converter for
// the rest.
template <class T>
Result<nlohmann::json> as_json(Result<T> outcome) {
    return as_json(std::move(outcome), [](T value) { return nlohmann::json(std::move(value)); });
}

// Runs the body on the blocking pool and answers the call from the task, exactly once.
template <class Body>
asio::awaitable<void> answer_with(CommandCall& call, Body& body) {
    // Stays empty only when running the body threw, which keeps an exception apart from an error
    // the body returned.
    std::optional<Result<nlohmann::json>> outcome;
    std::string failure;
    try {
        auto running = run_blocking(std::move(body));
        outcome.emplace(co_await std::move(running));
    } catch (const std::exception& abnormal) {
        failure = "Command " + call.name + " failed: " + abnormal.what();
    } catch (...) {
        failure = "Command " + call.name + " failed.";
    }
    // Answering happens outside the try, so an exception from the responder is not taken for a
    // failure of the body.
    if (!outcome) {
        call.responder.reject(failure);
    } else if (!*outcome) {
        call.responder.reject(outcome->error());
    } else {
        call.responder.reply(outcome->value());
    }
}

// A macro because a function could not co_return from the calling task. It leaves a Result in the
// variable, known to hold a value from there on.
#define TAVREL_TAKE(variable, expression)                 \
    auto variable = (expression);                         \
    if (!variable) {                                      \
        call.responder.reject(variable.error());          \
        co_return;                                        \
    }

// Taking the call by value puts it in the coroutine frame, where it outlives handle_invoke, which
// returns without waiting. The body holds its own app reference, keeping the shell alive while the
// dialog is open.
asio::awaitable<void> pick_task(CommandCall call) {
    TAVREL_TAKE(kind, page_input<std::string>(call, "kind"));
    auto body = [app = call.app, kind = std::move(kind).value()]() mutable {
        return as_json(pick_worker(app->dialogs(), std::move(kind)));
    };
    co_await answer_with(call, body);
}

asio::awaitable<void> destination_task(CommandCall call) {
    auto body = [app = call.app]() mutable {
        // No folder is a normal outcome here and reaches the page as null, not as a rejection.
        return as_json(destination_worker(app->dialogs()), [](std::optional<std::string> folder) {
            return folder ? nlohmann::json(std::move(*folder)) : nlohmann::json(nullptr);
        });
    };
    co_await answer_with(call, body);
}

asio::awaitable<void> import_movies_task(CommandCall call) {
    TAVREL_TAKE(backend, state_input(call));
    TAVREL_TAKE(paths, page_input<std::vector<std::string>>(call, "paths"));
    TAVREL_TAKE(recursive, page_input<bool>(call, "recursive"));
    auto body = [backend = std::move(backend).value(), paths = std::move(paths).value(),
                 recursive = recursive.value()]() mutable {
        return as_json(import_worker(std::move(backend), std::move(paths), recursive));
    };
    co_await answer_with(call, body);
}

// The request number arrives as a parameter because a cancel may already have come in after the
// request by the time this task runs.
asio::awaitable<void> process_movies_task(CommandCall call, std::uint64_t request) {
    TAVREL_TAKE(backend, state_input(call));
    TAVREL_TAKE(ids, page_input<std::vector<std::string>>(call, "ids"));
    TAVREL_TAKE(options, page_input<nlohmann::json>(call, "options"));
    TAVREL_TAKE(timecodes, page_input<TimecodeMap>(call, "timecodes"));
    auto body = [app = call.app, backend = std::move(backend).value(), ids = std::move(ids).value(),
                 request, options = std::move(options).value(), timecodes = std::move(timecodes).value()]() mutable {
        return as_json(batch_worker(std::move(app), std::move(backend), request, std::move(ids), std::move(options),
                                    std::move(timecodes)));
    };
    co_await answer_with(call, body);
}

#undef TAVREL_TAKE

// A batch request is numbered here, in the order it arrived among cancels, before its task runs.
void process_movies_command(CommandCall& call) {
    Result<std::shared_ptr<Backend>> backend = state_input(call);
    if (!backend) return call.responder.reject(backend.error());
    const std::uint64_t request = accept_batch_request(*backend.value());
    asio::co_spawn(AsyncRuntime::instance().workers(), process_movies_task(std::move(call), request), asio::detached);
}

// Synchronous commands answer (or, for a batch, number the request and start its task) before
// they return; asynchronous ones run as a task of the async runtime, whose body blocks on the
// blocking pool.
using SyncHandler = void (*)(CommandCall&);
using AsyncHandler = asio::awaitable<void> (*)(CommandCall);

struct Command {
    std::string_view name;
    std::variant<SyncHandler, AsyncHandler> handler;
};

const std::array<Command, 9> commands{{
    {"cancel", SyncHandler{cancel_command}},
    {"reveal", SyncHandler{reveal_command}},
    {"load_settings", SyncHandler{load_settings_command}},
    {"save_settings", SyncHandler{save_settings_command}},
    {"third_party_notices", SyncHandler{third_party_notices_command}},
    {"pick", AsyncHandler{pick_task}},
    {"destination", AsyncHandler{destination_task}},
    {"import_movies", AsyncHandler{import_movies_task}},
    {"process_movies", SyncHandler{process_movies_command}},
}};

}  // namespace

bool handle_invoke(const std::string& name, nlohmann::json args, Responder responder, std::shared_ptr<AppHandle> app) {
    const auto found = std::find_if(commands.begin(), commands.end(), [&](const Command& c) { return c.name == name; });
    if (found == commands.end()) return false;
    CommandCall call{name, std::move(args), std::move(responder), std::move(app)};
    if (const auto* run = std::get_if<SyncHandler>(&found->handler)) {
        (*run)(call);
    } else {
        // asio::detached drops an exception that escapes the task; the call then goes with the
        // coroutine frame, and its Responder rejects it if still unanswered.
        asio::co_spawn(AsyncRuntime::instance().workers(), std::get<AsyncHandler>(found->handler)(std::move(call)),
                       asio::detached);
    }
    return true;
}

std::string command_not_found_text(const std::string& name) { return "Command " + name + " not found"; }

}  // namespace tavrel::desktop
