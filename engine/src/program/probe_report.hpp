#pragma once
// The engine's one-line JSON description of an accepted movie, built as text with a
// fixed key order and no spaces.
#include <cstdint>
#include <string>
#include <string_view>

#include "atom.hpp"
#include "movie_reader.hpp"

namespace tavrel::engine {

// The report line of a movie that read_movie accepted (no line feed).
std::string build_probe_json(const MovieInfo& movie);

// The JSON string literal of valid UTF-8 text, enclosing double quotes included.
std::string json_quote(std::string_view text);

// The codec name of a sample-entry type; "opaque" for every type outside the table.
std::string_view codec_name(FourCC sample_entry_type);

// The shortest decimal that reads back as the same double, in positional notation.
std::string shortest_decimal(double value);

// Four type bytes as UTF-8 text, each maximal invalid part replaced by U+FFFD.
std::string lossy_utf8(ByteView bytes);

}  // namespace tavrel::engine
