/*
 * Turns the core's answer records into the JSON objects sent to the page. The library picks each
 * overload by argument type, so assigning a nested record or a vector of them runs that record's
 * own overload. Where an object starts as another value's, its own keys come after, since the
 * assignment replaces everything in out.
 */
#include "core/records.hpp"

#include <cmath>

namespace tavrel::desktop {

void to_json(nlohmann::json& out, const WriteResult& value) {
    out = nlohmann::json::object();
    out["backup"] = value.backup ? nlohmann::json(*value.backup) : nlohmann::json(nullptr);
    out["output"] = value.output;
    out["timecode"] = value.timecode;
}

void to_json(nlohmann::json& out, const MovieOutcome& value) {
    if (value.written) {
        out = *value.written;
        out["progress"] = 1;
        out["state"] = "done";
    } else {
        out = nlohmann::json::object();
        out["error"] = value.error;
        out["progress"] = 0;
        out["state"] = "error";
    }
    out["id"] = value.id;
}

void to_json(nlohmann::json& out, const BatchReply& value) {
    out = nlohmann::json::object();
    out["cancelled"] = value.cancelled;
    out["results"] = value.results;
}

void to_json(nlohmann::json& out, const ImportError& value) {
    out = nlohmann::json::object();
    out["message"] = value.message;
    out["name"] = value.name;
}

void to_json(nlohmann::json& out, const MovieRecord& value) {
    // The probe must be an object or null: setting a key on any other JSON type throws.
    out = value.probe;
    out["created"] = value.created;
    out["creationOrigin"] = value.creation_origin;
    out["id"] = value.id;
    out["modified"] = value.modified;
    out["name"] = value.name;
    out["path"] = value.path;
    out["relativeDir"] = value.relative_dir;
    out["size"] = value.size;
}

void to_json(nlohmann::json& out, const ImportResult& value) {
    out = nlohmann::json::object();
    out["errors"] = value.errors;
    out["files"] = value.files;
}

void to_json(nlohmann::json& out, const ProcessingProgress& value) {
    out = nlohmann::json::object();
    // A start is an integer and dumps as 0, while at(0.0) dumps as 0.0.
    if (value.is_start)
        out["progress"] = 0;
    else
        out["progress"] = std::isfinite(value.fraction) ? nlohmann::json(value.fraction) : nlohmann::json(nullptr);
    out["state"] = "processing";
}

void to_json(nlohmann::json& out, const ProgressPayload& value) {
    // Runs the overload of whichever state is held; for an outcome, the id set below replaces the
    // outcome's own.
    std::visit([&out](const auto& state) { out = state; }, value.state);
    out["id"] = value.id;
    out["index"] = value.index;
    out["total"] = value.total;
}

}  // namespace tavrel::desktop
