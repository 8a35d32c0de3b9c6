/*
 * Decides whether the engine's written copy matches the request, and offers the source and cancel
 * checks as separate steps for the caller. verify_output probes the copy, compares its timecode,
 * then compares its stream signatures with those of the import's probe. Each check returns at the
 * first failure with an error whose text says why.
 */
#include "core/verify.hpp"

#include "core/engine_client.hpp"
#include "core/publish.hpp"
#include "platform/file_stamp.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace tavrel::desktop {

namespace {

// Joins three fields into one comparable text, for example 1:video:avc1. An element that is not an
// object gives the same text as an object with none of the three keys.
std::string signature_of(const nlohmann::json& element) {
    if (!element.is_object()) return "null::";
    const auto text_of = [&](const char* key) -> std::string {
        const auto found = element.find(key);
        return found != element.end() && found->is_string() ? found->get<std::string>() : std::string();
    };
    const auto track = element.find("trackId");
    // dump keeps the JSON type visible: the number 2 gives a bare 2 and the string "2" keeps its
    // quotes, so the two do not match.
    const std::string track_text = track == element.end() ? "null" : track->dump();
    return track_text + ":" + text_of("type") + ":" + text_of("tag");
}

bool is_timecode_stream(const nlohmann::json& element) {
    if (!element.is_object()) return false;
    const auto tag = element.find("tag");
    return tag != element.end() && tag->is_string() && tag->get<std::string>() == "tmcd";
}

}  // namespace

Status check_source_unchanged(const ImportedMovie& movie) {
    const Result<platform::FileStamp> stamp = platform::read_file_stamp(movie.source_path);
    if (!stamp) return error(stamp.error());
    if (!is_as_imported(stamp.value(), movie.imported_source())) return error(kSourceChangedMessage);
    return success();
}

Status check_cancelled(const Backend& backend) {
    if (backend.cancel_requested.load()) return error(kCancelledMessage);
    return success();
}

std::vector<std::string> stream_signatures(const nlohmann::json& value) {
    std::vector<std::string> signatures;
    if (!value.is_object()) return signatures;
    const auto streams = value.find("streams");
    if (streams == value.end() || !streams->is_array()) return signatures;
    for (const nlohmann::json& element : *streams) {
        if (!is_timecode_stream(element)) signatures.push_back(signature_of(element));
    }
    // Sorting makes the comparison ignore stream order; duplicates stay, so two equal streams do
    // not match one.
    std::sort(signatures.begin(), signatures.end());
    return signatures;
}

std::size_t count_timecode_streams(const nlohmann::json& streams) {
    if (!streams.is_array()) return 0;
    return static_cast<std::size_t>(std::count_if(streams.begin(), streams.end(), is_timecode_stream));
}

Status verify_output(const std::filesystem::path& engine, const std::filesystem::path& output,
                     const std::string& timecode, const ImportedMovie& movie) {
    Result<nlohmann::json> probed = probe_movie(engine, output);
    if (!probed) return error(probed.error());
    const nlohmann::json& value = probed.value();
    // contains has to come before the lookup: [] on a const object requires that the key exists.
    if (!value.is_object() || !value.contains("streams") || !value["streams"].is_array())
        return error("Missing verified streams");
    // A missing or non-text timecode reads as empty text and so fails against a requested
    // 01:00:00:00.
    const auto written_timecode = value.find("timecode");
    const std::string written = written_timecode != value.end() && written_timecode->is_string()
                                    ? written_timecode->get<std::string>()
                                    : std::string();
    if (written != timecode || count_timecode_streams(value["streams"]) != 1)
        return error("Output timecode verification failed. Source has been preserved.");
    // Timecode streams are left out on both sides, as the source may have had none: video and
    // audio before, and video, audio and tmcd after, both give two signatures.
    if (stream_signatures(value) != stream_signatures(movie.record.probe))
        return error("Output stream verification failed. Source has been preserved.");
    return success();
}

}  // namespace tavrel::desktop
