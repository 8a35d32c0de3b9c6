/*
 * Exercises atom parsing, lookup, bounds-checked reads and atom building on small hand-made byte
 * ranges. Helpers build the bytes, including atoms whose size field does not fit their content,
 * and refused calls are run through failure_of, whose text is compared in full. Rewording an error
 * message therefore breaks these tests. A table of cases covers whole lists, and the single tests
 * after it cover entry fields, limits, duplicates and overflow.
 */
#include "atom.hpp"

#include <gtest/gtest.h>

#include "engine_error.hpp"
#include "failure_of.hpp"

namespace tavrel::engine {
namespace {

Bytes bytes(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

// The size field is written as given and need not match what follows, which is how malformed atoms
// are made. The payload argument counts zero bytes after the 8-byte header, so size 13 with
// payload 4 claims one byte more than the 12 present.
Bytes atom_with_size(std::uint32_t size_field, FourCC type, std::size_t payload = 0) {
    Bytes out;
    append_be_u32(out, size_field);
    append_bytes(out, type.bytes);
    out.resize(out.size() + payload);
    return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) append_bytes(out, part);
    return out;
}

using test::failure_of;

struct AtomListCase {
    // Also becomes the test's name suffix, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    Bytes range;
    const char* failure;  // nullptr when the list parses
    // Compared only when the list parses; refused cases leave it at 0.
    std::size_t atoms;
    // Lets GoogleTest show the case name in place of a dump of the object's bytes.
    friend void PrintTo(const AtomListCase& c, std::ostream* os) { *os << c.name; }
};

class ParseAtomListTest : public ::testing::TestWithParam<AtomListCase> {};

TEST_P(ParseAtomListTest, ParsesOrRefuses) {
    const AtomListCase& c = GetParam();
    if (c.failure == nullptr) {
        EXPECT_EQ(parse_atom_list(c.range).size(), c.atoms);
    } else {
        EXPECT_EQ(failure_of([&] { parse_atom_list(c.range); }), c.failure);
    }
}

// A size field of 1 announces a 64-bit size after the type, which makes the header 16 bytes long.
// The size includes that header, so 16 with no payload is accepted and 15 is refused.
Bytes extended(std::uint64_t size, std::size_t payload) {
    Bytes out = atom_with_size(1, "free");
    append_be_u64(out, size);
    out.resize(out.size() + payload);
    return out;
}

// The cases lie on both sides of the size rules. A plain atom needs at least 8 bytes, so sizes 7
// and 2 fail. Size 0 takes the rest of the range, so an 8-byte atom followed by such an mdat gives
// two entries. A bad second child fails the whole list, even though the first one is sound.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseAtomListTest,
    ::testing::Values(
        AtomListCase{"empty", {}, nullptr, 0},
        AtomListCase{"one_byte", bytes({0}), "Truncated movie metadata", 0},
        AtomListCase{"seven_bytes", bytes({0, 0, 0, 8, 'f', 'r', 'e'}), "Truncated movie metadata", 0},
        AtomListCase{"empty_payload", atom_with_size(8, "free"), nullptr, 1},
        AtomListCase{"size_seven", atom_with_size(7, "free"), "Invalid movie atom size", 0},
        AtomListCase{"size_two", atom_with_size(2, "free"), "Invalid movie atom size", 0},
        AtomListCase{"extended_header_cut", concat({atom_with_size(1, "free"), bytes({0, 0, 0})}),
                     "Truncated movie metadata", 0},
        AtomListCase{"extended_fifteen", extended(15, 0), "Invalid movie atom size", 0},
        AtomListCase{"extended_sixteen", extended(16, 0), nullptr, 1},
        AtomListCase{"size_zero_takes_rest", concat({atom_with_size(8, "free"), atom_with_size(0, "mdat", 20)}), nullptr,
                     2},
        AtomListCase{"one_byte_too_long", atom_with_size(13, "free", 4), "Invalid movie atom size", 0},
        AtomListCase{"second_child_malformed", concat({atom_with_size(8, "mvhd"), atom_with_size(3, "trak")}),
                     "Invalid movie atom size", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParseAtomList, EntriesCarryOffsetsAndHeaderLengths) {
    // The first atom is 8 + 4 = 12 bytes, so the second starts at 12; with its longer header it is
    // 16 + 4 = 20 bytes.
    const Bytes range = concat({atom_with_size(12, "ftyp", 4), extended(20, 4)});
    const auto list = parse_atom_list(range);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].offset, 0u);
    EXPECT_EQ(list[0].size, 12u);
    EXPECT_EQ(list[0].header_length, 8u);
    EXPECT_EQ(list[0].type, FourCC("ftyp"));
    EXPECT_EQ(list[1].offset, 12u);
    EXPECT_EQ(list[1].size, 20u);
    EXPECT_EQ(list[1].header_length, 16u);
}

TEST(ParseAtomList, AcceptsOneMillionAndOneAtomsButNotOneMore) {
    Bytes range;
    // Fills the list exactly to the limit, which must still parse. The same buffer then gets one
    // more atom, so nothing but the count can cause the refusal.
    for (std::size_t i = 0; i < max_atoms_per_list; ++i) append_bytes(range, atom_with_size(8, "free"));
    EXPECT_EQ(parse_atom_list(range).size(), max_atoms_per_list);
    append_bytes(range, atom_with_size(8, "free"));
    EXPECT_EQ(failure_of([&] { parse_atom_list(range); }), "Too many metadata atoms");
}

TEST(FindAtom, RequiredAndOptionalLookups) {
    const Bytes empty;
    EXPECT_EQ(failure_of([&] { find_required_atom(empty, "mvhd"); }), "Missing or duplicate required metadata atom");
    EXPECT_FALSE(find_optional_atom(empty, "edts").has_value());

    Bytes url_payload = bytes({0, 0, 0, 1});
    // The neighbours differ from the wanted type in one character or in case. They must neither
    // match nor count as duplicates.
    const Bytes range = concat({make_atom("url ", url_payload), make_atom("urlx", {}), make_atom("URL ", {})});
    const ByteView found = find_required_atom(range, "url ");
    EXPECT_EQ(Bytes(found.begin(), found.end()), url_payload);
    // The fourth byte is zero here, not a space, and the two must not be taken as equal.
    EXPECT_EQ(failure_of([&] { find_required_atom(range, "url\0"); }), "Missing or duplicate required metadata atom");

    const Bytes twice = concat({make_atom("edts", {}), make_atom("edts", {})});
    // Both lookups refuse a duplicate, but with different texts: the required one shares its
    // message with the missing case.
    EXPECT_EQ(failure_of([&] { find_required_atom(twice, "edts"); }), "Missing or duplicate required metadata atom");
    EXPECT_EQ(failure_of([&] { find_optional_atom(twice, "edts"); }), "Duplicate metadata atom");

    // The match comes first and is well formed, yet the lookup must fail, because the list is
    // checked beyond the match.
    const Bytes broken_sibling = concat({make_atom("mvhd", {}), atom_with_size(5, "trak")});
    EXPECT_EQ(failure_of([&] { find_required_atom(broken_sibling, "mvhd"); }), "Invalid movie atom size");
}

TEST(ReadBigEndian, BoundsAndOverflow) {
    const Bytes range = bytes({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08});
    EXPECT_EQ(read_be_u32(range, 4), 0x05060708u);
    EXPECT_EQ(read_be_u64(range, 0), 0x0102030405060708ull);
    // Bytes 5 to 8 would be needed, and the range ends at byte 7.
    EXPECT_EQ(failure_of([&] { read_be_u32(range, 5); }), "Truncated movie metadata");
    // UINT64_MAX - 2 plus 4 wraps to 1, which a plain comparison with the range's end would
    // accept. Hence the separate overflow failure.
    EXPECT_EQ(failure_of([&] { read_be_u32(range, UINT64_MAX - 2); }), "Offset overflow");
    EXPECT_EQ(failure_of([&] { read_be_u64(range, 1); }), "Truncated movie metadata");
    EXPECT_EQ(failure_of([&] { checked_slice(range, 2, UINT64_MAX); }), "Offset overflow");
    // 2 + 7 = 9 is one past the 8 bytes, while 2 + 6 in the next check ends exactly at the end and
    // passes.
    EXPECT_EQ(failure_of([&] { checked_slice(range, 2, 7); }), "Truncated movie metadata");
    EXPECT_EQ(checked_slice(range, 2, 6).size(), 6u);
}

TEST(BuildAtoms, HeadersAndPayloads) {
    EXPECT_EQ(make_atom("free", {}), bytes({0, 0, 0, 8, 'f', 'r', 'e', 'e'}));
    EXPECT_EQ(make_container_atom("dinf", {}), bytes({0, 0, 0, 8, 'd', 'i', 'n', 'f'}));
    // Sizes add up from the inside: elst is 8 + 1 = 9 bytes, and edts around it is 8 + 9 = 17.
    EXPECT_EQ(make_container_atom("edts", {make_atom("elst", bytes({9}))}),
              bytes({0, 0, 0, 17, 'e', 'd', 't', 's', 0, 0, 0, 9, 'e', 'l', 's', 't', 9}));
    const std::uint32_t values[] = {1, 0x10000, 0x40000000};
    EXPECT_EQ(encode_be_u32_list(values), bytes({0, 0, 0, 1, 0, 1, 0, 0, 0x40, 0, 0, 0}));
}

}  // namespace
}  // namespace tavrel::engine
