#include "config/asset_table.hpp"

#include <brotli/decode.h>

namespace tavrel::desktop::config {

std::optional<std::string> AssetTable::file(std::string_view path) const {
    const AssetSlot* slot = lookup_(path.data(), path.size());
    if (!slot) return std::nullopt;
    std::string bytes(slot->size, '\0');
    std::size_t decoded = bytes.size();
    const BrotliDecoderResult result = BrotliDecoderDecompress(
        slot->compressed_size, slot->data, &decoded, reinterpret_cast<std::uint8_t*>(bytes.data()));
    // The table is the program's own read-only data, so a mismatch means a broken build.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != slot->size) return std::nullopt;
    return bytes;
}

bool AssetTable::contains(std::string_view path) const { return lookup_(path.data(), path.size()) != nullptr; }

}  // namespace tavrel::desktop::config
