// Placeholder until batch processing lands; that change deletes this file.
#include "backend/batch.hpp"

namespace tavrel::desktop {

Result<nlohmann::json> batch_worker(std::shared_ptr<AppHandle>, std::shared_ptr<Backend>, std::vector<std::string>,
                                    nlohmann::json, TimecodeMap) {
    return error("Processing is not available yet.");
}

}  // namespace tavrel::desktop
