/*
 * Checks that copying a source moves the requested number of bytes and reports its progress in
 * steps up to 0.9. The copy loop asks a channel for one transfer after another; a scripted channel
 * fixes the size of each transfer to test the schedule and early end, while the file channel is
 * tested with real files. A replacement pwrite, steered by a static descriptor, simulates a system
 * that accepts no bytes. That descriptor must be set back to -1 after use, since it acts on the
 * whole process.
 */
#include "source_copy.hpp"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sstream>
#include <sys/mman.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "engine_error.hpp"
#include "failure_of.hpp"
#include "test_files.hpp"

// Writes to this descriptor are accepted with a count of 0 (a system that takes no bytes);
// every other write goes to the real call.
static int pwrite_accepts_nothing_on = -1;

// A definition in the test program takes precedence over the C library's during dynamic linking,
// so calls from the engine code land here too.
extern "C" ssize_t pwrite(int fd, const void* data, size_t count, off_t offset) {
    using Pwrite = ssize_t (*)(int, const void*, size_t, off_t);
    // RTLD_NEXT finds the next definition after this one; calling pwrite by name would recurse.
    // The static keeps the address after the first call.
    static const auto real = reinterpret_cast<Pwrite>(::dlsym(RTLD_NEXT, "pwrite"));
    if (fd == pwrite_accepts_nothing_on && count > 0) return 0;
    return real(fd, data, count, offset);
}

namespace tavrel::engine {
namespace {

constexpr std::uint64_t MiB = 1024 * 1024;

// A source of `available` bytes that hands out at most `step` bytes per transfer.
class ScriptedChannel : public CopyChannel {
public:
    ScriptedChannel(std::uint64_t available, std::uint64_t step) : available_(available), step_(step) {}
    // The running total doubles as the next expected offset, so a gap or a repeated range fails
    // the test. With 100 bytes available and a step of 40, the calls return 40, 40, 20 and then 0.
    // The end check comes first because available_ - offset is unsigned and would wrap past the
    // end.
    std::size_t transfer(std::uint64_t offset, std::size_t length) override {
        ++calls;
        EXPECT_EQ(offset, moved) << "transfers must be sequential";
        EXPECT_LE(length, copy_step_size);
        if (offset >= available_) return 0;
        const std::uint64_t count = std::min<std::uint64_t>({length, step_, available_ - offset});
        moved += count;
        return static_cast<std::size_t>(count);
    }
    std::uint64_t moved = 0;
    int calls = 0;

private:
    std::uint64_t available_;
    std::uint64_t step_;
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(ProgressLineTest, ShortestDecimal) {
    EXPECT_EQ(progress_line(1), "progress=0.01\n");
    EXPECT_EQ(progress_line(9), "progress=0.09\n");
    EXPECT_EQ(progress_line(10), "progress=0.1\n");
    EXPECT_EQ(progress_line(45), "progress=0.45\n");
    EXPECT_EQ(progress_line(90), "progress=0.9\n");
    // Every value is its two decimals without trailing zeros: never "0.07000000000000001".
    for (unsigned p = 1; p <= 90; ++p) {
        // Builds the text from integer digits, so no floating-point rounding enters the
        // expectation. For 7 this gives 0.07; for 10 it gives 0.10, trimmed to 0.1. The trimming
        // stops before the point because every p from 1 to 90 has a nonzero digit.
        std::string expected = std::to_string(p / 100) + "." + std::to_string(p / 10 % 10) + std::to_string(p % 10);
        while (expected.back() == '0') expected.pop_back();
        EXPECT_EQ(progress_line(p), "progress=" + expected + "\n");
    }
}

struct ScheduleCase {
    const char* name;
    std::uint64_t size;
    std::uint64_t step;  // the most one transfer returns
    std::vector<std::string> lines;
    // GoogleTest finds this by argument-dependent lookup and prints the case name instead of the
    // raw bytes of the struct.
    friend void PrintTo(const ScheduleCase& c, std::ostream* os) { *os << c.name; }
};

class CopyScheduleTest : public ::testing::TestWithParam<ScheduleCase> {};

// The expected lines follow 90 * moved / size in hundredths. For 10 MiB in steps of 4 MiB the
// totals 4, 8 and 10 give 36, 72 and 90.
TEST_P(CopyScheduleTest, PrintsOneLinePerGrowthEndingAtPointNine) {
    const ScheduleCase& c = GetParam();
    ScriptedChannel channel(c.size, c.step);
    std::ostringstream progress;
    copy_source(channel, c.size, progress);
    EXPECT_EQ(channel.moved, c.size);
    EXPECT_EQ(lines_of(progress.str()), c.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, CopyScheduleTest,
    ::testing::Values(
        ScheduleCase{"one_read_of_1_MB", 1'000'000, copy_step_size, {"progress=0.9"}},
        ScheduleCase{"ten_full_reads_of_40_MiB",
                     40 * MiB,
                     copy_step_size,
                     {"progress=0.09", "progress=0.18", "progress=0.27", "progress=0.36", "progress=0.45",
                      "progress=0.54", "progress=0.63", "progress=0.72", "progress=0.81", "progress=0.9"}},
        ScheduleCase{"reads_of_10_MiB", 10 * MiB, copy_step_size, {"progress=0.36", "progress=0.72", "progress=0.9"}},
        // Short reads: the loop goes on until every byte is there, and p = 0 stays silent.
        ScheduleCase{"short_reads", 100, 40, {"progress=0.36", "progress=0.72", "progress=0.9"}},
        ScheduleCase{"one_byte_reads", 3, 1, {"progress=0.3", "progress=0.6", "progress=0.9"}}));

TEST(CopyScheduleTest, ManySmallReadsPrintAtMostNinetyIncreasingLines) {
    // 997 bytes add only about 0.09 of a hundredth, so no value from 1 to 90 is skipped and most
    // of the 1004 transfers print nothing.
    ScriptedChannel channel(1'000'000, 997);
    std::ostringstream progress;
    copy_source(channel, 1'000'000, progress);
    const std::vector<std::string> lines = lines_of(progress.str());
    ASSERT_EQ(lines.size(), 90u);
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i] + "\n", progress_line(static_cast<unsigned>(i + 1)));
}

TEST(CopyScheduleTest, SourceEndingEarlyIsRefused) {
    // The source has 6 of the promised 10 MiB: transfers of 4 and 2 MiB print 0.36 and 0.54, and
    // the third returns 0, which ends the copy with the error instead of a retry.
    ScriptedChannel channel(6 * MiB, copy_step_size);
    std::ostringstream progress;
    try {
        copy_source(channel, 10 * MiB, progress);
        FAIL() << "no failure";
    } catch (const EngineError& error) {
        EXPECT_EQ(error.message(), "Source changed or was truncated during copying");
    }
    EXPECT_EQ(channel.calls, 3);
    EXPECT_EQ(lines_of(progress.str()), (std::vector<std::string>{"progress=0.36", "progress=0.54"}));
}

// The real channel between two files copies exactly the requested bytes, at the same
// offsets, and reports 0 where the source has ended.
TEST(FileCopyChannelTest, CopiesRequestedRangeAndStopsAtSourceEnd) {
    test::TempDir dir;
    // More than one 4 MiB step with an odd tail, so the second transfer must start at the right
    // offset and be a partial one.
    std::vector<std::uint8_t> bytes(5 * MiB + 3);
    // i * 7 alone repeats every 256 bytes; the added page number makes neighbouring 4096-byte
    // pages differ, so data placed one page off is noticed.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
    test::write_file(dir / "source", bytes);
    const File source = File::open_read(dir / "source");
    const File output = File::create_new(dir / "output");
    FileCopyChannel channel(source, output);
    std::ostringstream progress;
    copy_source(channel, bytes.size() - 1, progress);  // bytes gained after opening are not copied
    output.sync();
    std::vector<std::uint8_t> expected(bytes.begin(), bytes.end() - 1);
    EXPECT_EQ(test::read_file(dir / "output"), expected);
    EXPECT_EQ(channel.transfer(bytes.size(), 16), 0u);
}

TEST(FileCopyChannelTest, WriteThatAcceptsNoBytesFails) {
    test::TempDir dir;
    const File output = File::create_new(dir / "output");
    // Only this descriptor is affected. A count of 0 is no error and makes no headway, so a loop
    // that merely retried would never finish.
    pwrite_accepts_nothing_on = output.descriptor();
    const std::uint8_t bytes[3] = {1, 2, 3};
    const std::string failure = test::failure_of([&] { output.write_all_at(0, bytes); });
    // Restored before the check, so later writes in this process reach the real call again.
    pwrite_accepts_nothing_on = -1;
    EXPECT_EQ(failure, "failed to write whole buffer");
}

// From an in-memory file to the temporary folder the kernel refuses copy_file_range
// (another file system), so the copy goes through the buffer.
TEST(FileCopyChannelTest, CopiesThroughBufferWhereKernelCopyIsRefused) {
    test::TempDir dir;
    const int memory = ::memfd_create("tavrel-copy-test", MFD_CLOEXEC);
    ASSERT_GE(memory, 0);
    // Longer than two 4 MiB steps, so the buffered path has to carry on across several transfers.
    std::vector<std::uint8_t> bytes(9 * MiB + 11);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + i / 65536);
    ASSERT_EQ(::pwrite(memory, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    // Opening through /proc gives the source its own descriptor, which keeps the memory file alive
    // after the first one is closed; the open must therefore come before the close.
    const File source = File::open_read("/proc/self/fd/" + std::to_string(memory));
    ::close(memory);
    const File output = File::create_new(dir / "output");
    FileCopyChannel channel(source, output);
    std::ostringstream progress;
    copy_source(channel, bytes.size(), progress);
    EXPECT_EQ(test::read_file(dir / "output"), bytes);
    EXPECT_EQ(lines_of(progress.str()).back(), "progress=0.9");
}

}  // namespace
}  // namespace tavrel::engine
