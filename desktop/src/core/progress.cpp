#include "core/progress.hpp"

#include "core/event_sink.hpp"

#include <cmath>

namespace tavrel::desktop {

void emit_progress(const ProgressContext& context, nlohmann::json object) {
    object["id"] = context.id;
    object["index"] = context.index;
    object["total"] = context.ids.size();
    std::string text;
    try {
        text = object.dump();
    } catch (const nlohmann::json::exception&) {
        return;  // a failure to send is ignored
    }
    if (context.events) context.events->emit("progress", text);
}

void emit_processing(const ProgressContext& context, double progress) {
    nlohmann::json object = nlohmann::json::object();
    object["state"] = "processing";
    object["progress"] = std::isfinite(progress) ? nlohmann::json(progress) : nlohmann::json(nullptr);
    emit_progress(context, std::move(object));
}

}  // namespace tavrel::desktop
