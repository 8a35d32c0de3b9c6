#pragma once
// The one entry of the page's commands.
#include "app/responder.hpp"

#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace tavrel::desktop {

class AppHandle;

// Runs a synchronous command at once or hands an asynchronous one to the async runtime.
// Returns whether the name is a command of the program; when not, nothing was answered and the
// shell rejects the call with command_not_found_text(name).
bool handle_invoke(const std::string& name, nlohmann::json args, Responder responder, std::shared_ptr<AppHandle> app);

std::string command_not_found_text(const std::string& name);

}  // namespace tavrel::desktop
