#include "command_line.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine_main.hpp"
#include "test_files.hpp"

namespace tavrel::engine {
namespace {

struct SplitCase {
    const char* name;
    std::u16string line;
    std::vector<std::u16string> args;
    friend void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }
};

class SplitCommandLineTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLineTest, SplitsLikeTheCRunTime) {
    EXPECT_EQ(split_command_line(GetParam().line, u"C:\\own.exe"), GetParam().args);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitCommandLineTest,
    ::testing::Values(
        SplitCase{"empty_line_gives_own_path", u"", {u"C:\\own.exe"}},
        SplitCase{"program_only", u"engine.exe", {u"engine.exe"}},
        SplitCase{"program_quotes_dropped_backslashes_kept", u"\"C:\\Program Files\\e.exe\"  probe",
                  {u"C:\\Program Files\\e.exe", u"probe"}},
        SplitCase{"blanks_and_tabs_separate", u"e probe \t a.mov", {u"e", u"probe", u"a.mov"}},
        SplitCase{"quoted_blank_kept", u"e probe \"My Movie.mov\"", {u"e", u"probe", u"My Movie.mov"}},
        SplitCase{"empty_quoted_argument", u"e probe \"\"", {u"e", u"probe", u""}},
        SplitCase{"doubled_quote_inside_quotes", u"e \"a\"\"b\"", {u"e", u"a\"b"}},
        SplitCase{"odd_backslashes_before_quote", u"e a\\\"b", {u"e", u"a\"b"}},
        SplitCase{"three_backslashes_before_quote", u"e a\\\\\\\"b", {u"e", u"a\\\"b"}},
        SplitCase{"even_backslashes_toggle_quoting", u"e \"a\\\\\" b", {u"e", u"a\\", u"b"}},
        SplitCase{"single_backslash_before_closing_quote_runs_on", u"e \"C:\\dir\\\" next",
                  {u"e", u"C:\\dir\" next"}},
        SplitCase{"backslashes_without_quote_literal", u"e C:\\a\\\\b", {u"e", u"C:\\a\\\\b"}},
        SplitCase{"trailing_blanks_add_nothing", u"e probe   ", {u"e", u"probe"}},
        SplitCase{"unterminated_quote_keeps_argument", u"e \"", {u"e", u""}}),
    [](const auto& info) { return std::string(info.param.name); });

// The process contract, on the built program.
struct DispatchCase {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
    std::string out;
    std::string err;
    friend void PrintTo(const DispatchCase& c, std::ostream* os) { *os << c.name; }
};

const std::string usage = std::string(usage_text) + "\n";

class EngineDispatchTest : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(EngineDispatchTest, FollowsTheProcessContract) {
    const DispatchCase& c = GetParam();
    const test::ProcessResult result = test::run_engine(c.args);
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EngineDispatchTest,
    ::testing::Values(
        DispatchCase{"no_arguments", {}, 1, "", usage},
        DispatchCase{"version", {"--version"}, 0, std::string(version_line) + "\n", ""},
        DispatchCase{"version_ignores_rest", {"--version", "probe", "x"}, 0, std::string(version_line) + "\n", ""},
        DispatchCase{"probe_alone", {"probe"}, 1, "", usage},
        DispatchCase{"probe_two_paths", {"probe", "a", "b"}, 1, "", usage},
        DispatchCase{"write_two_arguments", {"write", "a", "b"}, 1, "", usage},
        DispatchCase{"write_four_arguments", {"write", "a", "b", "c", "d"}, 1, "", usage},
        DispatchCase{"capital_command", {"PROBE", "a"}, 1, "", usage},
        DispatchCase{"capital_first_letter", {"Probe", "a"}, 1, "", usage},
        DispatchCase{"blank_around_command", {" probe", "a"}, 1, "", usage},
        DispatchCase{"empty_command", {"", "a"}, 1, "", usage},
        DispatchCase{"help_option", {"-h"}, 1, "", usage},
        DispatchCase{"command_not_utf8", {"pr\xFF", "a"}, 1, "", usage},
        DispatchCase{"timecode_not_utf8_before_input_opened",
                     {"write", "/nonexistent/in.mov", "/nonexistent/out.mov", "01:00:00:0\xFF"},
                     1,
                     "",
                     "Invalid timecode string\n"},
        DispatchCase{"probe_missing_file", {"probe", "/nonexistent/movie.mov"}, 1, "",
                     "No such file or directory (os error 2)\n"},
        DispatchCase{"probe_empty_path", {"probe", ""}, 1, "", "No such file or directory (os error 2)\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EngineDispatch, ProbeOfAFifoWithoutWriterEndsInsteadOfWaiting) {
    const test::TempDir dir;
    const auto fifo = dir / "movie.mov";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const test::ProcessResult result = test::run_engine({"probe", fifo.string()});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Expected one movie metadata atom\n");
}

}  // namespace
}  // namespace tavrel::engine
