// Publication of a verified output: the exclusive copy in 1 MiB steps and the in-place
// rename pair, on their own.
#include "core/output_naming.hpp"
#include "core/publish.hpp"
#include "common/output_mark.hpp"
#include "common/same_file.hpp"
#include "common/unique_fd.hpp"
#include "file_system_kinds.hpp"
#include "platform/file_stamp.hpp"
#include "platform/ownership.hpp"
#include "test_shell.hpp"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace tavrel::desktop::test {
namespace {

namespace fs = std::filesystem;

std::string pattern_bytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t k = 0; k < size; ++k) bytes[k] = static_cast<char>((k * 131 + k / 4096) & 0xFF);
    return bytes;
}

const auto unchanged = [] { return success(); };

// The file at `path` as an import records it.
ImportedSource imported(const fs::path& path) {
    const platform::FileStamp stamp = platform::read_file_stamp(path).value();
    return {stamp.file, stamp.size, stamp.modified};
}

// The failure text of a step, empty on success.
std::string text_of(const Status& status) { return status ? std::string() : status.error(); }

// The output as the batch holds it: open, and known as the file it was when opened.
class Held {
public:
    explicit Held(const fs::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        struct stat info {};
        if (fd_.is_open() && ::fstat(fd_.get(), &info) == 0) file_ = HeldOutputFile{path, file_id_of(info), fd_.get()};
        else file_ = HeldOutputFile{path, {}, -1};
    }
    operator const HeldOutputFile&() const { return file_; }

private:
    UniqueFd fd_;
    HeldOutputFile file_;
};

// The output lies on another file system than its final name (the test's outputs are not named
// as hidden outputs are): no rename can publish it, only a copy, whose own move then works.
int across_file_systems(NameStep step, const fs::path& from, const fs::path&) {
    return step == NameStep::rename_no_replace && !temporary_output_id(from.filename().string()) ? EXDEV : 0;
}

class PublishCopy : public testing::Test {
protected:
    TempDir folder;
    std::atomic<bool> cancel{false};
    PublishHooks fallback;  // forces the byte copy

    PublishCopy() { fallback.before_step = across_file_systems; }
};

TEST_F(PublishCopy, RenamesTheVerifiedOutputIntoPlace) {
    const std::string bytes = pattern_bytes(kCopyChunkBytes + 7);
    write_text(folder / ".tavrel-1.mov", bytes);
    struct stat before {};
    ASSERT_EQ(::stat((folder / ".tavrel-1.mov").c_str(), &before), 0);
    EXPECT_EQ(text_of(publish_copy(Held(folder / ".tavrel-1.mov"), folder / "out.mov", cancel, unchanged)), "");
    struct stat after {};
    ASSERT_EQ(::stat((folder / "out.mov").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);  // the same file, not a copy of it
    EXPECT_EQ(read_text(folder / "out.mov"), bytes);
    EXPECT_EQ(folder_names(folder.path()), std::vector<std::string>{"out.mov"});
}

TEST_F(PublishCopy, FallbackCopiesEveryByteAcrossChunkBoundaries) {
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, kCopyChunkBytes, kCopyChunkBytes * 2 + 7}) {
        const std::string bytes = pattern_bytes(size);
        const fs::path temporary = folder / ("t" + std::to_string(size));
        const fs::path final_path = folder / ("f" + std::to_string(size));
        write_text(temporary, bytes);
        EXPECT_EQ(text_of(publish_copy(Held(temporary), final_path, cancel, unchanged, fallback)), "");
        EXPECT_EQ(read_text(final_path), bytes) << size;
        EXPECT_EQ(read_text(temporary), bytes);
    }
    for (const std::string& name : folder_names(folder.path())) EXPECT_NE(name.rfind(".tavrel-", 0), 0u) << name;
}

// The names in the folder that a hidden output has.
std::vector<std::string> hidden_names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const std::string& name : folder_names(folder))
        if (temporary_output_id(name)) names.push_back(name);
    return names;
}

// Half-way nothing is at the final name, neither a partial movie nor an empty reservation that
// a crash would leave behind to refuse the next batch: the bytes grow under a hidden name, held
// by its owner while it is written.
TEST_F(PublishCopy, FallbackLeavesNothingAtTheFinalNameUntilTheCopyIsComplete) {
    write_text(folder / "t.mov", pattern_bytes(kCopyChunkBytes * 3));
    int final_names_seen = 0;
    std::vector<std::uintmax_t> copy_sizes;
    std::vector<bool> copies_held;
    std::vector<bool> copies_marked;
    fallback.after_copy_step = [&](std::uint64_t) {
        final_names_seen += fs::exists(fs::symlink_status(folder / "out.mov"));
        for (const std::string& name : hidden_names(folder.path())) {
            copy_sizes.push_back(fs::file_size(folder / name));
            const UniqueFd copy(::open((folder / name).c_str(), O_RDONLY | O_CLOEXEC));
            copies_held.push_back(!platform::lock_if_unheld(copy.get()));
            copies_marked.push_back(read_output_mark(copy.get()).has_value());
        }
    };
    EXPECT_EQ(text_of(publish_copy(Held(folder / "t.mov"), folder / "out.mov", cancel, unchanged, fallback)), "");
    EXPECT_EQ(final_names_seen, 0);
    EXPECT_EQ(copy_sizes, (std::vector<std::uintmax_t>{kCopyChunkBytes, kCopyChunkBytes * 2, kCopyChunkBytes * 3}));
    EXPECT_EQ(copies_held, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(fs::file_size(folder / "out.mov"), kCopyChunkBytes * 3);
    EXPECT_EQ(folder_names(folder.path()), (std::vector<std::string>{"out.mov", "t.mov"}));
    // Marked as this program's while it is written, and no longer once published.
    const UniqueFd published(::open((folder / "out.mov").c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_FALSE(read_output_mark(published.get()));
    if (!tavrel::test::folder_keeps_user_attributes(folder.path())) GTEST_SKIP() << "no user extended attributes here";
    EXPECT_EQ(copies_marked, (std::vector<bool>{true, true, true}));
}

// A file that another program puts at the final name while the copy runs is refused right
// before the rename, and left as it is.
TEST_F(PublishCopy, FallbackRefusesAFileThatTakesTheFinalNameDuringTheCopy) {
    write_text(folder / "t.mov", pattern_bytes(kCopyChunkBytes * 3));
    fallback.after_copy_step = [&](std::uint64_t copied) {
        if (copied == kCopyChunkBytes * 2) write_text(folder / "out.mov", "theirs");
    };
    EXPECT_EQ(text_of(publish_copy(Held(folder / "t.mov"), folder / "out.mov", cancel, unchanged, fallback)),
              "File exists (os error 17)");
    EXPECT_TRUE(read_text(folder / "out.mov") == "theirs");  // not printed whole when it fails
    EXPECT_EQ(folder_names(folder.path()), (std::vector<std::string>{"out.mov", "t.mov"}));
}

// The same at the last instant: a file that another program saves at the final name right before
// the copy is renamed there is kept, and the copy is not published.
TEST_F(PublishCopy, FallbackRefusesAFileSavedAtTheFinalNameRightBeforeTheRename) {
    write_text(folder / "t.mov", pattern_bytes(kCopyChunkBytes));
    int moves = 0;
    fallback.before_step = [&](NameStep step, const fs::path& from, const fs::path& to) {
        if (step != NameStep::rename_no_replace) return 0;
        if (++moves == 2) write_text(folder / "out.mov", "theirs");  // right before the copy's move
        return across_file_systems(step, from, to);
    };
    EXPECT_EQ(text_of(publish_copy(Held(folder / "t.mov"), folder / "out.mov", cancel, unchanged, fallback)),
              "File exists (os error 17)");
    EXPECT_EQ(moves, 2);
    EXPECT_TRUE(read_text(folder / "out.mov") == "theirs");
    EXPECT_EQ(folder_names(folder.path()), (std::vector<std::string>{"out.mov", "t.mov"}));
}

TEST_F(PublishCopy, CopiesBetweenFileSystemsThroughTheBuffer) {
    if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
    char pattern[] = "/dev/shm/tavrel-publish-XXXXXX";
    const int fd = ::mkstemp(pattern);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const std::string bytes = pattern_bytes(kCopyChunkBytes + 12345);
    write_text(pattern, bytes);
    const std::string failure = text_of(publish_copy(Held(pattern), folder / "out.mov", cancel, unchanged));
    ::unlink(pattern);
    EXPECT_EQ(failure, "");
    EXPECT_EQ(read_text(folder / "out.mov"), bytes);
}

TEST_F(PublishCopy, NeverWritesOverAnExistingFile) {
    for (const PublishHooks& hooks : {PublishHooks{}, fallback}) {
        write_text(folder / "t.mov", "new");
        write_text(folder / "out.mov", "existing");
        fs::remove(folder / "dangling.mov");
        fs::create_symlink(folder / "elsewhere.mov", folder / "dangling.mov");
        EXPECT_EQ(text_of(publish_copy(Held(folder / "t.mov"), folder / "out.mov", cancel, unchanged, hooks)),
                  "File exists (os error 17)");
        EXPECT_EQ(read_text(folder / "out.mov"), "existing");
        // A link is an existing name too, even when it leads nowhere.
        EXPECT_EQ(text_of(publish_copy(Held(folder / "t.mov"), folder / "dangling.mov", cancel, unchanged, hooks)),
                  "File exists (os error 17)");
        EXPECT_FALSE(fs::exists(folder / "elsewhere.mov"));
        EXPECT_EQ(read_text(folder / "t.mov"), "new");
    }
}

TEST_F(PublishCopy, AnyFailureLeavesNoFinalFile) {
    for (const PublishHooks& hooks : {PublishHooks{}, fallback}) {
        write_text(folder / "t.mov", pattern_bytes(kCopyChunkBytes * 3));
        EXPECT_EQ(text_of(publish_copy(Held(folder / "t.mov"), folder / "changed.mov", cancel,
                                       [] { return Status(error("Source changed since import.")); }, hooks)),
                  "Source changed since import.");
        EXPECT_FALSE(fs::exists(folder / "changed.mov"));

        EXPECT_EQ(folder_names(folder.path()), std::vector<std::string>{"t.mov"});
    }
    // The output gone from its hidden name by the time it is published.
    EXPECT_EQ(text_of(publish_copy(Held(folder / "missing.mov"), folder / "nothing.mov", cancel, unchanged)),
              "No such file or directory (os error 2)");
    EXPECT_FALSE(fs::exists(folder / "nothing.mov"));
}

// Another file put at the output's hidden name after the output was verified is never published
// in its place, on any file system.
TEST_F(PublishCopy, NeverPublishesAnotherFileAtTheOutputsHiddenName) {
    for (const FileSystemKind& kind : kFileSystemKinds) {
        write_text(folder / ".tavrel-1.mov", "written");
        const Held output(folder / ".tavrel-1.mov");
        fs::remove(folder / ".tavrel-1.mov");
        write_text(folder / ".tavrel-1.mov", "someone else's");
        PublishHooks hooks;
        hooks.before_step = as_file_system(kind);
        EXPECT_EQ(text_of(publish_copy(output, folder / "out.mov", cancel, unchanged, hooks)),
                  "Source changed since import. Import it again. No output was published.")
            << kind.name;
        EXPECT_EQ(folder_names(folder.path()), std::vector<std::string>{".tavrel-1.mov"}) << kind.name;
        fs::remove(folder / ".tavrel-1.mov");
    }
}

// Where renames work but neither refuses a taken name nor links do, the output is still
// published by a rename (into a reservation of the final name), not written a second time.
TEST_F(PublishCopy, RenamesOnlyFileSystemPublishesByARenameNotACopy) {
    write_text(folder / ".tavrel-1.mov", "written");
    struct stat before {};
    ASSERT_EQ(::stat((folder / ".tavrel-1.mov").c_str(), &before), 0);
    PublishHooks hooks;
    hooks.before_step = as_file_system(kFileSystemKinds[4]);
    hooks.after_copy_step = [](std::uint64_t) { ADD_FAILURE() << "copied"; };
    EXPECT_EQ(text_of(publish_copy(Held(folder / ".tavrel-1.mov"), folder / "out.mov", cancel, unchanged, hooks)), "");
    struct stat after {};
    ASSERT_EQ(::stat((folder / "out.mov").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(folder_names(folder.path()), std::vector<std::string>{"out.mov"});
}

TEST_F(PublishCopy, CancelBeforePublishingLeavesNoFinalFile) {
    write_text(folder / "t.mov", "small");
    cancel = true;
    EXPECT_EQ(text_of(publish_copy(Held(folder / "t.mov"), folder / "out.mov", cancel, unchanged)), "Cancelled.");
    EXPECT_EQ(folder_names(folder.path()), std::vector<std::string>{"t.mov"});
}

TEST_F(PublishCopy, CancelDuringOrAfterTheFallbackCopyLeavesNoFinalFile) {
    write_text(folder / "t.mov", pattern_bytes(kCopyChunkBytes * 3));
    for (const int cancel_at : {2, 3}) {  // 3: after the last step, before the rename
        cancel = false;
        int steps = 0;
        fallback.after_copy_step = [&](std::uint64_t) {
            if (++steps == cancel_at) cancel = true;
        };
        EXPECT_EQ(text_of(publish_copy(Held(folder / "t.mov"), folder / "cancelled.mov", cancel, unchanged, fallback)),
                  "Cancelled.");
        EXPECT_EQ(steps, cancel_at);
        EXPECT_EQ(folder_names(folder.path()), std::vector<std::string>{"t.mov"});
    }
}

TEST(RenameNoReplace, RefusesAnExistingTarget) {
    TempDir folder;
    write_text(folder / "a", "a");
    write_text(folder / "b", "b");
    EXPECT_EQ(text_of(rename_no_replace(folder / "a", folder / "b")), "File exists (os error 17)");
    EXPECT_EQ(read_text(folder / "a"), "a");
    EXPECT_EQ(read_text(folder / "b"), "b");
    EXPECT_EQ(text_of(rename_no_replace(folder / "a", folder / "c")), "");
    EXPECT_FALSE(fs::exists(folder / "a"));
    EXPECT_EQ(read_text(folder / "c"), "a");
}

class PublishReplaceOn : public testing::TestWithParam<FileSystemKind> {
protected:
    TempDir folder;
    PublishHooks hooks;
    ImportedSource source;
    ReplaceNames names{folder / "clip.mov", folder / "clip.mov.backup", folder / "clip.mov.parked"};

    PublishReplaceOn() {
        write_text(folder / "clip.mov", "original");
        write_text(folder / ".tavrel-1.mov", "written");
        source = imported(folder / "clip.mov");
        hooks.before_step = as_file_system(GetParam());
    }

    Status publish() { return publish_replace(names, source, Held(folder / ".tavrel-1.mov"), hooks); }

    // What a name holds right now.
    std::string held_at(const std::string& name) const {
        return fs::exists(fs::symlink_status(folder / name)) ? read_text(folder / name) : "nothing";
    }
};

// The output takes the source's name and the source its backup name. Wherever the file system
// allows, the source's name holds the source up to the instant it holds the output; the backup
// name never holds anything but the source, and the source never lies under a hidden name alone.
TEST_P(PublishReplaceOn, PutsTheOutputAtTheSourceAndKeepsTheSourceAsBackup) {
    std::vector<std::string> at_source_name;
    std::vector<std::string> at_backup_name;
    std::vector<std::string> hidden_sources;
    hooks.before_step = as_file_system(GetParam(), [&](NameStep, const fs::path&, const fs::path&) {
        at_source_name.push_back(held_at("clip.mov"));
        at_backup_name.push_back(held_at("clip.mov.backup"));
        if (held_at("clip.mov.backup") == "original") return;
        for (const std::string& name : folder_names(folder.path()))
            if (temporary_output_id(name) && read_text(folder / name) == "original") hidden_sources.push_back(name);
    });
    EXPECT_EQ(text_of(publish()), "");
    EXPECT_EQ(read_text(folder / "clip.mov"), "written");
    EXPECT_EQ(read_text(folder / "clip.mov.backup"), "original");
    // Where the output took the name by a link, its hidden name is left for the batch to remove.
    for (const std::string& name : folder_names(folder.path()))
        EXPECT_TRUE(name == "clip.mov" || name == "clip.mov.backup" || name == ".tavrel-1.mov") << name;
    const bool name_kept = GetParam().exchange;
    if (name_kept) {
        for (const std::string& held : at_source_name) EXPECT_NE(held, "nothing");
    }
    for (const std::string& held : at_backup_name) EXPECT_TRUE(held == "original" || held == "nothing") << held;
    EXPECT_TRUE(hidden_sources.empty()) << hidden_sources.front();
}

// The step that would put the output at the source's name fails (someone took the output away):
// the source stays alone at its own name.
TEST_P(PublishReplaceOn, OutputGoneLeavesTheSourceAloneAtItsName) {
    hooks.before_step = as_file_system(GetParam(), [&](NameStep step, const fs::path& from, const fs::path&) {
        if (from == folder / ".tavrel-1.mov" && step != NameStep::unlink) fs::remove(folder / ".tavrel-1.mov");
    });
    EXPECT_EQ(text_of(publish()), "No such file or directory (os error 2)");
    EXPECT_EQ(read_text(folder / "clip.mov"), "original");
    EXPECT_EQ(folder_names(folder.path()), std::vector<std::string>{"clip.mov"});
}

// The source cannot take its backup name after the swap: the names are swapped back, the source
// is alone at its name again and the unpublished output is gone from the parking name.
TEST(PublishReplace, FailedMoveToTheBackupNameAfterASwapPutsEverythingBack) {
    TempDir folder;
    write_text(folder / "clip.mov", "original");
    write_text(folder / ".tavrel-1.mov", "written");
    const ImportedSource source = imported(folder / "clip.mov");
    const ReplaceNames names{folder / "clip.mov", folder / "clip.mov.backup", folder / "clip.mov.parked"};
    PublishHooks hooks;
    const FileSystemKind swaps_without_links{"SwapsWithoutLinks", false, true, true};
    const auto as_swaps_without_links = as_file_system(swaps_without_links);
    hooks.before_step = [&](NameStep step, const fs::path& from, const fs::path& to) {
        if (step == NameStep::rename_no_replace && to == names.backup) return EIO;
        return as_swaps_without_links(step, from, to);
    };
    EXPECT_EQ(text_of(publish_replace(names, source, Held(folder / ".tavrel-1.mov"), hooks)),
              "Input/output error (os error 5)");
    EXPECT_EQ(read_text(folder / "clip.mov"), "original");
    EXPECT_EQ(folder_names(folder.path()), std::vector<std::string>{"clip.mov"});
}

// Another file put at the output's hidden name after the output was verified (the output moved
// away) never takes the source's name: either the verified output does, or nothing does.
TEST_P(PublishReplaceOn, NeverPublishesAnotherFileAtTheOutputsHiddenName) {
    const Held output(folder / ".tavrel-1.mov");
    fs::rename(folder / ".tavrel-1.mov", folder / "moved away");
    write_text(folder / ".tavrel-1.mov", "someone else's");
    const std::string failure = text_of(publish_replace(names, source, output, hooks));
    EXPECT_EQ(read_text(folder / ".tavrel-1.mov"), "someone else's");
    if (failure.empty()) {
        EXPECT_EQ(read_text(folder / "clip.mov"), "written");
        EXPECT_EQ(read_text(folder / "clip.mov.backup"), "original");
    } else {
        EXPECT_EQ(failure, "Source changed since import. Import it again. No output was published.");
        EXPECT_EQ(read_text(folder / "clip.mov"), "original");
        EXPECT_EQ(folder_names(folder.path()), (std::vector<std::string>{".tavrel-1.mov", "clip.mov", "moved away"}));
    }
}

// Another program puts a file at the parking name right before a step: a failure says where the
// original is safe only at a name that holds it.
TEST_P(PublishReplaceOn, NamesWhereTheOriginalIsOnlyWhereItIs) {
    std::size_t steps = 0;
    hooks.before_step = as_file_system(GetParam(), [&](NameStep, const fs::path&, const fs::path&) { ++steps; });
    ASSERT_EQ(text_of(publish()), "");
    for (std::size_t at_step = 0; at_step < steps; ++at_step) {
        SCOPED_TRACE("a file put at the parking name before step " + std::to_string(at_step + 1));
        const fs::path at = folder / std::to_string(at_step);
        fs::create_directory(at);
        write_text(at / "clip.mov", "original");
        write_text(at / ".tavrel-1.mov", "written");
        const ReplaceNames beside{at / "clip.mov", at / "clip.mov.backup", at / "clip.mov.parked"};
        std::size_t step = 0;
        PublishHooks foreign;
        foreign.before_step = as_file_system(GetParam(), [&](NameStep, const fs::path&, const fs::path&) {
            if (step++ == at_step) save_as_editors_do(beside.parked, "someone else's");
        });
        const std::string failure =
            text_of(publish_replace(beside, imported(at / "clip.mov"), Held(at / ".tavrel-1.mov"), foreign));
        const std::string safe_at = "Original is safe at ";
        if (const std::size_t named = failure.find(safe_at); named != std::string::npos) {
            EXPECT_EQ(read_text(failure.substr(named + safe_at.size())), "original") << failure;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FileSystems, PublishReplaceOn, testing::ValuesIn(kFileSystemKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// The source's name no longer holds the imported file (a version saved there since): nothing is
// moved, linked or published.
TEST(PublishReplace, RefusesASourceThatIsNoLongerTheImportedFile) {
    TempDir folder;
    write_text(folder / "clip.mov", "original");
    write_text(folder / ".tavrel-1.mov", "written");
    const ImportedSource original = imported(folder / "clip.mov");
    save_as_editors_do(folder / "clip.mov", "saved");
    const ReplaceNames names{folder / "clip.mov", folder / "clip.mov.backup", folder / "clip.mov.parked"};
    EXPECT_EQ(text_of(publish_replace(names, original, Held(folder / ".tavrel-1.mov"))),
              "Source changed since import. Import it again. No output was published.");
    EXPECT_EQ(read_text(folder / "clip.mov"), "saved");
    EXPECT_EQ(folder_names(folder.path()), (std::vector<std::string>{".tavrel-1.mov", "clip.mov"}));
}

TEST(PublishReplace, ExistingBackupNameChangesNothing) {
    TempDir folder;
    write_text(folder / "clip.mov", "original");
    write_text(folder / ".tavrel-1.mov", "written");
    write_text(folder / "taken", "taken");
    const ImportedSource source = imported(folder / "clip.mov");
    const ReplaceNames names{folder / "clip.mov", folder / "taken", folder / "clip.mov.parked"};
    EXPECT_EQ(text_of(publish_replace(names, source, Held(folder / ".tavrel-1.mov"))), "File exists (os error 17)");
    EXPECT_EQ(read_text(folder / "clip.mov"), "original");
    EXPECT_EQ(read_text(folder / "taken"), "taken");
}

TEST(PublishReplace, TheNewFileKeepsTheSourcesModeAndExtendedAttributes) {
    TempDir folder;
    write_text(folder / "clip.mov", "original");
    write_text(folder / ".tavrel-1.mov", "written");
    ASSERT_EQ(::chmod((folder / "clip.mov").c_str(), 0600), 0);
    const std::string value = "camera A";
    const bool has_xattr =
        ::setxattr((folder / "clip.mov").c_str(), "user.tavrel.test", value.data(), value.size(), 0) == 0;
    const ImportedSource source = imported(folder / "clip.mov");
    const ReplaceNames names{folder / "clip.mov", folder / "clip.mov.backup", folder / "clip.mov.parked"};
    EXPECT_EQ(text_of(publish_replace(names, source, Held(folder / ".tavrel-1.mov"))), "");
    struct stat published {};
    ASSERT_EQ(::stat((folder / "clip.mov").c_str(), &published), 0);
    EXPECT_EQ(published.st_mode & 07777, 0600u);
    EXPECT_EQ(read_text(folder / "clip.mov"), "written");
    if (!has_xattr) GTEST_SKIP() << "no user extended attributes here";
    char copied[64] = {};
    const ssize_t size = ::getxattr((folder / "clip.mov").c_str(), "user.tavrel.test", copied, sizeof copied);
    EXPECT_EQ(std::string(copied, size > 0 ? static_cast<std::size_t>(size) : 0), value);
}

}  // namespace
}  // namespace tavrel::desktop::test
