#include "app/dispatch.hpp"

#include "core/batch.hpp"
#include "core/import.hpp"
#include "app/async_runtime.hpp"
#include "app/command_call.hpp"
#include "app/dialogs.hpp"

#include <array>
#include <exception>
#include <string_view>

namespace tavrel::desktop {

namespace {

using SyncCommand = void (*)(CommandCall&);

struct SyncEntry {
    std::string_view name;
    SyncCommand run;
};

constexpr std::array<SyncEntry, 5> sync_commands{{
    {"cancel", cancel_command},
    {"reveal", reveal_command},
    {"load_settings", load_settings_command},
    {"save_settings", save_settings_command},
    {"third_party_notices", third_party_notices_command},
}};

constexpr std::array<std::string_view, 4> async_commands{"pick", "destination", "import_movies", "process_movies"};

// Turns a body's value into JSON, keeping an error text as it is.
template <class T, class ToJson>
Result<nlohmann::json> as_json(Result<T> outcome, ToJson to_json) {
    if (!outcome) return error(outcome.error());
    return to_json(std::move(outcome).value());
}

// Runs the body on the blocking pool and answers the call from the task, exactly once.
template <class Body>
asio::awaitable<void> answer_with(CommandCall& call, Body& body) {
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
    if (!outcome) {
        call.responder.reject(failure);
    } else if (!*outcome) {
        call.responder.reject(outcome->error());
    } else {
        call.responder.reply(outcome->value());
    }
}

#define TAVREL_TAKE(variable, expression)                 \
    auto variable = (expression);                         \
    if (!variable) {                                      \
        call.responder.reject(variable.error());          \
        co_return;                                        \
    }

asio::awaitable<void> run_command_task(CommandCall call) {
    if (call.name == "pick") {
        TAVREL_TAKE(kind, page_input<std::string>(call, "kind"));
        auto body = [app = call.app, kind = std::move(kind).value()]() mutable {
            return as_json(pick_worker(std::move(app), std::move(kind)),
                           [](std::vector<std::string> paths) { return nlohmann::json(std::move(paths)); });
        };
        co_await answer_with(call, body);
    } else if (call.name == "destination") {
        auto body = [app = call.app]() mutable {
            return as_json(destination_worker(std::move(app)), [](std::optional<std::string> folder) {
                return folder ? nlohmann::json(std::move(*folder)) : nlohmann::json(nullptr);
            });
        };
        co_await answer_with(call, body);
    } else if (call.name == "import_movies") {
        TAVREL_TAKE(backend, state_input(call));
        TAVREL_TAKE(paths, page_input<std::vector<std::string>>(call, "paths"));
        TAVREL_TAKE(recursive, page_input<bool>(call, "recursive"));
        auto body = [backend = std::move(backend).value(), paths = std::move(paths).value(),
                     recursive = recursive.value()]() mutable {
            return import_worker(std::move(backend), std::move(paths), recursive);
        };
        co_await answer_with(call, body);
    } else if (call.name == "process_movies") {
        TAVREL_TAKE(backend, state_input(call));
        TAVREL_TAKE(ids, page_input<std::vector<std::string>>(call, "ids"));
        TAVREL_TAKE(options, page_input<nlohmann::json>(call, "options"));
        TAVREL_TAKE(timecodes, page_input<TimecodeMap>(call, "timecodes"));
        auto body = [app = call.app, backend = std::move(backend).value(), ids = std::move(ids).value(),
                     options = std::move(options).value(), timecodes = std::move(timecodes).value()]() mutable {
            return batch_worker(std::move(app), std::move(backend), std::move(ids), std::move(options),
                                std::move(timecodes));
        };
        co_await answer_with(call, body);
    }
}

#undef TAVREL_TAKE

}  // namespace

bool handle_invoke(const std::string& name, nlohmann::json args, Responder responder, std::shared_ptr<AppHandle> app) {
    for (const SyncEntry& entry : sync_commands) {
        if (entry.name == name) {
            CommandCall call{name, std::move(args), std::move(responder), std::move(app)};
            entry.run(call);
            return true;
        }
    }
    for (const std::string_view async_name : async_commands) {
        if (async_name == name) {
            CommandCall call{name, std::move(args), std::move(responder), std::move(app)};
            asio::co_spawn(AsyncRuntime::instance().workers(), run_command_task(std::move(call)), asio::detached);
            return true;
        }
    }
    return false;
}

std::string command_not_found_text(const std::string& name) { return "Command " + name + " not found"; }

}  // namespace tavrel::desktop
