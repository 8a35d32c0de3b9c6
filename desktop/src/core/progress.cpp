/*
 * Serialises a movie's state and its place in the batch to JSON text, then hands that to the
 * context's event sink if there is one.
 */
#include "core/progress.hpp"

#include "core/event_sink.hpp"

namespace tavrel::desktop {

void emit_progress(const ProgressContext& context, ProgressState state) {
    const ProgressPayload payload{std::move(state), context.id, context.index, context.ids.size()};
    std::string text;
    try {
        // dump() throws when a string is not valid UTF-8.
        text = nlohmann::json(payload).dump();
    } catch (const nlohmann::json::exception&) {
        return;  // a failure to send is ignored
    }
    if (context.events) context.events->emit("progress", text);
}

void emit_processing(const ProgressContext& context, double progress) {
    emit_progress(context, ProcessingProgress::at(progress));
}

}  // namespace tavrel::desktop
