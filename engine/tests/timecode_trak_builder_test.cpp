// The new timecode track's atoms.
#include "timecode_trak_builder.hpp"

#include <gtest/gtest.h>

#include "atom_children.hpp"

namespace tavrel::engine {
namespace {

using test::children_of;
using test::hex;

// A source above 4 GiB needs 64-bit chunk offsets for the new sample.
TEST(TimecodeStblTest, ChunkOffsetTableWidensPast32Bits) {
    TimecodeTrakRequest request;
    request.sample_offset = 4'294'967'287ull + 8;
    EXPECT_EQ(children_of(whole_atom_payload(build_timecode_stbl(request))).back().whole,
              hex("00 00 00 14 73 74 63 6F 00 00 00 00 00 00 00 01 FF FF FF FF"));
    request.sample_offset = 4'294'967'288ull + 8;
    EXPECT_EQ(children_of(whole_atom_payload(build_timecode_stbl(request))).back().whole,
              hex("00 00 00 18 63 6F 36 34 00 00 00 00 00 00 00 01 00 00 00 01 00 00 00 00"));
}

}  // namespace
}  // namespace tavrel::engine
