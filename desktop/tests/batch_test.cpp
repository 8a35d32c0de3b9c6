// Batches through the process_movies command with the real engine: output folders and
// names, publication by copy and in place, refusals, concurrency and cancellation.
#include "core/batch.hpp"
#include "core/engine_client.hpp"
#include "core/publish.hpp"
#include "core/output_naming.hpp"
#include "common/output_mark.hpp"
#include "file_system_kinds.hpp"
#include "movie_fixtures.hpp"
#include "test_shell.hpp"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <future>
#include <optional>
#include <tuple>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/xattr.h>

#include <gtest/gtest.h>

namespace tavrel::desktop::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Runs real movies through import and processing in a temporary folder, then compares the reply,
// the progress events and the files on disk. A test makes movies, imports them for their ids, and
// passes ids, options and a timecode per id to the core. Replies have two levels: an unresolved
// one means the whole command was refused, while a movie that failed carries its own error inside
// a resolved reply. Several tests set hooks on the core's backend to act between publication
// steps, or start the command asynchronously to interfere while it runs.
class Batch : public testing::Test {
protected:
    // Declared before core, so it is destroyed after it: the core has shut down by the time the
    // folder object goes.
    TempDir folder;
    Core core{engine_path()};

    // Creates missing parent folders first, so "in/Sub/b.mov" works in an empty test folder. The
    // returned path is the full one, ready for import.
    fs::path movie(const std::string& relative, bool with_audio = false) {
        const fs::path path = folder / relative;
        fs::create_directories(path.parent_path());
        make_movie(path, with_audio);
        return path;
    }

    // Imports the paths and returns the ids of the records in order.
    std::vector<std::string> import(const std::vector<fs::path>& paths) {
        const Answer answer = core.import(paths);
        // The ASSERT_ macros cannot be used in a function that returns a value, so a failed import
        // is recorded here and the caller still gets whatever ids came back.
        EXPECT_TRUE(answer.resolved) << answer.error;
        EXPECT_TRUE(answer.value["errors"].empty()) << answer.value.dump();
        std::vector<std::string> ids;
        for (const json& file : answer.value["files"]) ids.push_back(file["id"]);
        return ids;
    }

    static json timecodes_for(const std::vector<std::string>& ids, const std::string& timecode) {
        // An explicit object rather than the default null, so that an empty id list still gives
        // {}.
        json map = json::object();
        for (const std::string& id : ids) map[id] = timecode;
        return map;
    }

    // The default timecode has four different fields, so two of them swapped on the way to the
    // file would show in expect_timecode.
    Answer run(const std::vector<std::string>& ids, const json& options, const std::string& timecode = "01:02:03:04") {
        return core.process(ids, options, timecodes_for(ids, timecode));
    }

    // What every batch must leave: no engine output lying about and no engine running.
    void expect_clean() {
        EXPECT_TRUE(temporary_outputs_below(folder.path()).empty());
        EXPECT_TRUE(child_processes_named("tavrel-engine").empty());
    }

    // Reads the timecode back from the finished file, so a reply that merely claims the right
    // value is not enough.
    static void expect_timecode(const fs::path& output, const std::string& timecode) {
        const json probe = json::parse(probe_line(output));
        EXPECT_EQ(probe["timecode"], timecode) << output;
    }

    // A published movie is no hidden output left behind: the writer's mark is off.
    static void expect_unmarked(const fs::path& output) {
        // With no buffer and size 0, getxattr asks just for the attribute's size, and -1 means
        // there is none. A missing file gives -1 as well, so call this after expect_timecode has
        // read the file.
        EXPECT_EQ(::getxattr(output.c_str(), kOutputMarkAttribute, nullptr, 0), -1) << output;
    }
};


struct CopyCase {
    // Becomes the last part of the test's name: letters, digits and underscores, and different in
    // each row.
    const char* label;
    json options;
    std::vector<const char*> outputs;  // relative to the test folder, for in/a.mov and in/Sub/b.mov
};

class CopyMode : public Batch, public testing::WithParamInterface<CopyCase> {};

TEST_P(CopyMode, PublishesNewFilesAndLeavesSourcesAlone) {
    const CopyCase& c = GetParam();
    movie("in/a.mov", true);
    movie("in/Sub/b.mov");
    // Read before the import, so the comparison at the end covers the import as well as the batch.
    const std::string a_bytes = read_text(folder / "in/a.mov");
    const std::string b_bytes = read_text(folder / "in/Sub/b.mov");
    // Imported with the folder: b.mov lies in "Sub" below the import root.
    const Answer imported = core.import({folder / "in/a.mov", folder / "in"});
    ASSERT_TRUE(imported.resolved);
    // a.mov is given twice, by itself and through its folder, but must give one record.
    ASSERT_EQ(imported.value["files"].size(), 2u);
    std::vector<std::string> ids{imported.value["files"][0]["id"], imported.value["files"][1]["id"]};
    // The order matters below: ids[k], results[k] and the row's outputs[k] are matched by index,
    // a.mov at 0 and b.mov at 1.
    ASSERT_EQ(imported.value["files"][1]["name"], "b.mov");

    json options = c.options;
    // The rows are built before any test folder exists, so they hold a relative destination, which
    // is made absolute here.
    if (options.contains("destination")) options["destination"] = (folder / options["destination"].get<std::string>()).string();
    const Answer reply = run(ids, options);
    ASSERT_TRUE(reply.resolved) << reply.error;
    EXPECT_EQ(reply.value["cancelled"], false);
    ASSERT_EQ(reply.value["results"].size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
        const fs::path expected = folder / c.outputs[k];
        // Compares the whole object, so an extra or missing key fails too. The backup is null
        // because a copy moves no source aside. JSON numbers compare by value, so progress may be
        // 1 or 1.0 here.
        EXPECT_EQ(reply.value["results"][k],
                  (json{{"backup", nullptr}, {"id", ids[k]}, {"output", expected.string()}, {"progress", 1},
                        {"state", "done"}, {"timecode", "01:02:03:04"}}));
        expect_timecode(expected, "01:02:03:04");
        expect_unmarked(expected);
        // The backend keeps its own record of what it published; the failure tests below check
        // that it stays empty.
        EXPECT_TRUE(core.backend->published_outputs.lock()->count(expected));
    }
    EXPECT_EQ(read_text(folder / "in/a.mov"), a_bytes);
    EXPECT_EQ(read_text(folder / "in/Sub/b.mov"), b_bytes);
    expect_clean();
}

// With retain, b.mov's folder below the import root is added to the output folder: "out/deep"
// becomes "out/deep/Sub", while a.mov has no such part. The last row leaves retain out and still
// gets "in/Sub", so a missing retain counts as true. The prefix " Day1_ " loses its outer spaces.
// The number runs through the batch, not per folder, so b is 002, and renamed files have no "_TC".
// The last row may write beside the sources because a_001.mov differs from a.mov.
INSTANTIATE_TEST_SUITE_P(
    Cases, CopyMode,
    testing::Values(
        CopyCase{"beside_source", json{{"copy", true}, {"retain", false}},
                 {"in/Tavrel Output/a_TC.mov", "in/Sub/Tavrel Output/b_TC.mov"}},
        CopyCase{"beside_source_retained", json{{"copy", true}, {"retain", true}},
                 {"in/Tavrel Output/a_TC.mov", "in/Sub/Tavrel Output/Sub/b_TC.mov"}},
        CopyCase{"destination", json{{"copy", true}, {"retain", false}, {"destination", "out"}},
                 {"out/a_TC.mov", "out/b_TC.mov"}},
        CopyCase{"destination_retained", json{{"copy", true}, {"retain", true}, {"destination", "out/deep"}},
                 {"out/deep/a_TC.mov", "out/deep/Sub/b_TC.mov"}},
        CopyCase{"prefix_and_numbers",
                 json{{"copy", true}, {"retain", false}, {"rename", true}, {"prefix", " Day1_ "}, {"number", true}},
                 {"in/Tavrel Output/Day1_a_001.mov", "in/Sub/Tavrel Output/Day1_b_002.mov"}},
        CopyCase{"empty_prefix_numbered_beside_source",
                 json{{"copy", true}, {"rename", true}, {"prefix", ""}, {"number", true}, {"destination", "in"}},
                 {"in/a_001.mov", "in/Sub/b_002.mov"}}),
    [](const testing::TestParamInfo<CopyCase>& info) { return std::string(info.param.label); });

TEST_F(Batch, EventsOfAPublishedMovieComeInOrder) {
    movie("a.mov");
    const std::vector<std::string> ids = import({folder / "a.mov"});
    ASSERT_TRUE(run(ids, json{{"copy", true}}).resolved);
    const std::vector<json> events = core.progress_events();
    // The opening 0, at least one value from the engine, the 1.0 and the closing done. The loop
    // below skips the first and the last two, so with four events it checks just the one at index
    // 1.
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events.front(), (json{{"id", ids[0]}, {"index", 0}, {"progress", 0}, {"state", "processing"}, {"total", 1}}));
    // The text pins what the comparison above cannot: the order of the keys, and a 0 written as an
    // integer rather than 0.0.
    EXPECT_EQ(events.front().dump(), "{\"id\":\"" + ids[0] + "\",\"index\":0,\"progress\":0,\"state\":\"processing\",\"total\":1}");
    // The engine's own values lie between 0.01 and 0.9.
    for (std::size_t k = 1; k + 2 < events.size(); ++k) {
        EXPECT_GE(events[k]["progress"].get<double>(), 0.01);
        EXPECT_LE(events[k]["progress"].get<double>(), 0.9);
    }
    EXPECT_EQ(events[events.size() - 2]["progress"], 1.0);
    // The type needs its own check, because an integer 1 would also equal 1.0.
    EXPECT_TRUE(events[events.size() - 2]["progress"].is_number_float());
    EXPECT_EQ(events.back()["state"], "done");
    EXPECT_EQ(events.back()["index"], 0);
    expect_timecode(folder / "Tavrel Output/a_TC.mov", "01:02:03:04");
    expect_clean();
}

TEST_F(Batch, EmptyPrefixIntoTheSourceFolderWouldOverwriteTheSource) {
    const fs::path source = movie("a.mov");
    const std::string bytes = read_text(source);
    const std::vector<std::string> ids = import({source});
    // Without prefix and number the output is named a.mov again. The two slashes at the end make
    // the destination's text differ from the source's folder, so comparing the strings alone would
    // miss that they are the same place.
    const Answer reply = run(ids, json{{"copy", true}, {"rename", true}, {"prefix", ""}, {"number", false},
                                       {"destination", folder.path().string() + "//"}});
    ASSERT_TRUE(reply.resolved);
    EXPECT_EQ(reply.value["results"][0]["error"], "Output would overwrite the source.");
    EXPECT_EQ(read_text(source), bytes);
    expect_clean();
}

TEST_F(Batch, DestinationWithANulByteIsRefusedNotCutShort) {
    const std::vector<std::string> ids = import({movie("a.mov")});
    // The string holds the NUL and the "/x" after it, but a system call given its c_str() would
    // stop at "out".
    const Answer reply =
        run(ids, json{{"copy", true}, {"destination", (folder / "out").string() + std::string(1, '\0') + "/x"}});
    ASSERT_TRUE(reply.resolved);
    EXPECT_EQ(reply.value["results"][0]["error"], "Invalid argument (os error 22)");
    // A path cut at the NUL would have created this folder, so its absence shows the refusal came
    // first.
    EXPECT_FALSE(fs::exists(folder / "out"));
}

TEST_F(Batch, ForbiddenPrefixFailsEveryMovie) {
    const std::vector<std::string> ids = import({movie("a.mov"), movie("b.mov")});
    const Answer reply = run(ids, json{{"copy", true}, {"rename", true}, {"prefix", "a:b"}});
    // The prefix belongs to the whole batch, yet a bad one does not reject the command: it
    // resolves, and the error stands in each movie's result.
    ASSERT_TRUE(reply.resolved);
    for (const json& result : reply.value["results"])
        EXPECT_EQ(result["error"], "Use a filename prefix without special characters (up to 100 characters).");
    expect_clean();
}

TEST_F(Batch, ExistingFileAtTheOutputNameIsLeftUntouched) {
    const std::vector<std::string> ids = import({movie("a.mov")});
    fs::create_directory(folder / "Tavrel Output");
    // The name the batch will pick for a.mov: beside the source, without a renaming option, "a"
    // becomes "a_TC.mov".
    write_text(folder / "Tavrel Output/a_TC.mov", "someone else's file");
    const Answer reply = run(ids, json{{"copy", true}, {"retain", false}});
    ASSERT_TRUE(reply.resolved);
    EXPECT_EQ(reply.value["results"][0]["error"], "File exists (os error 17)");
    EXPECT_EQ(read_text(folder / "Tavrel Output/a_TC.mov"), "someone else's file");
    // The path exists on disk, but the batch did not write it, so it must not be recorded as
    // published.
    EXPECT_TRUE(core.backend->published_outputs.lock()->empty());
    // Found before the engine writes the movie: no progress of a write ever came.
    for (const json& p : core.progress_events()) {
        // Other states are passed over; a value from a running engine would be 0.01 or more.
        if (p["state"] == "processing") {
            EXPECT_EQ(p["progress"], 0) << p.dump();
        }
    }
    expect_clean();
}

TEST_F(Batch, ReplaceModePutsTheNewFileAtTheSourceAndKeepsABackup) {
    const fs::path source = movie("a.mov", true);
    const std::string bytes = read_text(source);
    const std::vector<std::string> ids = import({source});
    // Replace mode has no use for a destination; one is given to show, further down, that its
    // folder is not created.
    const Answer reply = run(ids, json{{"copy", false}, {"destination", (folder / "ignored").string()}}, "10:00:00:00");
    ASSERT_TRUE(reply.resolved);
    const json& result = reply.value["results"][0];
    ASSERT_EQ(result["state"], "done") << result.dump();
    EXPECT_EQ(result["output"], source.string());
    // Converting to a string throws when the value is null, so a missing backup fails the test at
    // this point.
    const std::string backup = result["backup"];
    // Searching backwards from position 0 can match only at the start, so this reads "starts
    // with". What follows the prefix varies and is left unchecked.
    EXPECT_EQ(backup.rfind(source.string() + ".tavrel-backup-", 0), 0u) << backup;
    EXPECT_EQ(read_text(backup), bytes);
    expect_timecode(source, "10:00:00:00");
    expect_unmarked(source);
    EXPECT_FALSE(fs::exists(folder / "Tavrel Output"));
    EXPECT_FALSE(fs::exists(folder / "ignored"));
    expect_clean();
}

TEST_F(Batch, SourceTouchedAfterImportIsNotProcessed) {
    const fs::path source = movie("a.mov");
    const std::vector<std::string> ids = import({source, movie("b.mov")});
    // Same size, another modification time.
    struct timeval times[2] = {{1000000000, 0}, {1000000000, 0}};
    // The size is unchanged, so a check of the size alone would let this file through.
    ASSERT_EQ(::utimes(source.c_str(), times), 0);
    const Answer reply = run(ids, json{{"copy", false}});
    ASSERT_TRUE(reply.resolved);
    EXPECT_EQ(reply.value["results"][0]["error"],
              "Source changed since import. Import it again. No output was published.");
    // The refused first movie does not end the batch.
    EXPECT_EQ(reply.value["results"][1]["state"], "done");
    const std::vector<json> events = core.progress_events();
    // A movie failing before its write gets its 0 event and then its error event.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0]["progress"], 0);
    EXPECT_EQ(events[1]["state"], "error");
    // A fourth name would be a backup of a.mov, or an output left over from it.
    EXPECT_EQ(folder_names(folder.path()).size(), 3u);  // a.mov, b.mov and b's backup
    expect_timecode(folder / "b.mov", "01:02:03:04");
    expect_clean();
}

// A user's own files that have the name form of the hidden outputs, in the folder a batch writes
// into: a movie that is itself processed, and a note. Both stay the user's.
class UsersHiddenNames : public Batch, public testing::WithParamInterface<json> {};

TEST_P(UsersHiddenNames, AreNeitherClearedAwayNorLost) {
    const fs::path users_movie = movie(".tavrel-5-6-7.mov");
    const fs::path clip = movie("clip.mov");
    // Even an output of this program that an earlier boot left, which the user imported.
    const std::string ended_boot_mark = "00000000-0000-0000-0000-000000000000 1";
    ::setxattr(users_movie.c_str(), kOutputMarkAttribute, ended_boot_mark.data(), ended_boot_mark.size(), 0);
    write_text(folder / ".tavrel-1-1-1.txt", "notes");
    json options = GetParam();
    // The "source folder" text in the parameter is a marker: its presence selects this mode, and
    // the real path replaces it here.
    if (options.contains("destination")) options["destination"] = folder.path().string();
    const std::vector<std::string> ids = import({users_movie, clip});
    const Answer reply = run(ids, options);
    ASSERT_TRUE(reply.resolved) << reply.error;
    for (const json& result : reply.value["results"]) {
        EXPECT_EQ(result["state"], "done") << result.dump();
        expect_timecode(result["output"].get<std::string>(), "01:02:03:04");
        expect_unmarked(result["output"].get<std::string>());
    }
    // In replace mode this is the new movie under the user's name, in copy mode the source itself.
    // Either way, clearing away hidden outputs must not take it.
    EXPECT_TRUE(fs::exists(users_movie));
    ASSERT_TRUE(fs::exists(folder / ".tavrel-1-1-1.txt"));
    EXPECT_EQ(read_text(folder / ".tavrel-1-1-1.txt"), "notes");
}

INSTANTIATE_TEST_SUITE_P(Modes, UsersHiddenNames,
                         testing::Values(json{{"copy", false}},
                                         json{{"copy", true}, {"retain", false}, {"destination", "source folder"}}),
                         [](const testing::TestParamInfo<json>& info) {
                             // The parameter is const, so [] cannot add a missing key: every value
                             // in the list must have "copy".
                             return info.param["copy"] ? std::string("CopyIntoTheSourceFolder") : std::string("Replace");
                         });

// Another file at the engine output's hidden name by the end of the movie (publication may leave
// one there for a moment): the batch removes only the engine's own output, never that file.
TEST_F(Batch, RemovesOnlyTheEnginesOwnOutputAtItsHiddenName) {
    const std::vector<std::string> ids = import({movie("a.mov")});
    fs::path left_at_hidden_name;
    core.backend->publish_hooks.after_step = [&](NameStep step, const fs::path& from, const fs::path&, int failed) {
        // Once the rename has worked, the engine's output has left its hidden name. A file written
        // there now belongs to someone else, though it has the name the batch would clean up.
        if (step != NameStep::rename_no_replace || failed != 0) return;
        left_at_hidden_name = from;
        write_text(from, "someone else's file");
    };
    const Answer reply = run(ids, json{{"copy", true}, {"retain", false}});
    ASSERT_TRUE(reply.resolved);
    EXPECT_EQ(reply.value["results"][0]["state"], "done") << reply.value.dump();
    // Shows that the hook really ran; otherwise the two checks below would be about no file at
    // all.
    ASSERT_FALSE(left_at_hidden_name.empty());
    ASSERT_TRUE(fs::exists(left_at_hidden_name));
    EXPECT_EQ(read_text(left_at_hidden_name), "someone else's file");
}

struct RefusalCase {
    const char* label;
    std::vector<std::string> ids;  // "A" and "B" stand for imported ids
    // The ids that get a timecode, listed apart from ids so that a row can leave one out.
    std::vector<std::string> timed;
    const char* error;
};

class BatchRefusal : public Batch, public testing::WithParamInterface<RefusalCase> {};

TEST_P(BatchRefusal, FailsTheWholeCommandAndTouchesNothing) {
    const RefusalCase& c = GetParam();
    const std::vector<std::string> imported = import({movie("a.mov"), movie("b.mov")});
    // Real ids are known only after the import. Names other than A and B pass through unchanged,
    // which is how "nope" becomes an id that was not imported.
    const auto real_id = [&](const std::string& id) {
        return id == "A" ? imported[0] : id == "B" ? imported[1] : id;
    };
    // An explicit array, and an object for the timecodes, so the empty_list row sends [] and {}
    // rather than null.
    json ids = json::array();
    json timecodes = json::object();
    for (const std::string& id : c.ids) ids.push_back(real_id(id));
    for (const std::string& id : c.timed) timecodes[real_id(id)] = "01:00:00:00";
    const Answer reply = core.process(ids, json{{"copy", true}}, timecodes);
    EXPECT_FALSE(reply.resolved);
    EXPECT_EQ(reply.error, c.error);
    // The lists are checked before the first movie starts, so not even an opening 0 event is sent.
    EXPECT_TRUE(core.progress_events().empty());
    EXPECT_FALSE(fs::exists(folder / "Tavrel Output"));
    // A flag left set by the refusal would make the next batch fail with "A batch is already
    // running."
    EXPECT_FALSE(core.backend->batch_running.load());
    // The next batch runs.
    EXPECT_TRUE(run({imported[0]}, json{{"copy", true}}).resolved);
}

// The second row has an unknown id, a repeat and an id without a timecode at once, which fixes the
// order: the unknown id is reported first. In repeated_id both A and B have timecodes, so the
// repeat alone causes the refusal.
INSTANTIATE_TEST_SUITE_P(
    Cases, BatchRefusal,
    testing::Values(RefusalCase{"unknown_id", {"A", "nope"}, {"A", "nope"}, "Import files before processing."},
                    RefusalCase{"unknown_id_wins_over_repeat", {"A", "A", "nope"}, {"A"},
                                "Import files before processing."},
                    RefusalCase{"repeated_id", {"A", "B", "A"}, {"A", "B"}, "Invalid file list or timecode settings."},
                    RefusalCase{"missing_timecode", {"A", "B"}, {"A"}, "Invalid file list or timecode settings."},
                    RefusalCase{"empty_list", {}, {}, "Invalid file list or timecode settings."}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.label); });

// Holds the batch right before its first publication until released.
struct HeldCopy {
    // Set by the batch's thread on reaching its first step; the test waits for it to know that the
    // batch is really under way.
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::once_flag once;
    // The hook keeps a pointer to this object, so it must outlive the batch it holds.
    void install(Backend& backend) {
        backend.publish_hooks.before_step = [this](NameStep, const fs::path&, const fs::path&) {
            // The hook is called for later steps too, and setting a promise a second time would
            // throw; those steps pass straight through.
            std::call_once(once, [this] {
                entered.set_value();
                released.wait();
            });
            // Zero lets the step go ahead; an error number, such as the EXDEV in a later test,
            // makes it fail.
            return 0;
        };
    }
};

TEST_F(Batch, SecondBatchAndImportsAreRefusedWhileOneRuns) {
    const std::vector<std::string> ids = import({movie("a.mov")});
    const fs::path later = movie("later.mov");
    HeldCopy held;
    held.install(*core.backend);
    // Started without waiting, because run would return only after the batch has ended, and the
    // batch is about to be held.
    auto first = core.shell->invoke_async("process_movies", {{"ids", ids},
                                                             {"options", {{"copy", true}, {"retain", false}}},
                                                             {"timecodes", timecodes_for(ids, "01:00:00:00")}});
    held.entered.get_future().wait();

    // Until the release below, use EXPECT_ and not ASSERT_: an early return would destroy held
    // while the batch's thread is still waiting on it.
    const Answer second = run(ids, json{{"copy", true}});
    EXPECT_FALSE(second.resolved);
    EXPECT_EQ(second.error, "A batch is already running.");
    const Answer import_during = core.import({later});
    EXPECT_FALSE(import_during.resolved);
    EXPECT_EQ(import_during.error, "Wait for the current batch to finish.");
    EXPECT_TRUE(core.backend->batch_running.load());

    held.release.set_value();
    ASSERT_EQ(first.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const Answer reply = first.get();
    ASSERT_TRUE(reply.resolved) << reply.error;
    EXPECT_EQ(reply.value["results"][0]["state"], "done");
    EXPECT_FALSE(core.backend->batch_running.load());
    expect_timecode(folder / "Tavrel Output/a_TC.mov", "01:00:00:00");
    // Imports work again once it has ended.
    EXPECT_TRUE(core.import({later}).resolved);
    expect_clean();
}

TEST_F(Batch, CancelSentRightAfterTheRequestStopsThatBatchOnly) {
    const std::vector<std::string> ids = import({movie("a.mov"), movie("b.mov")});
    // Which comes first, the cancel or the worker, can differ from one pass to the next, so the
    // race is run ten times and both orders are accepted.
    for (int attempt = 0; attempt < 10; ++attempt) {
        // The cancel arrives before the batch's worker has started: it must not be lost.
        auto pending = core.shell->invoke_async("process_movies", {{"ids", ids},
                                                                   {"options", {{"copy", true}}},
                                                                   {"timecodes", timecodes_for(ids, "01:00:00:00")}});
        EXPECT_TRUE(core.shell->invoke("cancel", json::object()).resolved);
        ASSERT_EQ(pending.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        const Answer reply = pending.get();
        ASSERT_TRUE(reply.resolved) << reply.error;
        EXPECT_EQ(reply.value["cancelled"], true) << attempt;
        // Under load the worker may start first; then the cancel stops the first movie.
        EXPECT_LE(reply.value["results"].size(), 1u);
        for (const json& result : reply.value["results"]) EXPECT_EQ(result["error"], "Cancelled.");
    }
    // Whether the folder was made depends on those races; if it was, no cancelled movie may have
    // left a file in it.
    if (fs::exists(folder / "Tavrel Output")) {
        EXPECT_TRUE(folder_names(folder / "Tavrel Output").empty());
    }
    // A cancel sent while no batch runs or is requested never stops the next one.
    const Answer again = run(ids, json{{"copy", true}});
    ASSERT_TRUE(again.resolved);
    // Ten cancels came before this batch, and none of them may carry over into it.
    EXPECT_EQ(again.value["cancelled"], false);
    EXPECT_EQ(again.value["results"].size(), 2u);
    expect_clean();
}

TEST_F(Batch, CancelDuringAPublicationCopyLeavesNoFinalFile) {
    const fs::path source = movie("a.mov");
    pad_with_free_atom(source, 5 * 1024 * 1024);  // several 1 MiB copy steps
    const std::vector<std::string> ids = import({source, movie("b.mov")});
    std::vector<std::uint64_t> steps;
    // The engine's output cannot be renamed to its final name, as across file systems: the fallback
    // copy runs, and only the copy's own move works.
    bool copying = false;
    core.backend->publish_hooks.after_copy_step = [&](std::uint64_t copied) {
        copying = true;
        steps.push_back(copied);
        // steps is not emptied between batches, so its size is 1 just once: the cancel is sent a
        // single time and the second batch runs undisturbed.
        if (steps.size() == 1) core.shell->invoke("cancel", json::object());
    };
    core.backend->publish_hooks.before_step = [&](NameStep step, const fs::path&, const fs::path&) {
        if (step != NameStep::rename_no_replace) return 0;
        // The first rename finds copying false and fails with EXDEV, which starts the copy. A copy
        // step sets the flag, so the rename that ends the copy gets 0. The exchange also resets
        // the flag, so the next movie's first rename fails again.
        return std::exchange(copying, false) ? 0 : EXDEV;
    };
    const Answer reply = run(ids, json{{"copy", true}, {"retain", false}});
    ASSERT_TRUE(reply.resolved);
    EXPECT_EQ(reply.value["cancelled"], true);
    // b.mov was not started, so it has no result at all rather than an error.
    ASSERT_EQ(reply.value["results"].size(), 1u);
    EXPECT_EQ(reply.value["results"][0]["error"], "Cancelled.");
    // The padding alone needs about five steps; stopping after one shows that the cancel is
    // noticed between steps, not at the end of the copy.
    EXPECT_EQ(steps.size(), 1u);
    EXPECT_TRUE(folder_names(folder / "Tavrel Output").empty());
    expect_clean();

    // The flag is cleared by the next batch, which then runs to its end.
    const Answer again = run(ids, json{{"copy", true}, {"retain", false}});
    ASSERT_TRUE(again.resolved);
    EXPECT_EQ(again.value["cancelled"], false);
    EXPECT_EQ(again.value["results"].size(), 2u);
    expect_timecode(folder / "Tavrel Output/a_TC.mov", "01:02:03:04");
}

TEST_F(Batch, CancelDuringALongEngineWriteEndsTheEngine) {
    const fs::path source = movie("big.mov");
    // Makes the write long enough for a cancel to arrive while the engine is still busy.
    pad_with_free_atom(source, 512ull * 1024 * 1024);  // copied byte for byte by the engine
    const std::vector<std::string> ids = import({source, movie("next.mov")});
    auto pending = core.shell->invoke_async("process_movies", {{"ids", ids},
                                                               {"options", {{"copy", true}}},
                                                               {"timecodes", timecodes_for(ids, "01:00:00:00")}});
    ASSERT_TRUE(core.wait_for_progress([&](const json& p) {
        // The opening 0 is an integer and the closing value is 1.0, so a fraction below 1.0 comes
        // from the engine at work.
        return p["id"] == ids[0] && p["progress"].is_number_float() && p["progress"].get<double>() < 1.0;
    }));
    EXPECT_TRUE(core.shell->invoke("cancel", json::object()).resolved);
    ASSERT_EQ(pending.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const Answer reply = pending.get();
    ASSERT_TRUE(reply.resolved);
    // Looked at as soon as the reply is in: the engine must have ended before the command answers.
    EXPECT_TRUE(child_processes_named("tavrel-engine").empty());
    EXPECT_EQ(reply.value["cancelled"], true);
    ASSERT_EQ(reply.value["results"].size(), 1u);
    EXPECT_EQ(reply.value["results"][0]["error"], "Cancelled.");
    // Not even the opening 0 event may be sent for the second movie.
    for (const json& p : core.progress_events()) EXPECT_NE(p["id"], ids[1]);
    EXPECT_TRUE(folder_names(folder / "Tavrel Output").empty());
    expect_clean();
}

TEST_F(Batch, TheProgramIsToldWhatEachBatchCameTo) {
    const std::vector<std::string> ids = import({movie("a.mov"), movie("b.mov")});
    // b's copy name is taken: that movie fails and the batch goes on.
    fs::create_directories(folder / "Tavrel Output");
    write_text(folder / "Tavrel Output/b_TC.mov", "taken");
    std::optional<std::uint64_t> running;
    bool cancel_after_last = false;
    core.shell->emit_hook = [&](const Event& event) {
        if (event.name != "progress") return;
        // Taken at the first progress event and then kept, so it holds the first batch's number
        // even after the second has run.
        if (!running) running = running_batch(*core.backend);
        // A cancel that comes once the last movie is settled finds nothing left to stop.
        const std::string state = event.payload.value("state", "");
        if (cancel_after_last && event.payload["id"] == ids[1] && (state == "done" || state == "error"))
            core.shell->invoke("cancel", json::object());
    };
    const Answer first = run(ids, json{{"copy", true}, {"retain", false}});
    ASSERT_TRUE(first.resolved) << first.error;
    EXPECT_EQ(running, std::optional<std::uint64_t>(1));

    cancel_after_last = true;
    // Another folder, because the first one already holds a_TC.mov and b_TC.mov, and both copies
    // would fail there.
    const Answer second = run(ids, json{{"copy", true}, {"destination", (folder / "second").string()}});
    ASSERT_TRUE(second.resolved) << second.error;
    // The reply reports that a cancel was received, while the summary below reports whether it
    // stopped anything. Here the two differ: true in the reply, false in the summary, with both
    // movies written.
    EXPECT_EQ(second.value["cancelled"], true);

    const std::vector<BatchSummary> ended = core.shell->ended_batches();
    ASSERT_EQ(ended.size(), 2u);
    const auto fields = [](const BatchSummary& s) { return std::tuple(s.number, s.movies, s.written, s.failed, s.cancelled); };
    // Batch number 1 had two movies: a was written, b failed on the taken name, and nothing was
    // cancelled.
    EXPECT_EQ(fields(ended[0]), std::tuple(1u, 2u, 1u, 1u, false));
    EXPECT_EQ(fields(ended[1]), std::tuple(2u, 2u, 2u, 0u, false));
    EXPECT_EQ(running_batch(*core.backend), std::nullopt);
    expect_clean();
}

TEST_F(Batch, FailedMoveIntoPlaceRestoresTheSource) {
    const fs::path source = movie("a.mov");
    const std::string bytes = read_text(source);
    const std::vector<std::string> ids = import({source});
    // Something takes the engine's output away between the two renames.
    core.backend->publish_hooks.before_step = [&](NameStep step, const fs::path&, const fs::path&) {
        // Waits for the step that swaps the new file with the source. The hook deletes the new
        // file and returns 0, so the step really runs and the error checked below is the system's
        // own.
        if (step != NameStep::exchange) return 0;
        for (const auto& entry : fs::directory_iterator(folder.path())) {
            if (temporary_output_id(entry.path().filename().string())) fs::remove(entry.path());
        }
        return 0;
    };
    const Answer reply = run(ids, json{{"copy", false}});
    ASSERT_TRUE(reply.resolved);
    EXPECT_EQ(reply.value["results"][0]["error"], "No such file or directory (os error 2)");
    EXPECT_EQ(read_text(source), bytes);
    // Neither a backup nor a hidden output may stay beside the restored source.
    EXPECT_EQ(folder_names(folder.path()), std::vector<std::string>{"a.mov"});
    EXPECT_TRUE(core.backend->published_outputs.lock()->empty());
    expect_clean();
}

TEST_F(Batch, FailedRestoreNamesWhereTheSourceLies) {
    const fs::path source = movie("a.mov");
    const std::string bytes = read_text(source);
    const std::vector<std::string> ids = import({source});
    // A file system with neither links nor name swaps, where the source is moved aside. Another
    // program puts a folder at the source's name once it is empty: neither the new file nor the
    // restored source may take that name.
    const FileSystemKind no_replace_rename_only{"NoReplaceRenameOnly", false, false, true};
    core.backend->publish_hooks.before_step =
        as_file_system(no_replace_rename_only, [&](NameStep, const fs::path&, const fs::path&) {
            // The hook runs before each step, but the name is free only after the source has been
            // moved aside, so the folder appears in that gap. symlink_status does not follow
            // links, so a dangling link would count as taking the name.
            if (!fs::exists(fs::symlink_status(source))) fs::create_directory(source);
        });
    const Answer reply = run(ids, json{{"copy", false}});
    ASSERT_TRUE(reply.resolved);
    const std::string message = reply.value["results"][0]["error"];
    const std::string prefix = "Source changed while it was being replaced. Import it again. No output was published. "
                               "Original is safe at " + source.string() + ".tavrel-backup-";
    // The text stops where the varying part of the backup's name begins. It must match before
    // going on, because the next check cuts the path out of this message.
    ASSERT_EQ(message.rfind(prefix, 0), 0u) << message;
    // The path is the last thing in the message, so everything from its start to the end is the
    // file to open. It must hold the original bytes.
    EXPECT_EQ(read_text(message.substr(message.find(source.string() + ".tavrel-backup-"))), bytes);
    expect_clean();
}

}  // namespace
}  // namespace tavrel::desktop::test
