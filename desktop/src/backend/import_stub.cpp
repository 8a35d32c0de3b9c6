// Placeholder until the movie import lands; that change deletes this file.
#include "backend/import.hpp"

namespace tavrel::desktop {

Result<nlohmann::json> import_worker(std::shared_ptr<Backend>, std::vector<std::string>, bool) {
    return error("Import is not available yet.");
}

}  // namespace tavrel::desktop
