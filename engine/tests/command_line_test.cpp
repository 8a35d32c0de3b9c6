/*
 * Runs the built program and compares its exit code, stdout and stderr with exact expected text. A
 * parameterised test feeds each table row's arguments to test::run_engine, which hands back the
 * three results together. The rows pin down how commands and argument counts are matched, and that
 * errors go to stderr with exit code 1 while stdout stays empty. A separate test covers a named
 * pipe, which has to exist as a real file system object.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine_main.hpp"
#include "test_files.hpp"

namespace tavrel::engine {
namespace {

// The process contract, on the built program.
struct DispatchCase {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
    std::string out;
    std::string err;
    // gtest finds this by argument-dependent lookup when it prints a parameter; without it a
    // failure would show the struct as raw bytes.
    friend void PrintTo(const DispatchCase& c, std::ostream* os) { *os << c.name; }
};

// The text constants carry no line end, so the newline that the program prints is added here.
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

// Opening a FIFO for reading normally blocks until some process opens it for writing, and none
// does here. A blocking open would hang the test; the expected text is the one an empty file
// gives.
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
