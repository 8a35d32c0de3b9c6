#include "core/records.hpp"

namespace tavrel::desktop {

void to_json(nlohmann::json& out, const WriteResult& value) {
    out = nlohmann::json::object();
    out["backup"] = value.backup ? nlohmann::json(*value.backup) : nlohmann::json(nullptr);
    out["output"] = value.output;
    out["timecode"] = value.timecode;
}

void from_json(const nlohmann::json& in, WriteResult& value) {
    const nlohmann::json& backup = in.at("backup");
    value.backup = backup.is_null() ? std::nullopt : std::optional<std::string>(backup.get<std::string>());
    in.at("output").get_to(value.output);
    in.at("timecode").get_to(value.timecode);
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

void from_json(const nlohmann::json& in, ImportError& value) {
    in.at("message").get_to(value.message);
    in.at("name").get_to(value.name);
}

void to_json(nlohmann::json& out, const ImportResult& value) {
    out = nlohmann::json::object();
    out["errors"] = value.errors;
    out["files"] = value.files;
}

}  // namespace tavrel::desktop
