#pragma once
// Movie import: the body of the command import_movies.
#include "backend/result.hpp"

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavrel::desktop {

class Backend;

// Runs on the blocking pool; returns the ImportResult object or an error text.
Result<nlohmann::json> import_worker(std::shared_ptr<Backend> backend, std::vector<std::string> paths, bool recursive);

}  // namespace tavrel::desktop
