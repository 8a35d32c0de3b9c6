#pragma once
// Pure operations on atoms held in memory: split a byte range into its atoms, find a
// child, cut bounds-checked sub-ranges, read big-endian integers, build new atoms.
#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tavrel::engine {

using ByteView = std::span<const std::uint8_t>;
using Bytes = std::vector<std::uint8_t>;

// A four-byte atom or sample-entry type, compared byte for byte.
struct FourCC {
    std::array<std::uint8_t, 4> bytes{};

    constexpr FourCC() = default;
    constexpr FourCC(const char (&text)[5])
        : bytes{static_cast<std::uint8_t>(text[0]), static_cast<std::uint8_t>(text[1]),
                static_cast<std::uint8_t>(text[2]), static_cast<std::uint8_t>(text[3])} {}
    static FourCC from(ByteView four_bytes);

    std::string text() const { return std::string(bytes.begin(), bytes.end()); }
    // As one 32-bit value: the top-level scan compares every atom's type several times.
    friend constexpr bool operator==(const FourCC& a, const FourCC& b) {
        return std::bit_cast<std::uint32_t>(a.bytes) == std::bit_cast<std::uint32_t>(b.bytes);
    }
};

struct AtomEntry {
    std::uint64_t offset = 0;         // from the start of the parsed range
    std::uint64_t size = 0;           // whole atom, header included
    std::uint64_t header_length = 0;  // 8, or 16 with a 64-bit size
    FourCC type;

    std::uint64_t payload_offset() const { return offset + header_length; }
    std::uint64_t payload_size() const { return size - header_length; }
};

// At most this many atoms in one parsed range.
inline constexpr std::size_t max_atoms_per_list = 1'000'001;

// "Offset overflow" when start + length passes 2^64, else "Truncated movie metadata".
[[noreturn]] void refuse_range(std::uint64_t start, std::uint64_t length);

// Bounds-checked reads, inline: the sample-table walks read every entry through them.
inline ByteView checked_slice(ByteView range, std::uint64_t start, std::uint64_t length) {
    if (start > std::numeric_limits<std::uint64_t>::max() - length || start + length > range.size())
        refuse_range(start, length);
    return range.subspan(start, length);
}

inline std::uint64_t read_be(ByteView range, std::uint64_t offset, unsigned width) {
    const ByteView bytes = checked_slice(range, offset, width);
    std::uint64_t value = 0;
    for (std::uint8_t byte : bytes) value = (value << 8) | byte;
    return value;
}

inline std::uint16_t read_be_u16(ByteView range, std::uint64_t offset) {
    return static_cast<std::uint16_t>(read_be(range, offset, 2));
}
inline std::uint32_t read_be_u32(ByteView range, std::uint64_t offset) {
    return static_cast<std::uint32_t>(read_be(range, offset, 4));
}
inline std::uint64_t read_be_u64(ByteView range, std::uint64_t offset) { return read_be(range, offset, 8); }

// The one atom header decoder. `header` starts at the atom and holds at least its first 8
// bytes, and 16 where the size field is 1 (a 64-bit size follows the type); `remaining` is
// the length from `offset` to the end of the enclosing range. A size field of 0 runs to that end.
AtomEntry decode_atom_header(ByteView header, std::uint64_t offset, std::uint64_t remaining);

// The size field of a header's first 8 bytes is 1: the header is 16 bytes long.
inline bool has_extended_size(ByteView header) { return read_be_u32(header, 0) == 1; }
// The size field of a header's first 8 bytes is 0: the atom runs to the end of its range.
inline bool is_open_ended(ByteView header) { return read_be_u32(header, 0) == 0; }

std::vector<AtomEntry> parse_atom_list(ByteView range);

// The payload of an entry parsed from `range`.
ByteView atom_payload(ByteView range, const AtomEntry& entry);
// The payload of the one atom that `atom` holds whole, header included.
ByteView whole_atom_payload(ByteView atom);

// The children of one payload, split once for several lookups.
class AtomChildren {
public:
    explicit AtomChildren(ByteView payload);
    // The payload of the one child of this type; refused when there is none or more than one.
    ByteView required(FourCC type) const;
    // The payload of the child of this type, if any; refused when there are two or more.
    std::optional<ByteView> optional(FourCC type) const;
    const std::vector<AtomEntry>& entries() const { return entries_; }

private:
    std::vector<AtomEntry> of_type(FourCC type) const;

    ByteView payload_;
    std::vector<AtomEntry> entries_;
};

// One lookup in a payload: AtomChildren(range).required(type) and .optional(type).
ByteView find_required_atom(ByteView range, FourCC type);
std::optional<ByteView> find_optional_atom(ByteView range, FourCC type);

Bytes make_atom(FourCC type, ByteView payload);
Bytes make_container_atom(FourCC type, const std::vector<Bytes>& children);
Bytes encode_be_u32_list(std::span<const std::uint32_t> values);

// Appending big-endian integers to a byte sequence being built.
void append_be_u16(Bytes& out, std::uint16_t value);
void append_be_u32(Bytes& out, std::uint32_t value);
void append_be_u64(Bytes& out, std::uint64_t value);
void append_bytes(Bytes& out, ByteView bytes);

}  // namespace tavrel::engine
