#pragma once
// The bodies of the commands pick and destination: native file and folder dialogs.
#include "common/result.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrel::desktop {

class AppHandle;

// "folder" (exactly) opens the folder dialog, anything else the movie file dialog. A dismissed
// dialog gives the empty list.
Result<std::vector<std::string>> pick_worker(std::shared_ptr<AppHandle> app, std::string kind);

// The chosen output folder, or nothing when the dialog was dismissed.
Result<std::optional<std::string>> destination_worker(std::shared_ptr<AppHandle> app);

}  // namespace tavrel::desktop
