/*
 * Runs a dialog through the given facility and turns what was chosen into path text. A dismissed
 * dialog is a success without a choice, while an item that item_path cannot resolve is an error
 * carrying the facility's text.
 */
#include "core/dialogs.hpp"

#include "common/utf8.hpp"

namespace tavrel::desktop {

// Chosen paths become text as the dialog returned them, not canonical; bytes that are not UTF-8
// become U+FFFD, as unpaired surrogates do on Windows.

Result<std::vector<std::string>> pick_worker(DialogFacility& dialogs, std::string kind) {
    std::vector<DialogItem> chosen;
    if (kind == "folder") {
        std::optional<DialogItem> folder = dialogs.choose_folder(std::nullopt);
        if (folder) chosen.push_back(std::move(*folder));
    } else {
        const std::vector<DialogFilter> filters{{"Movies", {"mov", "mp4", "m4v"}}};
        std::optional<std::vector<DialogItem>> files = dialogs.open_files(std::nullopt, filters);
        if (files) chosen = std::move(*files);
    }
    std::vector<std::string> paths;
    paths.reserve(chosen.size());
    for (const DialogItem& item : chosen) {
        // One item that fails here fails the whole pick; paths gathered before it are dropped.
        Result<std::filesystem::path> path = dialogs.item_path(item);
        if (!path) return error(path.error());
        paths.push_back(to_text_lossy(path.value().native()));
    }
    return paths;
}

Result<std::optional<std::string>> destination_worker(DialogFacility& dialogs) {
    std::optional<DialogItem> folder = dialogs.choose_folder(std::string("Choose output folder"));
    // Dismissal must return before item_path, which needs an item. The inner empty optional keeps
    // it apart from an error.
    if (!folder) return std::optional<std::string>();
    Result<std::filesystem::path> path = dialogs.item_path(*folder);
    if (!path) return error(path.error());
    return std::optional<std::string>(to_text_lossy(path.value().native()));
}

}  // namespace tavrel::desktop
