/*
 * Turns a parsed movie into one line of JSON by appending text in a fixed key order. The video
 * track at video_index supplies the top-level rate, duration, size and codec, while a loop over
 * the tracks builds the streams array. Small helpers convert rates, dates, type codes and raw
 * bytes to text. Type bytes pass through lossy_utf8 before json_quote, because json_quote copies
 * bytes from 0x80 up unchanged and so needs valid UTF-8 to give valid JSON.
 */
#include "probe_report.hpp"

#include <array>
#include <charconv>
#include <utility>

namespace tavrel::engine {
namespace {

// The 66 years from 1904 to 1970 hold 17 leap days: (66 * 365 + 17) * 86400 seconds.
constexpr std::uint64_t seconds_1904_to_1970 = 2'082'844'800;

std::uint32_t gcd(std::uint32_t a, std::uint32_t b) {
    while (b != 0) a = std::exchange(b, a % b);
    return a;
}

// Reduces the fraction to lowest terms: 25000 and 1000 give "25/1", while 30000 and 1001 share no
// factor and stay "30000/1001".
std::string rate_text(std::uint32_t time_scale, std::uint32_t frame_duration) {
    std::uint32_t g = gcd(time_scale, frame_duration);
    if (g == 0) g = 1;  // unreachable for an accepted movie; avoids a division by zero
    return std::to_string(time_scale / g) + "/" + std::to_string(frame_duration / g);
}

std::string created_unix(std::uint64_t creation_time) {
    // A stored time of 0 is reported as no date rather than as the start of 1904.
    if (creation_time == 0) return "null";
    if (creation_time >= seconds_1904_to_1970) return std::to_string(creation_time - seconds_1904_to_1970);
    // The operands are unsigned, so the smaller is taken from the larger and the sign written by
    // hand; a time one second before 1970 gives "-1".
    return "-" + std::to_string(seconds_1904_to_1970 - creation_time);
}

std::string_view stream_type(FourCC handler_type) {
    if (handler_type == FourCC("vide")) return "video";
    if (handler_type == FourCC("soun")) return "audio";
    return "data";
}

// Length of the valid UTF-8 sequence at `at`, or of its maximal invalid prefix (negated).
int utf8_sequence(ByteView bytes, std::size_t at) {
    const std::uint8_t lead = bytes[at];
    if (lead < 0x80) return 1;
    int length = 0;
    std::uint8_t low = 0x80, high = 0xBF;  // range of the first continuation byte
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII characters.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After 0xE0 a lower second byte would be an overlong form; after 0xED a higher one would
        // encode a surrogate. The limits for 0xF0 and 0xF4 below likewise exclude overlong forms
        // and values above U+10FFFF.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return -1;
    }
    for (int i = 1; i < length; ++i) {
        // The bytes accepted so far form one invalid unit: E2 82 at the end of the input returns
        // -2. For E2 41 the result is -1, so 41 is then read again as a character of its own.
        if (at + static_cast<std::size_t>(i) >= bytes.size()) return -i;
        const std::uint8_t byte = bytes[at + static_cast<std::size_t>(i)];
        const bool ok = i == 1 ? (byte >= low && byte <= high) : (byte >= 0x80 && byte <= 0xBF);
        if (!ok) return -i;
    }
    return length;
}

}  // namespace

std::string lossy_utf8(ByteView bytes) {
    std::string text;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const int length = utf8_sequence(bytes, at);
        if (length > 0) {
            text.append(reinterpret_cast<const char*>(bytes.data() + at), static_cast<std::size_t>(length));
            at += static_cast<std::size_t>(length);
        } else {
            // These three bytes are U+FFFD in UTF-8. One replaces the whole invalid prefix, and
            // since that prefix is at least one byte long the loop moves on.
            text += "\xEF\xBF\xBD";
            at += static_cast<std::size_t>(-length);
        }
    }
    return text;
}

std::string json_quote(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (const char c : text) {
        // char may be signed, in which case a byte from 0x80 up would compare as less than 0x20
        // and be escaped as a control character.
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
    return "opaque";
}

std::string shortest_decimal(double value) {
    // Fixed notation with no precision gives the shortest round-trip digits, never an exponent.
    std::array<char, 400> buffer{};
    // The largest double needs 309 digits before the point and the smallest has over 320 zeros
    // after it, so 400 characters leave room for both.
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
    return std::string(buffer.data(), result.ptr);
}

std::string build_probe_json(const MovieInfo& movie) {
    // at() throws std::out_of_range for an index outside the track list, before any text is built.
    const TrackInfo& video = movie.tracks.at(movie.video_index);
    std::string streams = "[";
    for (std::size_t i = 0; i < movie.tracks.size(); ++i) {
        const TrackInfo& track = movie.tracks[i];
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

    // Both values become double before the division, which keeps the fraction: 1500 units at 1000
    // per second give 1.5.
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
