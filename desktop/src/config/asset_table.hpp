#pragma once
// The page files packed into the program at build time: brotli-compressed bytes found by a
// perfect hash over their paths ("/index.html", "/brand/app-icon.png", ...).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tavrel::desktop::config {

// One packed file, as the generated table stores it.
struct AssetSlot {
    const char* name;
    const unsigned char* data;
    unsigned compressed_size;
    unsigned size;
};

// The generated lookup: the slot whose name is exactly these bytes, or null.
using AssetLookup = const AssetSlot* (*)(const char* path, std::size_t length);

class AssetTable {
public:
    explicit AssetTable(AssetLookup lookup) : lookup_(lookup) {}

    // The file's decompressed bytes; nothing for a path that is not in the table.
    std::optional<std::string> file(std::string_view path) const;
    bool contains(std::string_view path) const;

private:
    AssetLookup lookup_;
};

// The program's own page files, staged from the page folder when the program was built.
AssetTable page_assets();

}  // namespace tavrel::desktop::config
