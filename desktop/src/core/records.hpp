#pragma once
// The page-facing records the core answers with, each written to JSON in one place. JSON objects
// keep their keys in byte order, so the page sees the same key order whatever the member order.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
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

// An imported movie: the engine's probe object, passed on as the engine wrote it, and the import's
// own keys, which take the place of any probe key of the same name.
struct MovieRecord {
    nlohmann::json probe = nlohmann::json::object();
    std::string id;
    std::string path;
    std::string name;
    std::uint64_t size = 0;
    std::string created;
    std::string modified;
    std::string creation_origin;  // "Media metadata" or "File creation date"
    std::string relative_dir;     // folder below the import root; empty when none
};

struct ImportResult {
    std::vector<ImportError> errors;
    std::vector<MovieRecord> files;
};

// A movie's "processing" state: its first event says the integer 0, the engine's updates say
// their fraction as a decimal (null when not finite). The page receives exactly these texts.
struct ProcessingProgress {
    static ProcessingProgress started() { return {true, 0}; }
    static ProcessingProgress at(double fraction) { return {false, fraction}; }

    bool is_start = false;
    double fraction = 0;
};

using ProgressState = std::variant<ProcessingProgress, MovieOutcome>;

// The "progress" event: a state object with "id", "index" and "total" set over its own keys.
struct ProgressPayload {
    ProgressState state;
    std::string id;
    std::size_t index = 0;
    std::size_t total = 0;
};

void to_json(nlohmann::json& out, const WriteResult& value);
// {"backup", "id", "output", "progress": 1, "state": "done", "timecode"} or
// {"error", "id", "progress": 0, "state": "error"}.
void to_json(nlohmann::json& out, const MovieOutcome& value);
void to_json(nlohmann::json& out, const BatchReply& value);
void to_json(nlohmann::json& out, const ImportError& value);
// The probe's keys and the import's, all at the top level.
void to_json(nlohmann::json& out, const MovieRecord& value);
void to_json(nlohmann::json& out, const ImportResult& value);
// {"progress": 0 | fraction | null, "state": "processing"}.
void to_json(nlohmann::json& out, const ProcessingProgress& value);
void to_json(nlohmann::json& out, const ProgressPayload& value);

}  // namespace tavrel::desktop
