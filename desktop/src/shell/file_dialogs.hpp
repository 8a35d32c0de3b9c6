#pragma once
// The native open-file and choose-folder dialogs. A worker thread asks; the dialog runs on the
// main thread and the worker waits for its answer.
#include "app/app_handle.hpp"

#include <gtk/gtk.h>

namespace tavrel::desktop::shell {

class FileDialogs : public DialogFacility {
public:
    // Dialogs are shown over this window (may be null until the window exists).
    void set_parent(GtkWindow* parent) { parent_ = parent; }

    std::optional<std::vector<DialogItem>> open_files(const std::optional<std::string>& title,
                                                      const std::vector<DialogFilter>& filters) override;
    std::optional<DialogItem> choose_folder(const std::optional<std::string>& title) override;
    Result<std::filesystem::path> item_path(const DialogItem& item) override;

private:
    struct Request {
        GtkFileChooserAction action;
        const char* default_title;
        std::optional<std::string> title;
        std::vector<DialogFilter> filters;
        bool multiple;
    };
    // Blocks the calling (non-main) thread until the user closes the dialog.
    std::optional<std::vector<DialogItem>> run(Request request);

    GtkWindow* parent_ = nullptr;
};

// "*.mov" matching any letter case, as the dialog's filters compare patterns case-sensitively.
std::string any_case_pattern(const std::string& extension);

}  // namespace tavrel::desktop::shell
