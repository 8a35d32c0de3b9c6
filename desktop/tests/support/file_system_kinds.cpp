/*
 * Makes a step hook that answers with an errno value for what a kind of file system lacks and with
 * 0 for the rest, next to a step's name and a save by rename.
 */
#include "file_system_kinds.hpp"

#include "test_shell.hpp"

#include <cerrno>

namespace tavrel::desktop::test {

namespace {

// The errno a file system of `kind` gives for `step`; 0 where it has it.
int lacking(const FileSystemKind& kind, NameStep step) {
    // Plain rename, reserve and unlink are never refused; with LinksOnly, link gives 0 and
    // exchange gives EINVAL.
    if (step == NameStep::link && !kind.links) return EPERM;
    if (step == NameStep::exchange && !kind.exchange) return EINVAL;
    if (step == NameStep::rename_no_replace && !kind.no_replace) return EINVAL;
    return 0;
}

}  // namespace

std::string step_name(NameStep step) {
    switch (step) {
        case NameStep::link: return "link";
        case NameStep::rename_no_replace: return "rename_no_replace";
        case NameStep::rename: return "rename";
        case NameStep::exchange: return "exchange";
        case NameStep::reserve: return "reserve";
        case NameStep::unlink: return "unlink";
    }
    return "?";
}

std::function<int(NameStep, const std::filesystem::path&, const std::filesystem::path&)> as_file_system(
    FileSystemKind kind, StepAction action) {
    return [kind, action](NameStep step, const std::filesystem::path& from, const std::filesystem::path& to) {
        if (const int refused = lacking(kind, step); refused != 0) return refused;
        // Calling an empty std::function throws, so the default action is skipped.
        if (action) action(step, from, to);
        return 0;
    };
}

void save_as_editors_do(const std::filesystem::path& path, const std::string& text) {
    const std::filesystem::path saving = path.string() + ".saving";
    write_text(saving, text);
    // The rename puts a new file under the name; whoever holds the old one open keeps the old
    // text.
    std::filesystem::rename(saving, path);
}

}  // namespace tavrel::desktop::test
