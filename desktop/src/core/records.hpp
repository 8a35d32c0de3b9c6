#pragma once
// The page-facing records the core answers with, each written to JSON in one place. JSON objects
// keep their keys in byte order, so the page sees the same key order whatever the member order.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavrel::desktop {

// A published movie: where it went, the backup of the source in replace mode, the timecode.
struct WriteResult {
    std::optional<std::string> backup;  // null in copy mode
    std::string output;
    std::string timecode;
};

// One movie of a batch, as the reply lists it and its last "progress" event carries it.
struct MovieOutcome {
    std::string id;
    std::optional<WriteResult> written;  // present: state "done"
    std::string error;                   // state "error" when nothing was written
};

struct BatchReply {
    bool cancelled = false;
    std::vector<MovieOutcome> results;
};

struct ImportError {
    std::string message;
    std::string name;
};

// "files" holds the MovieRecords: the engine's probe object with the import's own keys added.
struct ImportResult {
    std::vector<ImportError> errors;
    std::vector<nlohmann::json> files;
};

void to_json(nlohmann::json& out, const WriteResult& value);
void from_json(const nlohmann::json& in, WriteResult& value);
// {"backup", "id", "output", "progress": 1, "state": "done", "timecode"} or
// {"error", "id", "progress": 0, "state": "error"}.
void to_json(nlohmann::json& out, const MovieOutcome& value);
void to_json(nlohmann::json& out, const BatchReply& value);
void to_json(nlohmann::json& out, const ImportError& value);
void from_json(const nlohmann::json& in, ImportError& value);
void to_json(nlohmann::json& out, const ImportResult& value);

}  // namespace tavrel::desktop
