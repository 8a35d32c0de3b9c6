/*
 * Lets a worker thread ask the user for files or a folder. The request is handed to the main
 * thread, which builds and shows the dialog, while the worker blocks on a future; the response
 * handler fulfils the promise and so wakes it. Calling this on the main thread would deadlock, as
 * the response needs that thread's loop. No value means the dialog was not accepted.
 */
#include "shell/file_dialogs.hpp"

#include "shell/main_thread.hpp"

#include <cctype>
#include <future>
#include <memory>

namespace tavrel::desktop::shell {

namespace {

using Answer = std::optional<std::vector<DialogItem>>;

// An item without a local path keeps its URI and an unset path, which item_path later refuses. The
// list and its file references belong to the caller, so both are released.
std::vector<DialogItem> chosen_items(GtkFileChooser* chooser) {
    std::vector<DialogItem> items;
    GSList* files = gtk_file_chooser_get_files(chooser);
    for (GSList* file = files; file; file = file->next) {
        DialogItem item;
        gchar* uri = g_file_get_uri(G_FILE(file->data));
        item.uri = uri ? uri : "";
        g_free(uri);
        if (gchar* path = g_file_get_path(G_FILE(file->data))) {
            item.path = std::filesystem::path(path);
            g_free(path);
        }
        items.push_back(std::move(item));
    }
    g_slist_free_full(files, g_object_unref);
    return items;
}

// The promise is shared with the waiting worker, which may go on before this handler returns.
using SharedAnswer = std::shared_ptr<std::promise<Answer>>;

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    // Takes over the heap copy made in run and frees it on return, so the handler can serve just
    // one response.
    std::unique_ptr<SharedAnswer> answer(static_cast<SharedAnswer*>(data));
    (*answer)->set_value(response == GTK_RESPONSE_ACCEPT ? Answer(chosen_items(GTK_FILE_CHOOSER(dialog)))
                                                         : Answer(std::nullopt));
    // Drops the reference from creation, only after the chosen files have been read from the
    // dialog.
    g_object_unref(dialog);
}

}  // namespace

// "mp4" becomes "*.[mM][pP]4": letters turn into a two-case set, other characters are copied as
// they are.
std::string any_case_pattern(const std::string& extension) {
    std::string pattern = "*.";
    for (const char c : extension) {
        // isalpha is undefined for negative values, which a plain char can hold for non-ASCII
        // bytes.
        const unsigned char letter = static_cast<unsigned char>(c);
        if (std::isalpha(letter)) {
            pattern += '[';
            pattern += static_cast<char>(std::tolower(letter));
            pattern += static_cast<char>(std::toupper(letter));
            pattern += ']';
        } else {
            pattern += c;
        }
    }
    return pattern;
}

Answer FileDialogs::run(Request request) {
    auto answer = std::make_shared<std::promise<Answer>>();
    std::future<Answer> answered = answer->get_future();
    // The request can be captured by reference because run stays blocked until the response, which
    // comes after the dialog is set up. The promise is captured by value to share its ownership.
    on_main_thread([this, &request, answer] {
        const std::string title = request.title.value_or(request.default_title);
        GtkFileChooserNative* dialog =
            gtk_file_chooser_native_new(title.c_str(), parent_, request.action, nullptr, nullptr);
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
        gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), request.multiple);
        for (const DialogFilter& wanted : request.filters) {
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, wanted.name.c_str());
            for (const std::string& extension : wanted.extensions) {
                gtk_file_filter_add_pattern(filter, any_case_pattern(extension).c_str());
            }
            // The chooser takes over the new filter's floating reference, so it is not released
            // here.
            gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
        }
        // The handler gets its own shared pointer on the heap, as a signal carries only a plain
        // pointer.
        g_signal_connect(dialog, "response", G_CALLBACK(on_response), new SharedAnswer(answer));
        // Returns at once; the answer comes later through the main loop.
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    });
    return answered.get();
}

std::optional<std::vector<DialogItem>> FileDialogs::open_files(const std::optional<std::string>& title,
                                                               const std::vector<DialogFilter>& filters) {
    return run(Request{GTK_FILE_CHOOSER_ACTION_OPEN, "Open Files", title, filters, true});
}

std::optional<DialogItem> FileDialogs::choose_folder(const std::optional<std::string>& title) {
    Answer chosen = run(Request{GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "Choose Folder", title, {}, false});
    // An accepted but empty choice counts as none, since front() needs an element.
    if (!chosen || chosen->empty()) return std::nullopt;
    return std::move(chosen->front());
}

Result<std::filesystem::path> FileDialogs::item_path(const DialogItem& item) {
    if (!item.path) return error("Not a local file: " + item.uri);
    return *item.path;
}

}  // namespace tavrel::desktop::shell
