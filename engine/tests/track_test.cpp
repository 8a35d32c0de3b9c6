// The track parser's fields and the sample-table walk against explicit media ranges.
#include "track.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "engine_error.hpp"
#include "movie_builder.hpp"
#include "failure_of.hpp"

namespace tavrel::engine {
namespace {

using test::Atom;
using test::be32;
using test::build_movie;
using test::Movie;
using test::MovieSpec;
using test::TrackSpec;

using test::failure_of;

// A parsed track with the `moov` payload its views point into.
struct ParsedTrack {
    // `track` holds views into this buffer, so the two must stay together. Moving a ParsedTrack
    // hands the buffer over and the views stay good, whereas a copy's views would still point into
    // the source's buffer.
    Bytes metadata;
    TrackInfo track;
};

// parse_track of the index-th trak of a built movie.
ParsedTrack parse_nth(const Movie& movie, std::size_t index) {
    ParsedTrack parsed;
    const Bytes moov = movie.moov().bytes();
    // Skips the 8-byte size and type header of `moov`. The payload goes into `parsed` before
    // parsing because views into the local `moov` would dangle on return.
    parsed.metadata.assign(moov.begin() + 8, moov.end());
    std::size_t seen = 0;
    for (const AtomEntry& entry : parse_atom_list(parsed.metadata)) {
        // `seen` advances only on a `trak`, thanks to the short circuit, so `index` ignores the
        // other children of `moov`.
        if (entry.type == FourCC("trak") && seen++ == index) {
            parsed.track = parse_track(entry, parsed.metadata);
            return parsed;
        }
    }
    throw std::runtime_error("no such trak");
}

// The sample tables of the index-th trak of a built movie, read.
ParsedTrack read_nth(const Movie& movie, std::size_t index) {
    ParsedTrack parsed = parse_nth(movie, index);
    // Kept apart from parse_nth so that header tests can use a size table that this step would
    // reject.
    parsed.track.tables = read_sample_tables(parsed.track);
    return parsed;
}

std::vector<std::uint64_t> offsets_of(const ChunkOffsets& offsets) {
    std::vector<std::uint64_t> all;
    for (std::uint64_t i = 0; i < offsets.count; ++i) all.push_back(offsets.at(i));
    return all;
}

// The `stbl` payload of the first trak of a built movie.
Bytes sample_table_of(Movie& movie) {
    const Bytes stbl = movie.trak(0).at("mdia/minf/stbl").bytes();
    return Bytes(stbl.begin() + 8, stbl.end());
}

TEST(ParseTrack, ReadsVersion1HeadersWith64BitDuration) {
    MovieSpec spec;
    TrackSpec& video = spec.tracks[0];
    video.tkhd_version = 1;
    video.mdhd_version = 1;
    video.track_id = 0xFFFFFFF0;
    video.time_scale = 90000;
    // The two entries together hold 4294967297 samples, just past 32 bits, and last 12884901891000
    // units. They share one duration, so it must still be reported as constant across entries.
    video.timing = {{0xFFFFFFFF, 3000}, {2, 3000}};
    video.sample_sizes.assign(1, 1);  // the size table does not matter to parse_track
    const Movie movie = build_movie(spec);
    const ParsedTrack parsed = parse_nth(movie, 0);
    const TrackInfo& track = parsed.track;
    EXPECT_EQ(track.track_id, 0xFFFFFFF0u);
    EXPECT_EQ(track.media_time_scale, 90000u);
    EXPECT_EQ(track.media_duration, (0xFFFFFFFFull + 2) * 3000);
    // The `ull` suffix matters: in 32-bit arithmetic the sum would wrap to 1.
    EXPECT_EQ(track.sample_count, 0xFFFFFFFFull + 2);
    EXPECT_EQ(track.constant_sample_duration, 3000u);
}

TEST(ParseTrack, DifferingDurationsGiveConstantZero) {
    MovieSpec spec;
    spec.tracks[0].timing = {{10, 1001}, {1, 1002}};
    // The built movie is a temporary. The result outlives it because parse_nth copied the payload.
    const ParsedTrack parsed = parse_nth(build_movie(spec), 0);
    const TrackInfo& track = parsed.track;
    // Zero means that no single duration fits; one sample of 1002 after ten of 1001 is enough.
    EXPECT_EQ(track.constant_sample_duration, 0u);
    EXPECT_EQ(track.sample_count, 11u);
    EXPECT_EQ(track.media_duration, 10u * 1001 + 1002);
}

TEST(ParseTrack, SoundHasNoPictureSizeAndAShortEntryIsEnough) {
    MovieSpec spec;
    spec.tracks = {test::sound_track("mp4a")};
    // The 24 bytes are 4 of version and flags, 4 of entry count, 8 of entry header and these 8.
    spec.tracks[0].sample_entry_body = {0, 0, 0, 0, 0, 0, 0, 1};  // stsd payload of 24 bytes
    const ParsedTrack parsed = parse_nth(build_movie(spec), 0);
    const TrackInfo& track = parsed.track;
    EXPECT_EQ(track.handler_type, FourCC("soun"));
    EXPECT_EQ(track.sample_entry_type, FourCC("mp4a"));
    EXPECT_EQ(track.width, 0);
    EXPECT_EQ(track.height, 0);
}

TEST(ParseTrack, KeepsTheWholeTrakAtomAndItsPictureSize) {
    MovieSpec spec;
    spec.tracks[0].width = 3840;
    spec.tracks[0].height = 2160;
    spec.tracks[0].extra_children = {Atom("udta", be32({0}))};
    Movie movie = build_movie(spec);
    movie.trak(0).extended_header = true;  // a 64-bit header is kept as it stands
    const ParsedTrack parsed = parse_nth(movie, 0);
    const TrackInfo& track = parsed.track;
    // `track.atom` covers the header as well as the payload, so it is compared with the whole
    // serialized atom.
    EXPECT_EQ(Bytes(track.atom.begin(), track.atom.end()), movie.trak(0).bytes());
    EXPECT_EQ(track.width, 3840);
    EXPECT_EQ(track.height, 2160);
}

TEST(ReadChunkOffsets, WidensCo64AndKeepsTableOrder) {
    MovieSpec spec;
    spec.tracks[0].co64 = true;
    Movie movie = build_movie(spec);
    Bytes& co64 = movie.trak(0).at("mdia/minf/stbl/co64").payload;
    // Entries start at byte 8, after version, flags and count, and take 8 bytes apiece. The first
    // needs more than 32 bits and the second is smaller, so truncating or sorting would show. The
    // third stays as built.
    test::put_u64(co64, 8, 0x1'0000'0000ull);
    test::put_u64(co64, 16, 5);
    EXPECT_EQ(offsets_of(read_chunk_offsets(AtomChildren(sample_table_of(movie)))),
              (std::vector<std::uint64_t>{0x1'0000'0000ull, 5, read_be_u64(co64, 24)}));
}

TEST(ReadChunkOffsets, EmptyTableAndMissingTable) {
    Movie movie = build_movie();
    // A count of zero is valid and gives no offsets, unlike an absent table.
    movie.trak(0).at("mdia/minf/stbl/stco").payload = be32({0, 0});
    EXPECT_EQ(read_chunk_offsets(AtomChildren(sample_table_of(movie))).count, 0u);
    // A missing `stbl` already fails in parse_track, while a missing `stco` is noticed only when
    // the offsets are read.
    movie.trak(0).at("mdia/minf").remove("stbl");
    EXPECT_EQ(failure_of([&] { parse_nth(movie, 0); }), "Missing or duplicate required metadata atom");
    movie = build_movie();
    movie.trak(0).at("mdia/minf/stbl").remove("stco");
    EXPECT_EQ(failure_of([&] { read_chunk_offsets(AtomChildren(sample_table_of(movie))); }),
              "Missing or duplicate required metadata atom");
}

// A track of 10 samples (sizes 16..25) in chunks of 4, 4 and 2, starting at file position 1000.
struct ChunkWalk {
    Movie movie;
    ParsedTrack parsed;
    // Bound to `parsed.track`, so it follows what set_offsets assigns. A copied ChunkWalk would
    // still refer to the original's track.
    TrackInfo& track = parsed.track;
    ChunkWalk() : movie(build_movie()) {}
    void set_offsets(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        // The payload is version and flags, a count of 3, then the offsets. The movie must be read
        // again afterwards because `parsed` holds its own copy of the bytes.
        movie.trak(0).at("mdia/minf/stbl/stco").payload = be32({0, 3, a, b, c});
        parsed = read_nth(movie, 0);
    }
};

TEST(ValidateSampleTables, ChunksMayLieInDifferentRanges) {
    ChunkWalk walk;
    // The chunks end at 1070, 5086 and 9049. Ending exactly with a range is accepted; a range one
    // byte short, or starting one byte late at 1001, is not.
    walk.set_offsets(1000, 5000, 9000);
    // chunk lengths 70, 86, 49
    EXPECT_NO_THROW(validate_sample_tables(walk.track, {{900, 1070}, {5000, 5086}, {8000, 9049}}));
    EXPECT_EQ(failure_of([&] { validate_sample_tables(walk.track, {{900, 1070}, {5000, 5085}, {8000, 9049}}); }),
              "Sample points outside local media data");
    EXPECT_EQ(failure_of([&] { validate_sample_tables(walk.track, {{1001, 10000}}); }),
              "Sample points outside local media data");
    EXPECT_EQ(failure_of([&] { validate_sample_tables(walk.track, {}); }), "Sample points outside local media data");
}

TEST(ValidateSampleTables, ChunksMayShareBytesAndComeInAnyOrder) {
    ChunkWalk walk;
    // The chunks cover 2000..2070, 1000..1086 and 1000..1049, so the last two overlap and the
    // first lies furthest on.
    walk.set_offsets(2000, 1000, 1000);
    EXPECT_NO_THROW(validate_sample_tables(walk.track, {{1000, 2070}}));
}

TEST(ValidateSampleTables, EmptyChunkAtTheVeryEndOfARange) {
    MovieSpec spec;
    // The chunks are 32, 32 and 0 bytes long, which puts the empty one at 164..164.
    spec.tracks[0].sample_sizes = {8, 8, 8, 8, 8, 8, 8, 8, 0, 0};
    Movie movie = build_movie(spec);
    movie.trak(0).at("mdia/minf/stbl/stco").payload = be32({0, 3, 100, 132, 164});
    const ParsedTrack parsed = read_nth(movie, 0);
    const TrackInfo& track = parsed.track;
    EXPECT_NO_THROW(validate_sample_tables(track, {{100, 164}}));
    EXPECT_EQ(failure_of([&] { validate_sample_tables(track, {{100, 163}}); }),
              "Sample points outside local media data");
}

// The lookup must answer as a test of every range would, whatever their order, overlap
// or emptiness.
TEST(MediaRangeLookup, AgreesWithTryingEveryRange) {
    std::mt19937_64 random(7);
    // The limit is inclusive, so `below(6)` can return 6.
    auto below = [&](std::uint64_t limit) { return std::uniform_int_distribution<std::uint64_t>(0, limit)(random); };
    for (int round = 0; round < 200; ++round) {
        std::vector<MediaRange> ranges(below(6));
        for (MediaRange& range : ranges) {
            range.start = below(100);
            // A length of zero makes an empty range, which can still hold an empty chunk at its
            // position.
            range.end = range.start + below(30);
        }
        const MediaRangeLookup lookup(ranges);
        for (int chunk = 0; chunk < 50; ++chunk) {
            const std::uint64_t start = below(120);
            const std::uint64_t end = start + below(20);
            // One range must hold the whole chunk; two adjoining ranges do not add up.
            const bool expected = std::any_of(ranges.begin(), ranges.end(), [&](const MediaRange& range) {
                return range.start <= start && end <= range.end;
            });
            EXPECT_EQ(lookup.holds(start, end), expected) << start << ".." << end << " in " << ranges.size();
        }
    }
}

TEST(MediaRangeLookup, NestedRangeDoesNotHideItsOuterRange) {
    // For a chunk at 50 the nearest preceding start is 10, but that range ends at 20. Checking it
    // alone would miss 0..100.
    const MediaRangeLookup lookup({{10, 20}, {0, 100}});
    EXPECT_TRUE(lookup.holds(50, 60));
    EXPECT_TRUE(lookup.holds(15, 100));
    EXPECT_FALSE(lookup.holds(15, 101));
    EXPECT_TRUE(lookup.holds(100, 100));
    // Without ranges even an empty chunk is refused.
    EXPECT_FALSE(MediaRangeLookup({}).holds(0, 0));
}

TEST(ValidateSampleTables, SampleCountMustMatchTiming) {
    ChunkWalk walk;
    walk.set_offsets(1000, 1070, 1156);
    // set_offsets has already read the tables with 10 samples, so the changed count alone causes
    // the failure.
    walk.track.sample_count = 11;
    EXPECT_EQ(failure_of([&] { read_sample_tables(walk.track); }), "Invalid sample size table");
}

}  // namespace
}  // namespace tavrel::engine
