#include "config/asset_table.hpp"

namespace tavrel::desktop::config {

const AssetSlot* find_page_asset(const char* path, std::size_t length);  // generated from the page folder

AssetTable page_assets() { return AssetTable(find_page_asset); }

}  // namespace tavrel::desktop::config
