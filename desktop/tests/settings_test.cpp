// Settings model, the settings file and its siblings, read and written the way the page does it.
#include "core/settings.hpp"
#include "app/setup.hpp"
#include "platform/absolute_path.hpp"
#include "platform/atomic_file.hpp"
#include "test_shell.hpp"

#include <cerrno>

#include <gtest/gtest.h>

namespace tavrel::desktop {
namespace {

using nlohmann::json;
using test::folder_names;
using test::read_text;
using test::TempDir;
using test::write_text;

// The full set of thirteen keys that expected results are built from. JSON objects compare by key
// and value, so the order written here does not matter.
const json defaults = json::parse(R"({
  "copy": true, "destination": null, "direction": "add", "mode": "auto", "number": false,
  "offset": "00:00:00:00", "prefix": "TC_", "recursive": true, "rename": false, "retain": true,
  "source": "embedded", "start": "01:00:00:00", "timezone": "local"})");

// A two-byte UTF-8 character and a character outside the Basic Multilingual Plane.
const std::string e_acute = "\xC3\xA9";
const std::string clef = "\xF0\x9D\x84\x9E";

// Works on a copy, so defaults stays intact for the next case. A null, which is what {} gives in
// the case tables, skips the update; update() would throw on a value that is not an object.
json with_changes(json changes) {
    json value = defaults;
    if (changes.is_object()) value.update(changes);
    return value;
}

// The result has times * piece.size() bytes: 100 copies of e_acute are 100 characters but 200
// bytes, which lets a case tell a character limit from a byte limit.
std::string repeat(const std::string& piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

struct SanitizeCase {
    // Becomes the last part of the test's name, so it must be unique in its table and hold only
    // letters, digits and underscores.
    const char* name;
    json input;
    json changes;  // expected = defaults with these keys replaced
};

// GoogleTest finds this overload through the argument's namespace. Without it a failing case would
// be printed as the raw bytes of the struct.
void PrintTo(const SanitizeCase& item, std::ostream* out) { *out << item.name; }

class SanitizeSettings : public testing::TestWithParam<SanitizeCase> {};

// Compares the whole object, so one check shows that refused values fall back to their defaults,
// that accepted ones survive and that no unknown key such as "theme" is left over.
TEST_P(SanitizeSettings, KeepsOnlyAcceptedValues) {
    EXPECT_EQ(sanitize_settings(GetParam().input), with_changes(GetParam().changes));
}

std::vector<SanitizeCase> sanitize_cases() {
    // One slash and 4095 letters make exactly 4096 bytes, the longest accepted destination. The
    // 4097-byte case appends one more letter and must fall back to null.
    const std::string long_destination = "/" + repeat("d", 4095);
    // Each row is a name, the input and the expected changes, where {} means plain defaults.
    // Several rows sit at a limit. Eleven clefs are 44 bytes and 22 UTF-16 units yet pass as a
    // start, while fourteen ASCII characters do not, so the start is measured in code points. A
    // prefix may have 100 characters whatever their byte count. An existing folder is not required
    // of a destination, but an absolute path is.
    return {
        {"NotAnObjectArray", json::array({1, 2}), {}},
        {"NotAnObjectNumber", 5, {}},
        {"NotAnObjectString", "copy", {}},
        {"NotAnObjectNull", nullptr, {}},
        {"EveryKeyAccepted",
         {{"source", "custom"}, {"start", "10:00:00;00"}, {"mode", "drop"}, {"offset", ""}, {"direction", "subtract"},
          {"timezone", "utc"}, {"copy", false}, {"destination", "/srv/out"}, {"retain", false}, {"rename", true},
          {"prefix", "X-"}, {"number", true}, {"recursive", false}},
         {{"source", "custom"}, {"start", "10:00:00;00"}, {"mode", "drop"}, {"offset", ""}, {"direction", "subtract"},
          {"timezone", "utc"}, {"copy", false}, {"destination", "/srv/out"}, {"retain", false}, {"rename", true},
          {"prefix", "X-"}, {"number", true}, {"recursive", false}}},
        {"EnumeratedInOtherCase", {{"source", "Custom"}, {"mode", "DROP"}, {"timezone", "UTC"}}, {}},
        {"EnumeratedNotAString", {{"direction", 1}, {"mode", nullptr}}, {}},
        {"BooleanAsTextOrNumber", {{"copy", "false"}, {"retain", 0}, {"rename", 1}, {"recursive", "false"}}, {}},
        {"StartOfFourteenCharacters", {{"start", "01:00:00:00:00"}}, {}},
        {"StartOfElevenCharactersOutsideTheBmp", {{"start", repeat(clef, 11)}}, {{"start", repeat(clef, 11)}}},
        {"StartAsNumber", {{"start", 10}}, {}},
        {"PrefixOf101Characters", {{"prefix", repeat("p", 101)}}, {}},
        {"PrefixOf100TwoByteCharacters", {{"prefix", repeat(e_acute, 100)}}, {{"prefix", repeat(e_acute, 100)}}},
        {"Destination4096Bytes", {{"destination", long_destination}}, {{"destination", long_destination}}},
        {"Destination4097Bytes", {{"destination", long_destination + "d"}}, {}},
        {"DestinationRelative", {{"destination", "Movies/out"}}, {}},
        {"DestinationEmpty", {{"destination", ""}}, {}},
        {"DestinationWindowsDrive", {{"destination", "C:\\Movies"}}, {}},
        {"DestinationMissingFolder", {{"destination", "/no/such/folder"}}, {{"destination", "/no/such/folder"}}},
        {"DestinationNotAString", {{"destination", json::array({"/a"})}}, {}},
        {"UnknownKeysDropped", {{"theme", "dark"}, {"mode", "non-drop"}}, {{"mode", "non-drop"}}},
    };
}

// The lambda puts the case name into the test name, giving for example
// Table/SanitizeSettings.KeepsOnlyAcceptedValues/StartAsNumber, which can be used as a filter.
INSTANTIATE_TEST_SUITE_P(Table, SanitizeSettings, testing::ValuesIn(sanitize_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

struct WindowsPathCase {
    const char* path;
    bool absolute;
};

TEST(WindowsAbsolutePath, Table) {
    // A drive path needs a letter, a colon and then a slash of either kind: "C:Movies" depends on
    // the drive's current folder and "\Movies" on the current drive, so both are relative. A
    // network path needs a server and a share that is not empty, which is why "\\server\" fails.
    const WindowsPathCase cases[] = {
        {"C:\\Movies", true},        {"c:/Movies", true},       {"C:\\", true},
        {"C:Movies", false},         {"C:", false},             {"\\Movies", false},
        {"/Movies", false},          {"\\\\server\\share\\Movies", true}, {"//server/share", true},
        {"\\\\server", false},       {"\\\\server\\", false},   {"\\\\?\\C:\\Movies", true},
        {"\\\\?\\UNC\\server\\share", true}, {"\\\\.\\pipe\\x", true}, {"", false},
        {"Movies", false},           {"1:\\Movies", false},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the streamed
    // path tells which row failed.
    for (const auto& [path, absolute] : cases) {
        EXPECT_EQ(platform::is_windows_absolute_path(path), absolute) << path;
    }
}

TEST(SettingsFile, LayoutIsPrettyWithSortedKeysAndEscapes) {
    TempDir folder;
    // Sanitising supplies the eleven keys not given here, so the file holds the complete set. The
    // prefix mixes control characters, a quote, a backslash, a two-byte character and a slash, and
    // is short enough to be accepted.
    const json value = sanitize_settings({{"prefix", "a\x01\b\f\n\r\t\"\\" + e_acute + "/"}, {"destination", "/x y"}});
    ASSERT_TRUE(platform::write_json_atomic(folder / "settings.json", value));
    // An exact text comparison: two-space indent, no newline after the closing brace, control
    // characters escaped, but the two-byte character and the slash written as they are.
    EXPECT_EQ(read_text(folder / "settings.json"),
              "{\n"
              "  \"copy\": true,\n"
              "  \"destination\": \"/x y\",\n"
              "  \"direction\": \"add\",\n"
              "  \"mode\": \"auto\",\n"
              "  \"number\": false,\n"
              "  \"offset\": \"00:00:00:00\",\n"
              "  \"prefix\": \"a\\u0001\\b\\f\\n\\r\\t\\\"\\\\" + e_acute + "/\",\n"
              "  \"recursive\": true,\n"
              "  \"rename\": false,\n"
              "  \"retain\": true,\n"
              "  \"source\": \"embedded\",\n"
              "  \"start\": \"01:00:00:00\",\n"
              "  \"timezone\": \"local\"\n"
              "}");
    // With the target as the sole name, neither a temporary nor a backup is left after a
    // successful save.
    EXPECT_EQ(folder_names(folder.path()), std::vector<std::string>{"settings.json"});
}

// Neither path ends in a file name, so there is nothing to derive a temporary or a backup name
// from.
TEST(SettingsFile, InvalidTargetsAreRefused) {
    EXPECT_EQ(platform::write_json_atomic("", json::object()).error(), "Invalid settings path");
    EXPECT_EQ(platform::write_json_atomic("/", json::object()).error(), "Invalid settings path");
}

TEST(SettingsFile, TemporaryThatCannotBeCreatedLeavesTheTargetAlone) {
    // The temporary name adds a unique id to the stem, which makes this name too long to create.
    TempDir folder;
    // 240 letters and ".json" make 245 bytes, which still fits the 255-byte name limit usual on
    // Linux, so the old file itself can be created.
    const auto target = folder / (std::string(240, 's') + ".json");
    write_text(target, "old");
    const Status saved = platform::write_json_atomic(target, json::object());
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "File name too long (os error 36)");
    EXPECT_EQ(read_text(target), "old");
    // The folder must list the target alone: the failed attempt may leave neither a temporary nor
    // a backup behind.
    EXPECT_EQ(folder_names(folder.path()), std::vector<std::string>{target.filename()});
}

// A rename that fails on its n-th call (1-based) with EIO and works otherwise.
platform::RenameFile failing_rename(int failing_call, std::vector<std::string>& calls) {
    // The list is captured by reference and must outlive the returned function; the number is
    // copied.
    return [failing_call, &calls](const char* from, const char* to) {
        calls.push_back(std::filesystem::path(from).filename().string() + " -> " +
                        std::filesystem::path(to).filename().string());
        // The call has already been recorded, so the size of the list is its 1-based number: with
        // failing_call 2, the first and third calls go through.
        if (static_cast<int>(calls.size()) == failing_call) {
            // The error text of a failed save is made from errno, so it must be set here; EIO is
            // what yields "Input/output error (os error 5)".
            errno = EIO;
            return -1;
        }
        // The other calls really move the files, so the contents checked afterwards are the result
        // of actual renames on disk.
        return ::rename(from, to);
    };
}

TEST(SettingsFile, FailedRenamesLeaveTheOldFileInPlace) {
    // A save over an existing file renames twice: first the old file to settings.previous, then
    // the temporary to settings.json. Each pass breaks one of these steps in a fresh folder.
    for (const int failing_call : {1, 2}) {
        SCOPED_TRACE(failing_call);
        TempDir folder;
        write_text(folder / "settings.json", "old");
        std::vector<std::string> calls;
        const Status saved =
            platform::write_json_atomic(folder / "settings.json", json::object(), failing_rename(failing_call, calls));
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error(), "Input/output error (os error 5)");
        EXPECT_EQ(read_text(folder / "settings.json"), "old");
        // The temporary must be removed on both failure paths, and settings.previous must be gone
        // again after the second one.
        EXPECT_EQ(folder_names(folder.path()), std::vector<std::string>{"settings.json"});
        ASSERT_GE(calls.size(), 1u);
        EXPECT_EQ(calls[0], "settings.json -> settings.previous");
        if (failing_call == 2) {
            // Moving the new file into place failed: the old one comes back from the backup.
            ASSERT_EQ(calls.size(), 3u);
            // The middle of the temporary's name differs from save to save, so just its beginning
            // and end are compared.
            EXPECT_TRUE(calls[1].starts_with("settings.")) << calls[1];
            EXPECT_TRUE(calls[1].ends_with(".tmp -> settings.json")) << calls[1];
            EXPECT_EQ(calls[2], "settings.previous -> settings.json");
        }
    }
}

struct ReadCase {
    const char* name;
    std::string bytes;
    // Empty when the file must be refused, which is distinct from a file that holds a JSON null.
    std::optional<json> value;
};

TEST(SettingsFile, ReadAcceptsOnlyOneCleanJsonText) {
    // White space around the value means the four characters JSON allows, so a form feed is
    // refused. The byte-order mark needs its own row because the JSON library skips one by itself.
    // The invalid string has the first byte of a two-byte character followed directly by the
    // closing quote.
    const ReadCase cases[] = {
        {"object", "{\"mode\":\"drop\"}", json{{"mode", "drop"}}},
        {"white space around", " \t\r\n{}\n ", json::object()},
        {"array", "[1]", json::array({1})},
        {"byte-order mark", "\xEF\xBB\xBF{}", std::nullopt},
        {"text after the value", "{} x", std::nullopt},
        {"second value", "{}{}", std::nullopt},
        {"invalid UTF-8 in a string", "{\"prefix\":\"\xC3\"}", std::nullopt},
        {"form feed around", "\f{}", std::nullopt},
        {"empty", "", std::nullopt},
        {"truncated", "{\"mode\":", std::nullopt},
    };
    TempDir folder;
    for (const ReadCase& item : cases) {
        write_text(folder / "settings.json", item.bytes);
        EXPECT_EQ(read_json_file(folder / "settings.json"), item.value) << item.name;
    }
    // A missing file and a folder in place of a file both give an empty result rather than an
    // exception.
    EXPECT_EQ(read_json_file(folder / "missing.json"), std::nullopt);
    EXPECT_EQ(read_json_file(folder.path()), std::nullopt);
}

// Start-up and saves over every set of files that an interrupted save can leave behind.
struct LeftoverCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // in the data folder before start-up
    json loaded_changes;                                      // load_settings = defaults with these
    std::vector<std::pair<std::string, std::string>> after_start;  // files checked after start-up
    // Compared as a list, so order counts: "settings.1-2-3.tmp" stands before "settings.json"
    // because '1' sorts before 'j'.
    std::vector<std::string> after_save;                            // every name left after a save
};

void PrintTo(const LeftoverCase& item, std::ostream* out) { *out << item.name; }

class SettingsLeftovers : public testing::TestWithParam<LeftoverCase> {};

TEST_P(SettingsLeftovers, StartUpReadsAndNextSaveCleansUp) {
    const LeftoverCase& item = GetParam();
    TempDir config;
    const auto data = config / "Tavrel";
    // With no files listed the data folder stays missing, so the save further down also has to
    // create it.
    if (!item.files.empty()) std::filesystem::create_directories(data);
    for (const auto& [name, text] : item.files) write_text(data / name, text);

    auto shell = test::TestShell::create();
    shell->resources = config.path();
    // Just this one variable is answered, which places the data folder at config/Tavrel and keeps
    // the real user's settings out of the test.
    ASSERT_TRUE(setup_backend(*shell, [&](const char* name) -> std::optional<std::string> {
        if (std::string(name) == "XDG_CONFIG_HOME") return config.path().string();
        return std::nullopt;
    }));

    const json expected = with_changes(item.loaded_changes);
    const test::Answer loaded = shell->invoke("load_settings", json::object());
    ASSERT_TRUE(loaded.resolved) << loaded.error;
    EXPECT_EQ(loaded.value, expected);
    // Must run before the save, which removes settings.previous. It shows that start-up by itself
    // leaves a backup beside a damaged file untouched.
    for (const auto& [name, text] : item.after_start) EXPECT_EQ(read_text(data / name), text) << name;

    // A save replaces the whole value instead of merging into the loaded one: after FileOnly has
    // loaded mode "drop", sending rename alone puts mode back to "auto".
    const test::Answer saved = shell->invoke("save_settings", {{"value", {{"rename", true}}}});
    ASSERT_TRUE(saved.resolved) << saved.error;
    EXPECT_EQ(folder_names(data), item.after_save);
    json on_disk = defaults;
    on_disk["rename"] = true;
    EXPECT_EQ(json::parse(read_text(data / "settings.json")), on_disk);
    EXPECT_EQ(shell->invoke("load_settings", json::object()).value, on_disk);
}

// The backup counts when settings.json is absent. If the file exists it decides alone, even when
// damaged: "{\"mode\":" loads as defaults although the backup says "drop". The next save clears
// the backup but keeps a stray temporary, whose name is not one of the two fixed ones.
INSTANTIATE_TEST_SUITE_P(
    Table, SettingsLeftovers,
    testing::Values(
        LeftoverCase{"NoFolderYet", {}, {}, {}, {"settings.json"}},
        LeftoverCase{"FileOnly", {{"settings.json", R"({"mode":"drop","theme":1})"}}, {{"mode", "drop"}}, {},
                     {"settings.json"}},
        LeftoverCase{"BackupOnly", {{"settings.previous", R"({"mode":"drop"})"}}, {{"mode", "drop"}}, {},
                     {"settings.json"}},
        LeftoverCase{"FileAndOldBackup",
                     {{"settings.json", R"({"mode":"drop"})"}, {"settings.previous", R"({"mode":"non-drop"})"}},
                     {{"mode", "drop"}}, {}, {"settings.json"}},
        LeftoverCase{"DamagedFileLeavesBackupAlone",
                     {{"settings.json", "{\"mode\":"}, {"settings.previous", R"({"mode":"drop"})"}}, {},
                     {{"settings.previous", R"({"mode":"drop"})"}}, {"settings.json"}},
        LeftoverCase{"FileWithByteOrderMark", {{"settings.json", "\xEF\xBB\xBF{\"mode\":\"drop\"}"}}, {}, {},
                     {"settings.json"}},
        LeftoverCase{"FileHoldingAnArray", {{"settings.json", "[]"}}, {}, {}, {"settings.json"}},
        LeftoverCase{"StrayTemporaryIsNeverDeleted",
                     {{"settings.json", R"({"number":true})"}, {"settings.1-2-3.tmp", "{"}}, {{"number", true}}, {},
                     {"settings.1-2-3.tmp", "settings.json"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SaveSettings, FailureKeepsValueAndFiles) {
    TempDir config;
    // A regular file at the folder's path makes every attempt to create something below it fail
    // with ENOTDIR, error 20 on Linux. Start-up still succeeds because it writes nothing.
    write_text(config / "Tavrel", "a file where the data folder belongs");
    auto shell = test::TestShell::create();
    shell->resources = config.path();
    ASSERT_TRUE(setup_backend(*shell, [&](const char*) { return std::optional<std::string>(config.path()); }));

    const test::Answer saved = shell->invoke("save_settings", {{"value", {{"mode", "drop"}}}});
    EXPECT_FALSE(saved.resolved);
    EXPECT_EQ(saved.error, "Not a directory (os error 20)");
    // The refused "drop" must not show up in a later load; the page goes on seeing the value from
    // before the save.
    EXPECT_EQ(shell->invoke("load_settings", json::object()).value, defaults);
}

TEST(SaveSettings, UndeletableOldBackupLeavesTheFileUntouched) {
    TempDir config;
    const auto data = config / "Tavrel";
    // A folder that is not empty cannot be removed as a file, so clearing the old backup fails
    // with EISDIR, error 21. This call also creates the data folder needed by the next line.
    std::filesystem::create_directories(data / "settings.previous" / "inside");
    write_text(data / "settings.json", R"({"mode":"drop"})");
    auto shell = test::TestShell::create();
    shell->resources = config.path();
    ASSERT_TRUE(setup_backend(*shell, [&](const char*) { return std::optional<std::string>(config.path()); }));

    const test::Answer saved = shell->invoke("save_settings", {{"value", {{"mode", "non-drop"}}}});
    EXPECT_FALSE(saved.resolved);
    EXPECT_EQ(saved.error, "Is a directory (os error 21)");
    EXPECT_EQ(read_text(data / "settings.json"), R"({"mode":"drop"})");
    // The extra parentheses are needed because the macro would otherwise split its arguments at
    // the comma inside the braces.
    EXPECT_EQ(folder_names(data), (std::vector<std::string>{"settings.json", "settings.previous"}));
    EXPECT_EQ(shell->invoke("load_settings", json::object()).value["mode"], "drop");
}

TEST(SaveSettings, AnyValueIsSanitisedNeverRefused) {
    TempDir config;
    auto shell = test::TestShell::create();
    shell->resources = config.path();
    ASSERT_TRUE(setup_backend(*shell, [&](const char*) { return std::optional<std::string>(config.path()); }));
    // Saves something other than the defaults first, so that the first pass of the loop proves a
    // real replacement and not an unchanged value.
    ASSERT_TRUE(shell->invoke("save_settings", {{"value", {{"mode", "drop"}}}}).resolved);
    // A value that is not an object sanitises to plain defaults, and so does an array that merely
    // looks like a key and its value.
    for (const json& value : {json(3), json(nullptr), json::array({"mode", "drop"})}) {
        const test::Answer saved = shell->invoke("save_settings", {{"value", value}});
        EXPECT_TRUE(saved.resolved) << value;
        EXPECT_EQ(shell->invoke("load_settings", json::object()).value, defaults) << value;
        EXPECT_EQ(json::parse(read_text(config / "Tavrel" / "settings.json")), defaults);
    }
}

}  // namespace
}  // namespace tavrel::desktop
