#pragma once
// Native file and folder dialogs as the core needs them (the shell provides them), and the
// bodies of the commands pick and destination.
#include "common/result.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tavrel::desktop {

struct DialogFilter {
    std::string name;
    std::vector<std::string> extensions;  // without dots or wildcards
};

// A chosen item as the dialog returns it: a local path, or something else (a URI).
struct DialogItem {
    std::optional<std::filesystem::path> path;
    std::string uri;
};

// Native dialogs; every call blocks the calling thread until the dialog is closed.
// No value means the user dismissed the dialog.
class DialogFacility {
public:
    virtual ~DialogFacility() = default;
    virtual std::optional<std::vector<DialogItem>> open_files(const std::optional<std::string>& title,
                                                              const std::vector<DialogFilter>& filters) = 0;
    virtual std::optional<DialogItem> choose_folder(const std::optional<std::string>& title) = 0;
    // Fails with the facility's own text for an item that is not a local path.
    virtual Result<std::filesystem::path> item_path(const DialogItem& item) = 0;
};

// "folder" (exactly) opens the folder dialog, anything else the movie file dialog. A dismissed
// dialog gives the empty list.
Result<std::vector<std::string>> pick_worker(DialogFacility& dialogs, std::string kind);

// The chosen output folder, or nothing when the dialog was dismissed.
Result<std::optional<std::string>> destination_worker(DialogFacility& dialogs);

}  // namespace tavrel::desktop
