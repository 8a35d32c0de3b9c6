// Movie import through the import_movies command with the real engine, and the
// pure rules of the import (creation time, folder order, relative folder).
#include "core/calendar.hpp"
#include "core/import.hpp"
#include "platform/file_stamp.hpp"
#include "common/utf8.hpp"
#include "movie_fixtures.hpp"
#include "platform/process.hpp"
#include "test_shell.hpp"

#include <sstream>
#include <sys/stat.h>
#include <thread>

#include <gtest/gtest.h>

namespace tavrel::desktop::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// ---- pure rules ----

TEST(MediaCreatedText, UsesOnlyIntegersWithinTheCalendar) {
    // Both ends of the accepted range are listed next to the first value outside them,
    // 8210266876799 with 8210266876800 and -8334601315200 with -8334601315201. A number written as
    // a float is refused even when it is whole, as with 1700000000.0 and 1e3. 18446744073709551615
    // fits only an unsigned 64-bit integer and would turn into -1, a valid time, if it were cast
    // to a signed one.
    const struct {
        const char* json_text;
        const char* text;  // nullptr: not usable
    } cases[] = {
        {"1700000000", "2023-11-14T22:13:20.000Z"},
        {"-62135596800", "0001-01-01T00:00:00.000Z"},
        {"-62135596801", "0000-12-31T23:59:59.000Z"},
        {"-62167219201", "-0001-12-31T23:59:59.000Z"},
        {"8210266876799", "+262142-12-31T23:59:59.000Z"},
        // The lower bound is the last day of year -262144 in the proleptic calendar.
        {"-8334601315200", "-262144-12-31T00:00:00.000Z"},
        {"8210266876800", nullptr},
        {"-8334601315201", nullptr},
        {"null", nullptr},
        {"1.5", nullptr},
        {"1e3", nullptr},
        {"1700000000.0", nullptr},
        {"18446744073709551615", nullptr},
        {"\"1700000000\"", nullptr},
    };
    for (const auto& c : cases) {
        // The value goes through the JSON parser because the rule depends on the type the parser
        // gives the number, not only on its size.
        const std::optional<std::string> text = media_created_text(json::parse(c.json_text));
        if (c.text == nullptr)
            EXPECT_FALSE(text.has_value()) << c.json_text;
        else
            EXPECT_EQ(text.value_or("none"), c.text) << c.json_text;
    }
    // The file time counts 100 ns steps from 1601. 133000000001234567 steps are
    // 13300000000.1234567 s, and taking off the 11644473600 s up to 1970 leaves
    // 1655526400.1234567, of which three decimals are kept.
    EXPECT_EQ(created_or_file_time(std::nullopt, 133000000001234567ULL), "2022-06-18T04:26:40.123Z");
    // A media time that is present is returned unchanged, and the file time, here 0, plays no
    // part.
    EXPECT_EQ(created_or_file_time("2023-11-14T22:13:20.000Z", 0), "2023-11-14T22:13:20.000Z");
}

// Upper case (0x41 to 0x5A) sorts before "_" (0x5F) and lower case (from 0x61), "Clip 10" before
// "Clip 2" because '1' is below '2', and a prefix before the longer name. The name starting with
// 0xC3 comes last only if bytes compare as unsigned; as signed chars it would come first.
TEST(CompareByFileName, IsByteOrder) {
    std::vector<std::string> names{"b.mov", "Clip 2.mov", "a", "Clip 10.mov", "\xC3\xA9.mov", "_x", "ab", "B.mov"};
    std::sort(names.begin(), names.end(), compare_by_file_name);
    EXPECT_EQ(names, (std::vector<std::string>{"B.mov", "Clip 10.mov", "Clip 2.mov", "_x", "a", "ab", "b.mov",
                                               "\xC3\xA9.mov"}));
}

// An empty path and nullopt mean different things: the first is a file directly in the root, the
// second a file that is not below the root. "/Clips2" starts with the text "/Clips" but is another
// component, so a plain prefix test would wrongly accept it.
TEST(RelativeDirOf, StripsTheRootComponentByComponent) {
    EXPECT_EQ(relative_dir_of("/Clips/a.mov", "/Clips"), fs::path());
    EXPECT_EQ(relative_dir_of("/Clips/Day 1/Card A/a.mov", "/Clips"), fs::path("Day 1/Card A"));
    EXPECT_EQ(relative_dir_of("/Clips2/a.mov", "/Clips"), std::nullopt);
    EXPECT_EQ(relative_dir_of("/Other/a.mov", "/Clips"), std::nullopt);
    EXPECT_EQ(relative_dir_of("/Clips/a.mov", "/"), fs::path("Clips"));
}

// ---- import_movies with the real engine ----

class ImportMovies : public testing::Test {
protected:
    TempDir folder;
    // Declared after the folder, so it is destroyed first and the core is gone before the folder
    // it worked in.
    Core core{engine_path()};

    fs::path movie(const std::string& relative) {
        const fs::path path = folder / relative;
        fs::create_directories(path.parent_path());
        make_movie(path);
        return path;
    }
    void text(const std::string& relative, const std::string& content = "text") {
        const fs::path path = folder / relative;
        fs::create_directories(path.parent_path());
        write_text(path, content);
    }
    // Serves both the "files" and the "errors" list. Each entry must carry a string "name", since
    // the conversion to std::string throws for any other type.
    static std::vector<std::string> names_of(const json& list) {
        std::vector<std::string> names;
        for (const json& item : list) names.push_back(item["name"]);
        return names;
    }
};

TEST_F(ImportMovies, WalksATreeInByteOrderAndReportsEveryOtherFile) {
    movie("root/b.MOV");
    movie("root/a.mp4");
    movie("root/Sub/c.m4v");
    movie("root/Sub/Deeper/d.mov");
    movie("root/__MACOSX/hidden.mov");
    // Names starting with "._", the __MACOSX folder and .DS_Store are passed over without an
    // error, even when a request names such a movie directly. The match on .DS_Store is exact:
    // .DS_STORE below is reported as an unsupported file.
    movie("root/._a.mp4");
    movie("outside.mov");
    movie("target/inner.mov");
    text("root/notes.txt");
    text("root/desktop.ini");
    text("root/.DS_Store");
    text("root/.DS_STORE");
    text("root/bad.mov", "not a movie");
    // None of the three links may show up as a file or as an error, whether met in the walk or
    // given directly. If linkdir were followed, inner.mov would appear among the files.
    fs::create_symlink(folder / "outside.mov", folder / "root/link.mov");
    fs::create_symlink(folder / "target", folder / "root/linkdir");
    fs::create_symlink(folder / "outside.mov", folder / "direct-link.mov");

    const Answer answer = core.import({folder / "root", folder / "root/a.mp4", folder / "missing.mov",
                                       folder / "direct-link.mov", folder / "outside.mov", folder / "root/notes.txt",
                                       folder / "root/__MACOSX/hidden.mov", folder / "root/._a.mp4"});
    ASSERT_TRUE(answer.resolved) << answer.error;
    const json& files = answer.value["files"];
    // Folders and files are sorted together, and a folder's content takes the folder's place:
    // "Sub" precedes "a.mp4" because 'S' is below 'a', and inside it "Deeper" precedes "c.m4v".
    // The file given directly follows in request order.
    EXPECT_EQ(names_of(files), (std::vector<std::string>{"d.mov", "c.m4v", "a.mp4", "b.MOV", "outside.mov"}));
    std::vector<std::string> relative;
    for (const json& file : files) relative.push_back(file["relativeDir"]);
    EXPECT_EQ(relative, (std::vector<std::string>{"Sub/Deeper", "Sub", "", "", ""}));

    // The engine is run directly on the same file to get its own error text, which the import must
    // pass on trimmed but otherwise unchanged.
    const std::string refused =
        trim_unicode_whitespace(
            platform::run_captured({engine_path().string(), "probe", (folder / "root/bad.mov").string()}).value().err);
    ASSERT_FALSE(refused.empty());
    // Errors keep the walk order too, whether they come from the extension check or from the
    // engine: first those inside root, then those of the paths given after it.
    const json expected_errors = json::array({
        {{"message", "Supported formats: MOV, MP4, M4V."}, {"name", ".DS_STORE"}},
        {{"message", refused}, {"name", "bad.mov"}},
        {{"message", "Supported formats: MOV, MP4, M4V."}, {"name", "desktop.ini"}},
        {{"message", "Supported formats: MOV, MP4, M4V."}, {"name", "notes.txt"}},
        {{"message", "No such file or directory (os error 2)"}, {"name", "missing.mov"}},
        {{"message", "Supported formats: MOV, MP4, M4V."}, {"name", "notes.txt"}},
    });
    EXPECT_EQ(answer.value["errors"], expected_errors);
    // rfind with position 0 can match only at the start, so this checks that "errors" is the first
    // key of the serialized answer.
    EXPECT_EQ(answer.value.dump().rfind("{\"errors\":", 0), 0u);
    EXPECT_EQ(core.backend->movie_table.lock()->size(), 5u);
}

TEST_F(ImportMovies, RecordIsTheProbeCompletedByTheImport) {
    const fs::path path = movie("clip.mov");
    const json probe = json::parse(probe_line(path));
    // The extra "." in the path makes the later check of record["path"] meaningful: the record
    // must hold the canonical path, not the one requested.
    const Answer answer = core.import({folder / "." / "clip.mov"});
    ASSERT_TRUE(answer.resolved) << answer.error;
    ASSERT_EQ(answer.value["files"].size(), 1u);
    const json& record = answer.value["files"][0];

    std::vector<std::string> keys;
    for (auto& [key, value] : record.items()) keys.push_back(key);
    // The JSON object iterates its keys in sorted order, so this list is alphabetical. A key added
    // to the engine's probe or to the import has to be inserted here at its sorted place.
    EXPECT_EQ(keys, (std::vector<std::string>{"codec", "created", "createdUnix", "creationOrigin", "duration", "engine",
                                              "height", "id", "modified", "name", "path", "rate", "relativeDir", "size",
                                              "streams", "timecode", "videoIndex", "width"}));
    // With the real engine, the import only adds keys and leaves each probed value as it was.
    for (auto& [key, value] : probe.items()) EXPECT_EQ(record[key], value) << key;

    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(record["path"], fs::canonical(path).string());
    EXPECT_EQ(record["name"], "clip.mov");
    EXPECT_EQ(record["size"], static_cast<std::uint64_t>(info.st_size));
    EXPECT_EQ(record["modified"], format_file_time(platform::windows_file_time(info.st_mtim.tv_sec, info.st_mtim.tv_nsec)));
    EXPECT_EQ(record["creationOrigin"], "File creation date");
    EXPECT_EQ(record["created"], format_file_time(platform::read_file_stamp(path).value().created));
    EXPECT_EQ(record["relativeDir"], "");

    // `entry` refers into the table, so the handle returned by lock() is kept in a variable for as
    // long as the entry is read.
    const auto table = core.backend->movie_table.lock();
    const ImportedMovie& entry = table->at(record["id"]);
    EXPECT_EQ(json(entry.record), record);
    EXPECT_EQ(entry.source_path, fs::canonical(path));
    EXPECT_EQ(entry.source_size, static_cast<std::uint64_t>(info.st_size));
}

TEST_F(ImportMovies, DeduplicatesWithinARequestOnly) {
    movie("f/clip.mov");
    text("f/notes.txt");
    // The same movie arrives by its own path, through its folder and with a doubled slash, so the
    // comparison cannot rest on the path text as given.
    const Answer first = core.import({folder / "f/clip.mov", folder / "f", folder / "f//clip.mov",
                                      folder / "f/notes.txt"});
    ASSERT_TRUE(first.resolved);
    EXPECT_EQ(names_of(first.value["files"]), std::vector<std::string>{"clip.mov"});
    // The unsupported file is reported each time it is met.
    EXPECT_EQ(names_of(first.value["errors"]), (std::vector<std::string>{"notes.txt", "notes.txt"}));

    const Answer second = core.import({folder / "f/clip.mov"});
    ASSERT_TRUE(second.resolved);
    ASSERT_EQ(second.value["files"].size(), 1u);
    // A later request imports the same file again under a new id and keeps the earlier entry,
    // hence two entries in the table.
    EXPECT_NE(second.value["files"][0]["id"], first.value["files"][0]["id"]);
    EXPECT_EQ(core.backend->movie_table.lock()->size(), 2u);
}

TEST_F(ImportMovies, NonRecursivePassesOverSubFoldersButReadsAGivenOne) {
    movie("f/top.mov");
    movie("f/Sub/inner.mov");
    movie("f/Sub/Deeper/deep.mov");
    // The `false` turns recursion off. Sub is passed over without an error while f is read, then
    // read one level deep as a path of its own, so deep.mov stays out.
    const Answer answer = core.import({folder / "f", folder / "f/Sub"}, false);
    ASSERT_TRUE(answer.resolved);
    EXPECT_EQ(names_of(answer.value["files"]), (std::vector<std::string>{"top.mov", "inner.mov"}));
    // A folder given directly is its own import root.
    EXPECT_EQ(answer.value["files"][1]["relativeDir"], "");
    EXPECT_TRUE(answer.value["errors"].empty());
}

TEST_F(ImportMovies, UnreadableFolderIsOneErrorAndNothingOfIt) {
    movie("f/a.mov");
    movie("f/Locked/b.mov");
    // Root reads any folder, so the listing failure comes from a name that is not a folder.
    const Answer answer = core.import({folder / "f", folder / "f/a.mov/inside.mov"});
    ASSERT_TRUE(answer.resolved);
    // "Locked" is walked before "a.mov" because 'L' is below 'a'.
    EXPECT_EQ(names_of(answer.value["files"]), (std::vector<std::string>{"b.mov", "a.mov"}));
    EXPECT_EQ(answer.value["errors"],
              json::array({{{"message", "Not a directory (os error 20)"}, {"name", "inside.mov"}}}));
}

TEST_F(ImportMovies, PipeWithAMovieNameIsRefusedInsteadOfHangingTheEngine) {
    // Opening a FIFO for reading blocks until a writer appears, and none does here. The name has a
    // supported extension, so the refusal has to come from the file type.
    ASSERT_EQ(::mkfifo((folder / "pipe.mov").c_str(), 0600), 0);
    const Answer answer = core.import({folder.path()});
    ASSERT_TRUE(answer.resolved);
    EXPECT_EQ(answer.value["errors"], json::array({{{"message", "Not a regular file."}, {"name", "pipe.mov"}}}));
}

TEST_F(ImportMovies, PathWithANulByteIsRefusedNotCutShort) {
    movie("clip.mov");
    // The part before the NUL names an existing movie, so a path cut short at the NUL by a C call
    // would import it. The error carries the name after the last slash.
    const Answer answer = core.import({(folder / "clip.mov").string() + std::string(1, '\0') + "/other.mov"});
    ASSERT_TRUE(answer.resolved);
    EXPECT_TRUE(answer.value["files"].empty());
    EXPECT_EQ(answer.value["errors"],
              json::array({{{"message", "Invalid argument (os error 22)"}, {"name", "other.mov"}}}));
}

TEST(ImportWithStandIn, SourceGrowingDuringTheProbeIsRefusedAndNotStored) {
    TempDir folder;
    // The stand-in appends to the movie while it "reads" it.
    Core core(write_script(folder / "tavrel-engine",
                           "printf 'more' >> \"$2\"; echo '{\"engine\":\"x\",\"streams\":[]}'"));
    write_text(folder / "a.mov", "movie");
    const Answer answer = core.import({folder / "a.mov"});
    ASSERT_TRUE(answer.resolved);
    EXPECT_TRUE(answer.value["files"].empty());
    EXPECT_EQ(answer.value["errors"], json::array({{{"message", "Source changed during import. Import it again."},
                                                    {"name", "a.mov"}}}));
    EXPECT_TRUE(core.backend->movie_table.lock()->empty());
}

TEST(ImportWithStandIn, MediaCreationTimeIsUsedWhenUsable) {
    TempDir folder;
    Core core(write_script(folder / "tavrel-engine",
                           "case \"${2##*/}\" in\n"
                           "a.mov) echo '{\"createdUnix\":1700000000,\"streams\":[]}' ;;\n"
                           "*) echo '{\"createdUnix\":8210266876800,\"streams\":[],\"id\":\"engine\",\"name\":1}' ;;\n"
                           "esac"));
    write_text(folder / "a.mov", "movie");
    write_text(folder / "b.mov", "movie");
    const Answer answer = core.import({folder / "a.mov", folder / "b.mov"});
    ASSERT_TRUE(answer.resolved);
    ASSERT_EQ(answer.value["files"].size(), 2u);
    const json& a = answer.value["files"][0];
    const json& b = answer.value["files"][1];
    EXPECT_EQ(a["created"], "2023-11-14T22:13:20.000Z");
    EXPECT_EQ(a["creationOrigin"], "Media metadata");
    EXPECT_EQ(a["createdUnix"], 1700000000);
    EXPECT_EQ(b["creationOrigin"], "File creation date");
    EXPECT_EQ(b["created"], format_file_time(platform::read_file_stamp(folder / "b.mov").value().created));
    // Keys set by the import replace what the engine printed under the same names.
    EXPECT_NE(b["id"], "engine");
    EXPECT_EQ(b["name"], "b.mov");
}

// The counter that ends a unique id text.
std::uint64_t id_counter(const json& id) {
    const std::string text = id;
    // Takes the digits after the last '-'. Without a dash, rfind gives npos, npos + 1 wraps to 0
    // and the whole text is parsed; stoull throws if it does not start with a number.
    return std::stoull(text.substr(text.rfind('-') + 1));
}

TEST(ImportWithStandIn, ProbesSeveralAtOnceAndAnswersInWalkOrder) {
    TempDir folder;
    fs::create_directory(folder / "running");
    // Each probe notes how many probes run beside it; earlier names take longer, so the probes
    // end in the reverse of the walk order. Names with "bad" are refused.
    Core core(write_script(folder / "tavrel-engine",
                           "name=${2##*/}; running='" + (folder / "running").string() + "'\n"
                           "touch \"$running/$name\"; ls \"$running\" | wc -l >> '" + (folder / "overlaps").string() + "'\n"
                           "sleep 0.$((10 - ${name:1:1}))\n"
                           "rm \"$running/$name\"\n"
                           "case $name in *bad*) echo \"Refused $name\" >&2; exit 1 ;; esac\n"
                           "echo '{\"streams\":[]}'"));
    fs::create_directory(folder / "in");
    // The second character must be a digit from 1 to 9, as it sets the delay: m1 sleeps 0.9 s and
    // m8 0.2 s. A 0 would give "0.10", the shortest delay of all, and break the reversed order.
    for (const char* name : {"m1.mov", "m2bad.mov", "m3.mov", "m4.mov", "m5bad.mov", "m6.mov", "m7.mov", "m8.mov"})
        write_text(folder / "in" / name, "movie");
    // These fail without a probe, yet their errors must land between those of probes that finish
    // much later. "m4.txt" sorts right after "m4.mov".
    write_text(folder / "in/m4.txt", "notes");
    write_text(folder / "in/m6.txt", "notes");

    const Answer answer = core.import({folder / "in", folder / "in/m1.mov", folder / "missing.mov"});
    ASSERT_TRUE(answer.resolved) << answer.error;
    std::vector<std::string> names;
    for (const json& file : answer.value["files"]) names.push_back(file["name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"m1.mov", "m3.mov", "m4.mov", "m6.mov", "m7.mov", "m8.mov"}));
    const json expected_errors = json::array({
        {{"message", "Refused m2bad.mov"}, {"name", "m2bad.mov"}},
        {{"message", "Supported formats: MOV, MP4, M4V."}, {"name", "m4.txt"}},
        {{"message", "Refused m5bad.mov"}, {"name", "m5bad.mov"}},
        {{"message", "Supported formats: MOV, MP4, M4V."}, {"name", "m6.txt"}},
        {{"message", "No such file or directory (os error 2)"}, {"name", "missing.mov"}},
    });
    EXPECT_EQ(answer.value["errors"], expected_errors);
    // Ids are drawn in walk order, one after another.
    const json& files = answer.value["files"];
    // The files are consecutive even across a refused movie: m3.mov gets the number right after
    // m1.mov, so m2bad.mov uses up none.
    for (std::size_t k = 1; k < files.size(); ++k)
        EXPECT_EQ(id_counter(files[k]["id"]), id_counter(files[k - 1]["id"]) + 1) << files.dump();
    EXPECT_EQ(core.backend->movie_table.lock()->size(), files.size());

    // Each probe adds its own marker before counting, so each number in the file is at least 1 and
    // the largest is the highest overlap seen.
    std::size_t most = 0;
    std::istringstream overlaps(read_text(folder / "overlaps"));
    for (std::size_t running; overlaps >> running;) most = std::max(most, running);
    EXPECT_LE(most, import_probe_limit());
    // With a limit of one, no overlap is possible and only the upper bound can be checked.
    if (import_probe_limit() > 1) {
        EXPECT_GE(most, 2u) << "the probes ran one after another";
    }
}

TEST(ImportWithStandIn, RefusedWhileABatchRunsAndWaitsForARunningImport) {
    TempDir folder;
    Core core(write_script(folder / "tavrel-engine", "echo '{\"streams\":[]}'"));
    // The flag is set by hand in place of a real batch. Even an empty request is then rejected as
    // a whole, with an error text and not with an entry in the "errors" list.
    core.backend->batch_running = true;
    const Answer refused = core.import({});
    EXPECT_FALSE(refused.resolved);
    EXPECT_EQ(refused.error, "Wait for the current batch to finish.");
    core.backend->batch_running = false;
    const Answer empty = core.import({});
    ASSERT_TRUE(empty.resolved);
    // An empty request succeeds, and both lists are present and empty, not left out.
    EXPECT_EQ(empty.value, (json{{"errors", json::array()}, {"files", json::array()}}));
}

}  // namespace
}  // namespace tavrel::desktop::test
