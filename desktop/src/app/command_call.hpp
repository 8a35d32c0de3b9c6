#pragma once
// One command call of the page and how its inputs are taken, with the shell's error texts.
#include "common/result.hpp"
#include "app/app_handle.hpp"
#include "app/responder.hpp"

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace tavrel::desktop {

class Backend;

struct CommandCall {
    std::string name;
    nlohmann::json args;
    Responder responder;
    std::shared_ptr<AppHandle> app;
};

std::string invalid_args_text(const std::string& key, const std::string& command, const std::string& reason);

// The managed Backend, or the shell's missing-state text naming the parameter "state".
Result<std::shared_ptr<Backend>> state_input(const CommandCall& call);

// A page argument of type T, or the shell's argument error.
template <class T>
Result<T> page_input(const CommandCall& call, const std::string& key) {
    const auto found = call.args.is_object() ? call.args.find(key) : call.args.end();
    if (!call.args.is_object() || found == call.args.end()) {
        return error(invalid_args_text(key, call.name, "command " + call.name + " missing required key " + key));
    }
    try {
        return found->template get<T>();
    } catch (const nlohmann::json::exception& failure) {
        return error(invalid_args_text(key, call.name, failure.what()));
    }
}

// The synchronous commands; each answers before it returns.
void cancel_command(CommandCall& call);
void reveal_command(CommandCall& call);
void load_settings_command(CommandCall& call);
void save_settings_command(CommandCall& call);
void third_party_notices_command(CommandCall& call);

// The argument vector that asks the desktop's file manager to show this file selected.
std::vector<std::string> show_item_command(const std::filesystem::path& absolute_file);

}  // namespace tavrel::desktop
