// The page's commands through the one entry, as the bridge calls them.
#include "core/backend.hpp"
#include "app/dispatch.hpp"
#include "app/setup.hpp"
#include "test_shell.hpp"

#include <stdexcept>

#include <gtest/gtest.h>

namespace tavrel::desktop {
namespace {

using nlohmann::json;
using test::Answer;
using test::TestShell;

// Sends commands by name with JSON arguments to a test shell and checks the answer, along with the
// programs, dialogs and events the shell recorded. Most tests start from a shell whose backend is
// already set up; one deliberately leaves the set-up out. Paths are put straight into the
// backend's published set, so reveal can be tested without running a batch. The tests at the end
// work on Responder alone, which turns a command's outcome into a single reply or rejection.
const std::string missing_state_tail = "`. You must call `.manage()` before using this command";

// A shell after a successful set-up, with its data folder in a temporary folder.
class Commands : public testing::Test {
protected:
    void SetUp() override {
        shell->resources = std::filesystem::path("/opt/tavrel app");
        // The lookup answers only XDG_CONFIG_HOME, so the set-up sees no other variable of the
        // machine and keeps its data in the temporary folder. The backend is fetched afterwards
        // because the state is filled by this call. If the set-up fails, the test body does not
        // run.
        ASSERT_TRUE(setup_backend(*shell, [&](const char* name) -> std::optional<std::string> {
            if (std::string(name) == "XDG_CONFIG_HOME") return config.path().string();
            return std::nullopt;
        }));
        backend = shell->state().backend();
    }

    void publish(const std::filesystem::path& path) { backend->published_outputs.lock()->insert(path); }

    // Declared first and so destroyed last, after the shell and backend that were given this
    // folder.
    test::TempDir config;
    std::shared_ptr<TestShell> shell = TestShell::create();
    std::shared_ptr<Backend> backend;
};

struct ArgumentCase {
    const char* name;
    const char* command;
    json args;
    std::string error;
};

// GoogleTest finds this by argument-dependent lookup and names the case in its messages; otherwise
// it would print the raw bytes of the struct.
void PrintTo(const ArgumentCase& item, std::ostream* out) { *out << item.name; }

// WithParamInterface adds just the parameter. TestWithParam would bring in a second testing::Test
// base beside the one Commands already has.
class ArgumentErrors : public Commands, public testing::WithParamInterface<ArgumentCase> {};

TEST_P(ArgumentErrors, RejectWithTheShellText) {
    const Answer answer = shell->invoke(GetParam().command, GetParam().args);
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.error, GetParam().error);
    // A refused call must have no effects, so nothing may have been started, emitted or asked
    // before the arguments were read.
    EXPECT_TRUE(shell->started_programs().empty());
    EXPECT_TRUE(shell->events().empty());
    EXPECT_TRUE(shell->dialog_requests().empty());
}

const std::string not_string = "[json.exception.type_error.302] type must be string, but is ";

// Arguments are read in a fixed order and the first bad one is reported. ImportPathsFirst also
// lacks recursive, but the wrong type of paths is named; ProcessOptionsBeforeTimecodes has a bad
// timecodes value, but the missing options come first. Keys and command names are case-sensitive,
// so "Value" does not count as value. Arguments that are not an object act like an object without
// keys. An unknown command is refused by name, which leaves two blanks in the text when the name
// is empty.
INSTANTIATE_TEST_SUITE_P(
    Table, ArgumentErrors,
    testing::Values(
        ArgumentCase{"RevealWithoutFile", "reveal", json::object(),
                     "invalid args `file` for command `reveal`: command reveal missing required key file"},
        ArgumentCase{"RevealWithNumber", "reveal", {{"file", 5}},
                     "invalid args `file` for command `reveal`: " + not_string + "number"},
        ArgumentCase{"ArgumentsNotAnObject", "reveal", json::array({"/a.mov"}),
                     "invalid args `file` for command `reveal`: command reveal missing required key file"},
        ArgumentCase{"SaveWithoutValue", "save_settings", {{"Value", 1}},
                     "invalid args `value` for command `save_settings`: command save_settings missing required key "
                     "value"},
        ArgumentCase{"PickKindNull", "pick", {{"kind", nullptr}},
                     "invalid args `kind` for command `pick`: " + not_string + "null"},
        ArgumentCase{"ImportWithoutRecursive", "import_movies", {{"paths", {"/a.mov"}}},
                     "invalid args `recursive` for command `import_movies`: command import_movies missing required "
                     "key recursive"},
        ArgumentCase{"ImportRecursiveAsText", "import_movies", {{"paths", {"/a.mov"}}, {"recursive", "true"}},
                     "invalid args `recursive` for command `import_movies`: [json.exception.type_error.302] type "
                     "must be boolean, but is string"},
        ArgumentCase{"ImportPathElementNumber", "import_movies", {{"paths", {"/a.mov", 2}}, {"recursive", true}},
                     "invalid args `paths` for command `import_movies`: " + not_string + "number"},
        ArgumentCase{"ImportPathsFirst", "import_movies", {{"paths", "/a.mov"}},
                     "invalid args `paths` for command `import_movies`: [json.exception.type_error.302] type must "
                     "be array, but is string"},
        ArgumentCase{"ProcessTimecodeNumber", "process_movies",
                     {{"ids", {"a"}}, {"options", json::object()}, {"timecodes", {{"a", 1}}}},
                     "invalid args `timecodes` for command `process_movies`: " + not_string + "number"},
        ArgumentCase{"ProcessTimecodesArray", "process_movies",
                     {{"ids", {"a"}}, {"options", json::object()}, {"timecodes", json::array()}},
                     "invalid args `timecodes` for command `process_movies`: [json.exception.type_error.302] type "
                     "must be object, but is array"},
        ArgumentCase{"ProcessOptionsBeforeTimecodes", "process_movies", {{"ids", {"a"}}, {"timecodes", 1}},
                     "invalid args `options` for command `process_movies`: command process_movies missing required "
                     "key options"},
        ArgumentCase{"ProcessIdsFirst", "process_movies", {{"ids", {1}}},
                     "invalid args `ids` for command `process_movies`: " + not_string + "number"},
        ArgumentCase{"NameInOtherCase", "Cancel", json::object(), "Command Cancel not found"},
        ArgumentCase{"OtherHostsCommand", "ui_ready", json::object(), "Command ui_ready not found"},
        ArgumentCase{"EmptyName", "", json::object(), "Command  not found"}),
    [](const auto& info) { return std::string(info.param.name); });

// The set-up is skipped here and the arguments are empty, so commands such as reveal have two
// reasons to fail. The missing state must be the one reported.
TEST(CommandsWithoutState, RejectNamingStateBeforeArguments) {
    auto shell = TestShell::create();
    for (const char* command : {"cancel", "reveal", "load_settings", "save_settings", "import_movies",
                                "process_movies"}) {
        const Answer answer = shell->invoke(command, json::object());
        EXPECT_FALSE(answer.resolved) << command;
        EXPECT_EQ(answer.error, "state not managed for field `state` on command `" + std::string(command) +
                                    missing_state_tail);
    }
    // Commands that do not need the state still run.
    shell->resources = std::filesystem::path("/opt/tavrel");
    EXPECT_TRUE(shell->invoke("third_party_notices", json::object()).resolved);
    EXPECT_TRUE(shell->invoke("destination", json::object()).resolved);
}

// The id was never imported, so these calls may still be rejected further on. The test only rules
// out the "invalid args" text, which means that options are handed on as they are, whatever their
// JSON type.
TEST_F(Commands, ProcessOptionsOfAnyTypeAreNotRefusedByTheDispatch) {
    for (const json& options : {json(5), json(nullptr), json::array()}) {
        const Answer answer =
            shell->invoke("process_movies", {{"ids", {"a"}}, {"options", options}, {"timecodes", {{"a", "x"}}}});
        EXPECT_EQ(answer.error.find("invalid args"), std::string::npos) << answer.error;
    }
}

// Extra argument keys are ignored. The flag stays set because no batch is there to take notice of
// it.
TEST_F(Commands, CancelWithoutBatchSetsTheFlagAndRepliesNull) {
    const Answer answer = shell->invoke("cancel", {{"unused", 1}});
    EXPECT_TRUE(answer.resolved);
    EXPECT_EQ(answer.value, nullptr);
    EXPECT_TRUE(backend->cancel_requested.load());
    EXPECT_FALSE(backend->batch_running.load());
}

TEST_F(Commands, RevealRefusesPathsNoBatchPublished) {
    publish("/srv/out/Tavrel Output/a b.mov");
    // In turn: the same name in another folder, another letter case, an empty path, and a relative
    // path that is the tail of the published one.
    for (const char* path : {"/srv/out/a b.mov", "/srv/out/Tavrel Output/A B.mov", "", "Tavrel Output/a b.mov"}) {
        const Answer answer = shell->invoke("reveal", {{"file", path}});
        EXPECT_FALSE(answer.resolved) << path;
        EXPECT_EQ(answer.error, "Unknown output file") << path;
    }
    EXPECT_TRUE(shell->started_programs().empty());
}

TEST_F(Commands, RevealShowsThePublishedFileSelected) {
    publish("/srv/out/Tavrel Output/a b's [1].mov");
    const Answer answer = shell->invoke("reveal", {{"file", "/srv/out/Tavrel Output/a b's [1].mov"}});
    ASSERT_TRUE(answer.resolved) << answer.error;
    EXPECT_EQ(answer.value, nullptr);
    const auto started = shell->started_programs();
    ASSERT_EQ(started.size(), 1u);
    // The URI stands inside single quotes in the list argument, so an apostrophe in the file name
    // has to become %27 or it would end the text early. Blanks and brackets are escaped too, while
    // slashes stay. The empty last argument is the startup id that ShowItems takes after the list.
    EXPECT_EQ(started[0].argv,
              (std::vector<std::string>{"gdbus", "call", "--session", "--dest", "org.freedesktop.FileManager1",
                                        "--object-path", "/org/freedesktop/FileManager1", "--method",
                                        "org.freedesktop.FileManager1.ShowItems",
                                        "['file:///srv/out/Tavrel%20Output/a%20b%27s%20%5B1%5D.mov']", ""}));

    // The file manager call failed: the folder is opened instead.
    ASSERT_TRUE(started[0].on_exit);
    // The answer was already given when the call to the file manager failed, so the fallback shows
    // only as a second started program. It opens the containing folder, without selecting the
    // file.
    started[0].on_exit(false);
    ASSERT_EQ(shell->started_programs().size(), 2u);
    EXPECT_EQ(shell->started_programs()[1].argv, (std::vector<std::string>{"xdg-open", "/srv/out/Tavrel Output"}));
    // A successful exit starts nothing, so the count stays at 2.
    started[0].on_exit(true);
    EXPECT_EQ(shell->started_programs().size(), 2u);
}

TEST_F(Commands, RevealMatchesComponentByComponent) {
    publish("/srv/out/clip_TC.mov");
    // Doubled and trailing slashes do not matter. Equality of std::filesystem::path would not be
    // enough for this, as it counts a trailing slash as one more, empty component.
    for (const char* path :
         {"/srv/out/clip_TC.mov", "/srv//out/clip_TC.mov", "/srv/out/clip_TC.mov/", "//srv/out//clip_TC.mov//"}) {
        EXPECT_TRUE(shell->invoke("reveal", {{"file", path}}).resolved) << path;
    }
}

TEST_F(Commands, RevealStartFailureIsTheRejection) {
    publish("/srv/out/clip_TC.mov");
    // With this set every start fails at once, unlike a program that starts and exits with a
    // failure. Reveal then tries the folder before it answers, and the rejection carries the start
    // error.
    shell->start_failure = "No such file or directory (os error 2)";
    const Answer answer = shell->invoke("reveal", {{"file", "/srv/out/clip_TC.mov"}});
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.error, "No such file or directory (os error 2)");
    const auto started = shell->started_programs();
    ASSERT_EQ(started.size(), 2u);  // the file manager, then the folder
    EXPECT_EQ(started[1].argv, (std::vector<std::string>{"xdg-open", "/srv/out"}));
}

TEST_F(Commands, ThirdPartyNoticesOpensTheNoticesPage) {
    const Answer answer = shell->invoke("third_party_notices", json::object());
    ASSERT_TRUE(answer.resolved) << answer.error;
    ASSERT_EQ(shell->started_programs().size(), 1u);
    // The blank in the resource folder needs no quoting, since the path is one element of the
    // argument list.
    EXPECT_EQ(shell->started_programs()[0].argv,
              (std::vector<std::string>{"xdg-open", "/opt/tavrel app/notices/index.html"}));

    shell->start_failure = "Permission denied (os error 13)";
    EXPECT_EQ(shell->invoke("third_party_notices", json::object()).error, "Permission denied (os error 13)");
    // The start failure is still set, yet the error is about the folder: it is looked up before
    // any program is started.
    shell->resources.reset();
    EXPECT_EQ(shell->invoke("third_party_notices", json::object()).error, "unable to determine the resource folder");
}

// The path goes into the URI unescaped, which is enough for tests that read the path.
DialogItem local(const std::string& path) { return DialogItem{std::filesystem::path(path), "file://" + path}; }

// No dialog answer is installed, so each dialog counts as dismissed. Pick always deals in lists
// and answers an empty one, while destination answers a single path or null.
TEST_F(Commands, DismissedDialogsAnswerEmptyListAndNull) {
    for (const char* kind : {"folder", "files"}) {
        const Answer answer = shell->invoke("pick", {{"kind", kind}});
        ASSERT_TRUE(answer.resolved) << answer.error;
        EXPECT_EQ(answer.value, json::array()) << kind;
    }
    const Answer folder = shell->invoke("destination", json::object());
    ASSERT_TRUE(folder.resolved) << folder.error;
    EXPECT_EQ(folder.value, nullptr);
}

TEST_F(Commands, DialogKindChoosesFolderOnlyForExactFolder) {
    shell->answer_dialogs([](const test::DialogRequest& request) -> std::optional<std::vector<DialogItem>> {
        if (request.kind == "folder") return std::vector<DialogItem>{local("/media/card")};
        // The names are out of order on purpose: the reply must keep the dialog's order and not
        // sort them.
        return std::vector<DialogItem>{local("/m/c.mov"), local("/m/a.mov"), local("/m/b.mp4")};
    });
    EXPECT_EQ(shell->invoke("pick", {{"kind", "folder"}}).value, json::array({"/media/card"}));
    // "Folder" and the empty text are not refused; any kind other than the exact "folder" opens
    // the file dialog.
    for (const char* kind : {"files", "Folder", ""}) {
        EXPECT_EQ(shell->invoke("pick", {{"kind", kind}}).value, json({"/m/c.mov", "/m/a.mov", "/m/b.mp4"})) << kind;
    }
    EXPECT_EQ(shell->invoke("destination", json::object()).value, "/media/card");

    const auto requests = shell->dialog_requests();
    // One folder pick, three file picks and one destination, recorded in the order of the calls.
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[0].kind, "folder");
    EXPECT_EQ(requests[0].title, std::nullopt);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(requests[i].kind, "files");
        EXPECT_EQ(requests[i].title, std::nullopt);
        ASSERT_EQ(requests[i].filters.size(), 1u);
        EXPECT_EQ(requests[i].filters[0].name, "Movies");
        EXPECT_EQ(requests[i].filters[0].extensions, (std::vector<std::string>{"mov", "mp4", "m4v"}));
    }
    EXPECT_EQ(requests[4].kind, "folder");
    // Both folder dialogs have the same kind; the title is what tells destination from a folder
    // pick.
    EXPECT_EQ(requests[4].title, "Choose output folder");
}

TEST_F(Commands, DialogPathsBecomeText) {
    shell->answer_dialogs([](const test::DialogRequest& request) -> std::optional<std::vector<DialogItem>> {
        if (request.kind == "folder") return std::vector<DialogItem>{local("/m/bad\xFF\xC3 name")};
        return std::vector<DialogItem>{local("/m/a.mov"), DialogItem{std::nullopt, "sftp://host/b.mov"}};
    });
    // Each invalid byte becomes its own U+FFFD, written EF BF BD in UTF-8. 0xC3 would begin a
    // two-byte character, but a blank follows it, so it alone is replaced and the blank is kept.
    EXPECT_EQ(shell->invoke("destination", json::object()).value, "/m/bad\xEF\xBF\xBD\xEF\xBF\xBD name");
    EXPECT_EQ(shell->invoke("pick", {{"kind", "folder"}}).value, json::array({"/m/bad\xEF\xBF\xBD\xEF\xBF\xBD name"}));
    // One item without a local path rejects the whole pick, even though the first item could be
    // used.
    const Answer files = shell->invoke("pick", {{"kind", "files"}});
    EXPECT_FALSE(files.resolved);
    EXPECT_EQ(files.error, "URL is not a valid path: sftp://host/b.mov");
}

TEST_F(Commands, BodyThatThrowsIsRejectedWithItsMessage) {
    shell->answer_dialogs([](const test::DialogRequest&) -> std::optional<std::vector<DialogItem>> {
        throw std::runtime_error("dialog facility broke");
    });
    // The exception must not leave invoke. It becomes a rejection that names the command and
    // carries the exception's message.
    const Answer answer = shell->invoke("destination", json::object());
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.error, "Command destination failed: dialog facility broke");
}

TEST_F(Commands, ConcurrentCallsAreAnsweredIndependently) {
    shell->answer_dialogs([](const test::DialogRequest& request) -> std::optional<std::vector<DialogItem>> {
        // The title has to be tested first, because destination also asks for a folder and would
        // otherwise be answered with "/in".
        if (request.title) return std::vector<DialogItem>{local("/out")};
        if (request.kind == "folder") return std::vector<DialogItem>{local("/in")};
        return std::nullopt;
    });
    // Must come before the calls below, or a dialog could be answered before all three are open.
    shell->hold_dialogs();
    auto files = shell->invoke_async("pick", {{"kind", "files"}});
    auto folder = shell->invoke_async("pick", {{"kind", "folder"}});
    auto destination = shell->invoke_async("destination", json::object());
    // All three dialogs are open at once, and synchronous commands still answer meanwhile.
    shell->wait_for_dialog_requests(3);
    EXPECT_TRUE(shell->invoke("cancel", json::object()).resolved);
    EXPECT_TRUE(shell->invoke("load_settings", json::object()).resolved);
    // A wait of zero only polls: the call is still pending although other commands have been
    // answered since.
    EXPECT_EQ(files.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    // Without this the get calls below would block, as the held dialogs never answer.
    shell->release_dialogs();
    EXPECT_EQ(files.get().value, json::array());
    EXPECT_EQ(folder.get().value, json::array({"/in"}));
    EXPECT_EQ(destination.get().value, "/out");
}

TEST(ResponderTest, AnswersOnceAndRejectsUnwritableValues) {
    std::vector<std::string> answers;
    Responder responder([&](std::string text) { answers.push_back("reply " + text); },
                        [&](std::string text) { answers.push_back("reject " + text); });
    // The value can be built, but writing it as text throws because 0xFF is not valid UTF-8. The
    // responder turns that into a rejection, which counts as its one answer, so the later reply
    // and reject are dropped.
    responder.reply(json("\xFF"));
    responder.reply(json(1));
    responder.reject("late");
    EXPECT_EQ(answers, (std::vector<std::string>{
                           "reject [json.exception.type_error.316] invalid UTF-8 byte at index 0: 0xFF"}));
}

// A call whose every copy of the responder goes without an answer is rejected once, when the
// last copy goes; an answered one is left alone.
TEST(ResponderTest, RejectsACallThatEndsWithoutAnAnswer) {
    std::vector<std::string> answers;
    // The callbacks hold a reference to answers, which therefore has to outlive every responder
    // made here; the destructor may still write to it.
    const auto make = [&] {
        return Responder([&](std::string text) { answers.push_back("reply " + text); },
                         [&](std::string text) { answers.push_back("reject " + text); });
    };
    {
        Responder first = make();
        {
            Responder copy = first;
        }
        // The copy is gone, but first can still answer, so the call is not yet given up.
        EXPECT_TRUE(answers.empty());
    }
    {
        Responder answered = make();
        answered.reply(json(1));
    }
    // The rejection comes from the end of the first block and the reply from the second. There is
    // no third entry, so destroying an answered responder adds nothing.
    EXPECT_EQ(answers, (std::vector<std::string>{"reject The command ended without an answer.", "reply 1"}));
}

}  // namespace
}  // namespace tavrel::desktop
