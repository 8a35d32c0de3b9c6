/*
 * Turns built atom bytes into values that tests can compare. An atom list is parsed into children
 * that own copies of their bytes, and these are then picked by type or reduced to their type
 * names.
 */
#include "atom_children.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tavrel::test {

using engine::AtomEntry;
using engine::atom_payload;
using engine::checked_slice;
using engine::parse_atom_list;

// Blanks are removed before pairing, so they may even split a pair: "0 01A" gives 00 and 1A.
Bytes hex(std::string_view text) {
    std::string digits;
    for (char c : text)
        if (c != ' ') digits.push_back(c);
    Bytes out;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return out;
}

std::vector<Child> children_of(ByteView payload) {
    std::vector<Child> list;
    for (const AtomEntry& entry : parse_atom_list(payload)) {
        // The slice covers the entry's full size, header included, whereas atom_payload leaves the
        // header out.
        const ByteView whole = checked_slice(payload, entry.offset, entry.size);
        list.push_back({entry.type, Bytes(whole.begin(), whole.end()), Bytes(atom_payload(payload, entry).begin(),
                                                                             atom_payload(payload, entry).end())});
    }
    return list;
}

Child only(const std::vector<Child>& list, FourCC type) {
    const Child* found = nullptr;
    for (const Child& child : list)
        if (child.type == type) {
            // A duplicate is recorded as a failure but does not stop the search, so the last match
            // is returned. A missing type throws, because there is no child to return.
            EXPECT_EQ(found, nullptr) << "two " << type.text();
            found = &child;
        }
    if (found == nullptr) throw std::runtime_error("no " + type.text());
    return *found;
}

std::vector<std::string> types_of(const std::vector<Child>& list) {
    std::vector<std::string> types;
    for (const Child& child : list) types.push_back(child.type.text());
    return types;
}

}  // namespace tavrel::test
