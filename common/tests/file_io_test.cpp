/*
 * Exercises copying at offsets, the error texts of reads and writes, and the handing over of
 * descriptors, on real files and a real pipe.
 */
#include "common/file_io.hpp"
#include "common/unique_fd.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "test_files.hpp"

namespace tavrel {
namespace {

// A short read at the end, then nothing: the copier's callers stop on the zero count.
TEST(FileCopier, CopiesAtTheGivenOffsetsAndReportsTheSourceEnd) {
    test::TempDir dir;
    test::write_file(dir / "source", {1, 2, 3, 4, 5});
    const UniqueFd source(::open((dir / "source").c_str(), O_RDONLY | O_CLOEXEC));
    const UniqueFd output(::open((dir / "output").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    FileCopier copier(source.get(), output.get(), 4);
    // Asks for 16 bytes from offset 2 of a 5-byte file, so only 3 can move, whether the kernel or
    // the 4-byte buffer carries them.
    Result<std::size_t> moved = copier.copy_step(2, 16);
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_EQ(moved.value(), 3u);
    moved = copier.copy_step(5, 16);
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_EQ(moved.value(), 0u);
    // Bytes 0 and 1 were never written; the gap before the first write reads as zeros.
    EXPECT_EQ(test::read_file(dir / "output"), (std::vector<std::uint8_t>{0, 0, 3, 4, 5}));
}

TEST(FileIo, FailuresCarryTheSystemText) {
    std::uint8_t byte = 0;
    const Result<std::size_t> read = read_some_at(-1, 0, std::span(&byte, 1));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), "Bad file descriptor (os error 9)");
    // One byte is needed here: with an empty span the write loop would not run and the call would
    // succeed.
    const Status written = write_all_at(-1, 0, std::span<const std::uint8_t>(&byte, 1));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "Bad file descriptor (os error 9)");
}

TEST(UniqueFd, ClosesOnceAndHandsOverOwnership) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    UniqueFd read_end(ends[0]);
    UniqueFd write_end(ends[1]);
    UniqueFd moved = std::move(write_end);
    // Looks at the moved-from object on purpose: a move has to leave it without a descriptor.
    EXPECT_FALSE(write_end.is_open());
    EXPECT_EQ(moved.close(), 0);
    EXPECT_FALSE(moved.is_open());
    EXPECT_EQ(::fcntl(ends[1], F_GETFD), -1);  // closed by the new owner
    char byte;
    EXPECT_EQ(::read(read_end.get(), &byte, 1), 0);  // end of stream: no writer left
}

}  // namespace
}  // namespace tavrel
