// The sample entry fields, read from an `stsd` payload at their fixed offsets.
#include "sample_entry.hpp"

#include <gtest/gtest.h>

#include "engine_error.hpp"
#include "failure_of.hpp"

namespace tavrel::engine {
namespace {

using test::failure_of;

TEST(ReadDataReferenceIndex, ReadsFirstEntryOrRefusesShortPayload) {
    // 24 bytes is the shortest payload that holds the index, a big-endian 16-bit value in the last
    // two bytes. The two bytes differ, so reading them in the wrong order would give 0x0201 and
    // fail.
    Bytes stsd(24, 0);
    stsd[22] = 0x01;
    stsd[23] = 0x02;
    EXPECT_EQ(read_data_reference_index(stsd), 0x0102);
    stsd.pop_back();
    EXPECT_EQ(failure_of([&] { read_data_reference_index(stsd); }), "Truncated movie metadata");
}

TEST(ReadPictureSize, ReadsWidthAndHeightOrRefusesShortPayload) {
    // Width is at offset 40 and height at 42, both big-endian: 0x0F00 is 3840 and 0x0870 is 2160.
    // Dropping byte 43 cuts the height in half, which must refuse the whole read.
    Bytes stsd(44, 0);
    stsd[40] = 0x0F;  // 3840
    stsd[42] = 0x08;
    stsd[43] = 0x70;  // 2160
    const PictureSize size = read_picture_size(stsd);
    EXPECT_EQ(size.width, 3840);
    EXPECT_EQ(size.height, 2160);
    stsd.pop_back();
    EXPECT_EQ(failure_of([&] { read_picture_size(stsd); }), "Truncated movie metadata");
}

TEST(ReadTimecodeSampleEntry, ReadsItsFieldsOrRefusesShortPayload) {
    // The three 32-bit fields start at offset 28 and the one-byte frame count is at offset 40, so
    // removing the last byte removes exactly that count.
    Bytes stsd(28, 0);
    for (std::uint32_t value : {3u, 30000u, 1001u}) append_be_u32(stsd, value);
    stsd.push_back(30);
    const TimecodeSampleEntry entry = read_timecode_sample_entry(stsd);
    EXPECT_EQ(entry.flags, 3u);
    EXPECT_EQ(entry.time_scale, 30000u);
    EXPECT_EQ(entry.frame_duration, 1001u);
    EXPECT_EQ(entry.number_of_frames, 30);
    stsd.pop_back();
    EXPECT_EQ(failure_of([&] { read_timecode_sample_entry(stsd); }), "Truncated movie metadata");
}

}  // namespace
}  // namespace tavrel::engine
