/*
 * Assembles the JSON report of a movie as plain text, taking the top-level values from the track
 * at video_index and one streams entry from each track. Numbers are appended directly, while text
 * goes through json_quote, apart from the rate, which holds just digits and a slash. Raw type
 * bytes are first made valid UTF-8, since json_quote does no such check.
 */
#include "probe_report.hpp"

#include <array>
#include <charconv>
#include <utility>

#include "common/utf8.hpp"

namespace tavrel::engine {
namespace {

// Seconds between the epoch of QuickTime and MP4 times, 1904, and the Unix epoch: 24107 days of
// 86400 seconds.
constexpr std::uint64_t seconds_1904_to_1970 = 2'082'844'800;

// Euclid's algorithm; when one argument is 0 the result is the other, so it is 0 only if both are.
std::uint32_t gcd(std::uint32_t a, std::uint32_t b) {
    while (b != 0) a = std::exchange(b, a % b);
    return a;
}

// A time scale of 60000 with 1001 units per frame stays "60000/1001"; 48000 with 2000 shrinks to
// "24/1".
std::string rate_text(std::uint32_t time_scale, std::uint32_t frame_duration) {
    std::uint32_t g = gcd(time_scale, frame_duration);
    if (g == 0) g = 1;  // unreachable for an accepted movie; avoids a division by zero
    return std::to_string(time_scale / g) + "/" + std::to_string(frame_duration / g);
}

std::string created_unix(std::uint64_t creation_time) {
    // Zero counts as unknown and becomes a JSON null, without quotes.
    if (creation_time == 0) return "null";
    if (creation_time >= seconds_1904_to_1970) return std::to_string(creation_time - seconds_1904_to_1970);
    // Dates before 1970 are subtracted in reverse order, because the unsigned difference would
    // wrap to a huge number.
    return "-" + std::to_string(seconds_1904_to_1970 - creation_time);
}

std::string_view stream_type(FourCC handler_type) {
    if (handler_type == FourCC("vide")) return "video";
    if (handler_type == FourCC("soun")) return "audio";
    // Every other handler type, timecode tracks included, is reported as data.
    return "data";
}

}  // namespace

std::string lossy_utf8(ByteView bytes) {
    return to_text_lossy(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string json_quote(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (const char c : text) {
        // Without the unsigned view, bytes of multi-byte characters could be negative and match
        // the control-character test below.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default:
                if (byte < 0x20) {
                    out += "\\u00";
                    out += hex[byte >> 4];
                    out += hex[byte & 0xF];
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

std::string_view codec_name(FourCC type) {
    static constexpr std::array<std::pair<FourCC, std::string_view>, 16> table{{
        {"avc1", "h264"},   {"avc3", "h264"},   {"hev1", "hevc"},      {"hvc1", "hevc"},
        {"ap4h", "prores"}, {"ap4x", "prores"}, {"apch", "prores"},    {"apcn", "prores"},
        {"apco", "prores"}, {"apcs", "prores"}, {"mp4v", "mpeg4"},     {"mp4a", "aac"},
        {"sowt", "pcm_s16le"}, {"twos", "pcm_s16be"}, {"tmcd", "timecode"}, {"jpeg", "mjpeg"},
    }};
    for (const auto& [entry, name] : table)
        if (entry == type) return name;
    // Matching is exact on all four bytes, so a type that differs only in letter case ends up
    // here.
    return "opaque";
}

std::string shortest_decimal(double value) {
    // Fixed notation with no precision gives the shortest round-trip digits, never an exponent.
    std::array<char, 400> buffer{};
    // The result is not null-terminated; its length comes from the returned end pointer.
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
    return std::string(buffer.data(), result.ptr);
}

std::string build_probe_json(const MovieInfo& movie) {
    // An index outside the track list throws std::out_of_range, which is not the exception type of
    // the engine's own errors.
    const TrackInfo& video = movie.tracks.at(movie.video_index);
    std::string streams = "[";
    for (std::size_t i = 0; i < movie.tracks.size(); ++i) {
        const TrackInfo& track = movie.tracks[i];
        // The comma goes before each entry but the first, so the array has no trailing comma and
        // an empty list gives [].
        if (i != 0) streams += ',';
        streams += "{\"index\":" + std::to_string(i);
        streams += ",\"trackId\":" + std::to_string(track.track_id);
        streams += ",\"type\":" + json_quote(stream_type(track.handler_type));
        streams += ",\"codec\":" + json_quote(codec_name(track.sample_entry_type));
        streams += ",\"tag\":" + json_quote(lossy_utf8(track.sample_entry_type.bytes));
        streams += ",\"attachedPicture\":";
        streams += is_attached_picture(track) ? "true" : "false";
        streams += '}';
    }
    streams += ']';

    // Integer division would cut the fraction: 1001 units at 1000 per second must give 1.001, not
    // 1.
    const double duration =
        static_cast<double>(video.media_duration) / static_cast<double>(video.media_time_scale);
    std::string line = "{\"engine\":\"tavrel-native\"";
    line += ",\"rate\":\"" + rate_text(video.media_time_scale, video.constant_sample_duration) + "\"";
    line += ",\"duration\":" + shortest_decimal(duration);
    line += ",\"timecode\":" + (movie.start_timecode ? json_quote(*movie.start_timecode) : std::string("null"));
    line += ",\"createdUnix\":" + created_unix(movie.creation_time);
    line += ",\"width\":" + std::to_string(video.width);
    line += ",\"height\":" + std::to_string(video.height);
    line += ",\"codec\":" + json_quote(codec_name(video.sample_entry_type));
    line += ",\"videoIndex\":" + std::to_string(movie.video_index);
    line += ",\"streams\":" + streams + "}";
    return line;
}

}  // namespace tavrel::engine
