#pragma once
// Reading built atoms back in tests: hexadecimal byte literals and the children of an atom list.
#include <string>
#include <string_view>
#include <vector>

#include "atom.hpp"

namespace tavrel::test {
using engine::Bytes;
using engine::ByteView;
using engine::FourCC;
}  // namespace tavrel::test

namespace tavrel::test {

// Hexadecimal digit pairs; blanks anywhere are ignored.
Bytes hex(std::string_view text);

// One atom of a parsed list, with its whole bytes and its payload.
struct Child {
    FourCC type;
    Bytes whole;
    Bytes payload;
};

std::vector<Child> children_of(ByteView payload);

// The one child of this type; a second one fails the test, none throws.
Child only(const std::vector<Child>& list, FourCC type);

std::vector<std::string> types_of(const std::vector<Child>& list);

}  // namespace tavrel::test
