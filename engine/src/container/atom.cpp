/*
 * Splits byte ranges into size-prefixed atoms, looks up children by type and serializes new atoms.
 * Parsing walks a range header by header, and each decoded size leads to the next header, so one
 * malformed atom rejects the whole range. Lookups return views into the caller's bytes, which must
 * outlive them, while the building functions return buffers of their own.
 */
#include "atom.hpp"

#include <algorithm>
#include <limits>

#include "engine_error.hpp"

namespace tavrel::engine {
namespace {

constexpr const char* truncated = "Truncated movie metadata";

}  // namespace

// Indexes without a bounds check, so the view must hold at least four bytes; decode_atom_header
// passes a checked slice.
FourCC FourCC::from(ByteView four_bytes) {
    FourCC type;
    for (std::size_t i = 0; i < 4; ++i) type.bytes[i] = four_bytes[i];
    return type;
}

AtomEntry decode_atom_header(ByteView header, std::uint64_t offset, std::uint64_t remaining) {
    AtomEntry entry;
    entry.offset = offset;
    entry.type = FourCC::from(checked_slice(header, 4, 4));
    if (has_extended_size(header)) {
        entry.size = read_be_u64(header, 8);
        entry.header_length = 16;
    } else {
        // With a size field of 0 and 40 bytes remaining, the atom takes all 40 and its payload is
        // 32.
        entry.size = is_open_ended(header) ? remaining : read_be_u32(header, 0);
        entry.header_length = 8;
    }
    // The lower bound keeps payload_size() from wrapping below zero and guarantees that
    // parse_atom_list moves forward; the upper bound keeps the atom inside its enclosing range.
    if (entry.size < entry.header_length || entry.size > remaining) throw EngineError("Invalid movie atom size");
    return entry;
}

std::vector<AtomEntry> parse_atom_list(ByteView range) {
    std::vector<AtomEntry> list;
    const std::uint64_t length = range.size();
    std::uint64_t position = 0;
    while (position < length) {
        // Tested before the push, so a list of exactly max_atoms_per_list entries is still
        // accepted if the range ends there.
        if (list.size() == max_atoms_per_list) throw EngineError("Too many metadata atoms");
        const std::uint64_t remaining = length - position;
        if (remaining < 8) throw EngineError(truncated);
        // Up to 16 bytes are handed over in case a 64-bit size follows. If the size field is 1 but
        // fewer than 16 bytes remain, the checked read of that size throws.
        list.push_back(decode_atom_header(range.subspan(position, std::min<std::uint64_t>(remaining, 16)), position, remaining));
        position += list.back().size;
    }
    return list;
}

void refuse_range(std::uint64_t start, std::uint64_t length) {
    // Subtracting from the maximum tests for overflow without performing the addition that would
    // wrap.
    if (start > std::numeric_limits<std::uint64_t>::max() - length) throw EngineError("Offset overflow");
    throw EngineError(truncated);
}

ByteView atom_payload(ByteView range, const AtomEntry& entry) {
    return checked_slice(range, entry.payload_offset(), entry.payload_size());
}

ByteView whole_atom_payload(ByteView atom) {
    const std::vector<AtomEntry> list = parse_atom_list(atom);
    // An empty range or a second complete atom is refused here; 1 to 7 stray bytes after the atom
    // already fail in parse_atom_list as truncated.
    if (list.size() != 1) throw EngineError("Invalid movie atom size");
    return atom_payload(atom, list.front());
}

// Parses immediately, so malformed children throw at construction, before any lookup. The entries
// hold offsets relative to this payload and must be resolved against it.
AtomChildren::AtomChildren(ByteView payload) : payload_(payload), entries_(parse_atom_list(payload)) {}

std::vector<AtomEntry> AtomChildren::of_type(FourCC type) const {
    std::vector<AtomEntry> matches;
    for (const AtomEntry& entry : entries_)
        if (entry.type == type) matches.push_back(entry);
    return matches;
}

ByteView AtomChildren::required(FourCC type) const {
    const std::vector<AtomEntry> matches = of_type(type);
    // Absence and duplication share one error here, whereas optional() accepts absence and refuses
    // only duplicates.
    if (matches.size() != 1) throw EngineError("Missing or duplicate required metadata atom");
    return atom_payload(payload_, matches.front());
}

std::optional<ByteView> AtomChildren::optional(FourCC type) const {
    const std::vector<AtomEntry> matches = of_type(type);
    if (matches.size() > 1) throw EngineError("Duplicate metadata atom");
    if (matches.empty()) return std::nullopt;
    return atom_payload(payload_, matches.front());
}

// The temporary AtomChildren is gone on return, but the result still points into the range. Each
// call parses the range again.
ByteView find_required_atom(ByteView range, FourCC type) { return AtomChildren(range).required(type); }

std::optional<ByteView> find_optional_atom(ByteView range, FourCC type) { return AtomChildren(range).optional(type); }

Bytes make_atom(FourCC type, ByteView payload) {
    Bytes atom;
    atom.reserve(payload.size() + 8);
    // The size counts the 8-byte header, so a 4-byte payload is written with size 12. The field
    // has 32 bits, which limits the payload to 2^32 - 9 bytes.
    append_be_u32(atom, static_cast<std::uint32_t>(payload.size() + 8));
    append_bytes(atom, type.bytes);
    append_bytes(atom, payload);
    return atom;
}

Bytes make_container_atom(FourCC type, const std::vector<Bytes>& children) {
    Bytes payload;
    // Children must already be complete atoms with headers, since they are joined unchanged; no
    // children yields a bare 8-byte atom.
    for (const Bytes& child : children) append_bytes(payload, child);
    return make_atom(type, payload);
}

Bytes encode_be_u32_list(std::span<const std::uint32_t> values) {
    Bytes out;
    out.reserve(values.size() * 4);
    for (std::uint32_t value : values) append_be_u32(out, value);
    return out;
}

void append_be_u16(Bytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void append_be_u32(Bytes& out, std::uint32_t value) {
    // The highest byte goes first: 0x01020304 is appended as 01, 02, 03, 04.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void append_be_u64(Bytes& out, std::uint64_t value) {
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The view must not point into the destination itself, because growing the vector can move its
// storage.
void append_bytes(Bytes& out, ByteView bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

}  // namespace tavrel::engine
