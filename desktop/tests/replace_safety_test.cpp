// A replace batch on each kind of file system that publication tells apart: another program saves
// a new version at the source's name (as editors save), or writes into the source it keeps open
// (as a recorder or an editor that saves in place does), right before each step of the
// publication, and a crash right before and right after each step leaves the file system as it is
// at that instant (a killed program runs nothing more), which is what is looked at there.
#include "core/output_naming.hpp"
#include "core/verify.hpp"
#include "file_system_kinds.hpp"
#include "movie_fixtures.hpp"
#include "test_shell.hpp"
#include "common/unique_fd.hpp"

#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace tavrel::desktop::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kSavedMeanwhile = "a version saved meanwhile";

// What each name of a folder holds.
using FolderState = std::map<std::string, std::string>;

FolderState state_of(const fs::path& folder) {
    FolderState state;
    for (const std::string& name : folder_names(folder)) state[name] = read_text(folder / name);
    return state;
}

bool is_backup_name(const std::string& name) { return name.find(".tavrel-backup-") != std::string::npos; }

// A name that the clearing of outputs left behind may ever consider.
bool clearing_considers(const std::string& name) { return temporary_output_id(name).has_value(); }

class ReplaceSafety : public testing::TestWithParam<FileSystemKind> {
protected:
    TempDir root;
    Core core{engine_path()};

    struct Movie {
        fs::path folder;
        fs::path source;
        std::string original;
        std::string id;
    };

    // A movie of its own folder, imported.
    Movie imported_movie(const std::string& folder_name) {
        Movie movie{root / folder_name, root / folder_name / "clip.mov", {}, {}};
        fs::create_directories(movie.folder);
        make_movie(movie.source);
        movie.original = read_text(movie.source);
        const Answer answer = core.import({movie.source});
        EXPECT_TRUE(answer.resolved && answer.value["files"].size() == 1) << answer.value.dump();
        movie.id = answer.value["files"][0]["id"];
        return movie;
    }

    json replace(const Movie& movie) {
        const Answer reply = core.process(json::array({movie.id}), json{{"copy", false}}, json{{movie.id, "01:02:03:04"}});
        EXPECT_TRUE(reply.resolved) << reply.error;
        return reply.value["results"][0];
    }
};

// The original is never only under a name that the clearing considers; a backup name only ever
// holds the original; the source's name holds the original, the new movie or, where the file
// system makes it empty for an instant, nothing (or the empty reservation of the name).
TEST_P(ReplaceSafety, ACrashAroundAnyStepLeavesTheOriginalSafe) {
    const Movie movie = imported_movie("crash");
    std::vector<std::pair<std::string, FolderState>> crashes;
    PublishHooks& hooks = core.backend->publish_hooks;
    hooks.before_step = as_file_system(GetParam(), [&](NameStep step, const fs::path&, const fs::path&) {
        crashes.emplace_back("before " + step_name(step), state_of(movie.folder));
    });
    hooks.after_step = [&](NameStep step, const fs::path&, const fs::path&, int) {
        crashes.emplace_back("after " + step_name(step), state_of(movie.folder));
    };
    const json result = replace(movie);
    ASSERT_EQ(result["state"], "done") << result.dump();
    const std::string written = read_text(movie.source);
    ASSERT_FALSE(crashes.empty());
    const bool name_can_be_empty = !GetParam().exchange;
    const bool name_can_be_reserved = !GetParam().exchange && !GetParam().links && !GetParam().no_replace;
    for (const auto& [instant, state] : crashes) {
        SCOPED_TRACE("a crash " + instant);
        bool original_safe = false;
        for (const auto& [name, held] : state) {
            if (held == movie.original && !clearing_considers(name)) original_safe = true;
            if (is_backup_name(name)) {
                EXPECT_EQ(held, movie.original) << name;
            }
        }
        EXPECT_TRUE(original_safe);
        const auto at_source = state.find("clip.mov");
        if (at_source == state.end()) {
            EXPECT_TRUE(name_can_be_empty);
        } else if (at_source->second.empty()) {
            EXPECT_TRUE(name_can_be_reserved);
        } else {
            EXPECT_TRUE(at_source->second == movie.original || at_source->second == written);
        }
    }
}

// Whatever step a version is saved before, it stays at the source's name and never under a backup
// name; a backup name only ever holds the original; the original is kept wherever it had another
// name by then, and a message that names where it is safe names it truly.
TEST_P(ReplaceSafety, AVersionSavedBeforeAnyStepIsKept) {
    int steps = 0;
    core.backend->publish_hooks.before_step =
        as_file_system(GetParam(), [&](NameStep, const fs::path&, const fs::path&) { ++steps; });
    ASSERT_EQ(replace(imported_movie("count"))["state"], "done");
    ASSERT_GT(steps, 0);

    for (int save_before = 1; save_before <= steps; ++save_before) {
        SCOPED_TRACE("saved before step " + std::to_string(save_before));
        const Movie movie = imported_movie("save-" + std::to_string(save_before));
        int step = 0;
        core.backend->publish_hooks.before_step =
            as_file_system(GetParam(), [&](NameStep, const fs::path&, const fs::path&) {
                if (++step == save_before) save_as_editors_do(movie.source, kSavedMeanwhile);
            });
        const json result = replace(movie);
        const FolderState state = state_of(movie.folder);
        EXPECT_EQ(read_text(movie.source), kSavedMeanwhile) << result.dump();
        bool original_kept = false;
        for (const auto& [name, held] : state) {
            if (is_backup_name(name)) {
                EXPECT_EQ(held, movie.original) << name;
            }
            if (held == movie.original) original_kept = true;
        }
        if (result["state"] == "done") {
            // Saved once the new movie had the name: the user's, over it.
            EXPECT_EQ(read_text(result["backup"].get<std::string>()), movie.original);
            continue;
        }
        const std::string message = result["error"];
        const std::string safe_at = "Original is safe at ";
        if (const std::size_t at = message.find(safe_at); at != std::string::npos) {
            EXPECT_EQ(read_text(message.substr(at + safe_at.size())), movie.original) << message;
        } else {
            EXPECT_EQ(message, kSourceChangedMessage);
        }
        // Only a save that replaced the original while the source's name was its only name loses it.
        if (!original_kept) {
            EXPECT_EQ(message, kSourceChangedMessage);
        }
        EXPECT_TRUE(temporary_outputs_below(movie.folder).empty());
    }
}

// A program that keeps the source open and writes into it.
struct OpenWriter {
    const char* name;
    int flags;
    off_t at;  // where it writes; ignored when appending
};

constexpr OpenWriter kOpenWriters[] = {
    {"appends", O_WRONLY | O_APPEND, 0},  // a recorder adding to a fragmented movie
    {"overwrites", O_WRONLY, 8},          // an editor that saves in place, the size unchanged
};

constexpr const char* kWritten = "written by another program";

std::string as_written_by(const OpenWriter& writer, std::string original) {
    if (writer.flags & O_APPEND) return original + kWritten;
    return original.replace(static_cast<std::size_t>(writer.at), std::strlen(kWritten), kWritten);
}

// Whether `step` gives the source's name to the new movie: the first step of a publication that
// puts a file at that name, a reservation of the name aside.
bool gives_source_name(NameStep step, const fs::path& to) {
    return step != NameStep::reserve && to.filename() == "clip.mov";
}

// The names in `folder` of the open file `fd`.
std::vector<std::string> names_of_open_file(const fs::path& folder, int fd) {
    struct stat info {};
    EXPECT_EQ(::fstat(fd, &info), 0);
    std::vector<std::string> names;
    for (const std::string& name : folder_names(folder)) {
        const std::optional<FileId> file = file_id_at(AT_FDCWD, (folder / name).c_str());
        if (file && *file == file_id_of(info)) names.push_back(name);
    }
    return names;
}

class WriteIntoOpenSource : public ReplaceSafety {
protected:
    // The steps of a replace batch left alone, and which of them gives the source's name away.
    std::size_t count_steps() {
        std::vector<std::pair<NameStep, fs::path>> steps;
        core.backend->publish_hooks.before_step = as_file_system(
            GetParam(), [&](NameStep step, const fs::path&, const fs::path& to) { steps.emplace_back(step, to); });
        EXPECT_EQ(replace(imported_movie("count"))["state"], "done");
        core.backend->publish_hooks = {};
        giving_ = 0;
        while (giving_ < steps.size() && !gives_source_name(steps[giving_].first, steps[giving_].second)) ++giving_;
        EXPECT_LT(giving_, steps.size());
        return steps.size();
    }

    // A replace batch during which `writer` writes into the open source right before (or after)
    // step `at_step`; the result, with the source still open in `open_source`. A crash around
    // any step, the undoing ones too, leaves the source with a name the clearing never considers.
    json replace_while_written(const Movie& movie, const OpenWriter& writer, bool after, std::size_t at_step,
                               UniqueFd& open_source) {
        open_source = UniqueFd(::open(movie.source.c_str(), writer.flags | O_CLOEXEC));
        EXPECT_TRUE(open_source.is_open());
        const auto write_now = [&] {
            EXPECT_EQ(::pwrite(open_source.get(), kWritten, std::strlen(kWritten), writer.at),
                      static_cast<ssize_t>(std::strlen(kWritten)));
        };
        const auto named_safely = [&](const std::string& instant) {
            bool safe = false;
            for (const std::string& name : names_of_open_file(movie.folder, open_source.get()))
                safe = safe || !clearing_considers(name);
            EXPECT_TRUE(safe) << "a crash " << instant;
        };
        std::size_t step = 0;
        PublishHooks& hooks = core.backend->publish_hooks;
        hooks.before_step = as_file_system(GetParam(), [&](NameStep kind, const fs::path&, const fs::path&) {
            named_safely("before " + step_name(kind));
            if (!after && step == at_step) write_now();
        });
        hooks.after_step = [&](NameStep kind, const fs::path&, const fs::path&, int) {
            named_safely("after " + step_name(kind));
            if (after && step == at_step) write_now();
            ++step;
        };
        const json result = replace(movie);
        hooks = {};
        return result;
    }

    std::size_t giving_ = 0;
};

// Bytes written into the open source right before or right after any step: whenever they came
// before the new movie took the source's name (or while it took it), the movie fails with the
// changed-source message and the source, as written, is back at its name with nothing of the
// publication left; after it, they went with the original to its backup name, the one instant
// publication cannot close. The written file always has a name that the clearing never considers.
TEST_P(WriteIntoOpenSource, IsNeverOnlyUnderABackupNameOfADoneMovie) {
    const std::size_t steps = count_steps();
    for (const OpenWriter& writer : kOpenWriters) {
        for (const bool after : {false, true}) {
            for (std::size_t at_step = 0; at_step < steps; ++at_step) {
                const std::string instant = std::string(writer.name) + (after ? "-after-" : "-before-") +
                                            "step-" + std::to_string(at_step + 1);
                SCOPED_TRACE(instant);
                const Movie movie = imported_movie(instant);
                UniqueFd open_source;
                const json result = replace_while_written(movie, writer, after, at_step, open_source);
                const std::string as_written = as_written_by(writer, movie.original);

                const std::vector<std::string> names = names_of_open_file(movie.folder, open_source.get());
                ASSERT_FALSE(names.empty());
                EXPECT_EQ(read_text(movie.folder / names.front()), as_written);
                for (const std::string& name : names) EXPECT_FALSE(clearing_considers(name)) << name;
                if (at_step <= giving_) {
                    EXPECT_EQ(result["error"], kSourceChangedMessage) << result.dump();
                    EXPECT_EQ(folder_names(movie.folder), std::vector<std::string>{"clip.mov"});
                    EXPECT_EQ(read_text(movie.source), as_written);
                } else {
                    ASSERT_EQ(result["state"], "done") << result.dump();
                    EXPECT_EQ(read_text(result["backup"].get<std::string>()), as_written);
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FileSystems, WriteIntoOpenSource, testing::ValuesIn(kFileSystemKinds),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(FileSystems, ReplaceSafety, testing::ValuesIn(kFileSystemKinds),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavrel::desktop::test
