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

// parse_track of the index-th trak of a movie built from `spec`, after `edit`.
TrackInfo parse_nth(const Movie& movie, std::size_t index) {
    const Bytes metadata = [&] {
        Bytes moov = movie.moov().bytes();
        return Bytes(moov.begin() + 8, moov.end());
    }();
    std::size_t seen = 0;
    for (const AtomEntry& entry : parse_atom_list(metadata))
        if (entry.type == FourCC("trak") && seen++ == index) return parse_track(entry, metadata);
    throw std::runtime_error("no such trak");
}

TEST(ParseTrack, ReadsVersion1HeadersWith64BitDuration) {
    MovieSpec spec;
    TrackSpec& video = spec.tracks[0];
    video.tkhd_version = 1;
    video.mdhd_version = 1;
    video.track_id = 0xFFFFFFF0;
    video.time_scale = 90000;
    video.timing = {{0xFFFFFFFF, 3000}, {2, 3000}};
    video.sample_sizes.assign(1, 1);  // the size table does not matter to parse_track
    const Movie movie = build_movie(spec);
    const TrackInfo track = parse_nth(movie, 0);
    EXPECT_EQ(track.track_id, 0xFFFFFFF0u);
    EXPECT_EQ(track.media_time_scale, 90000u);
    EXPECT_EQ(track.media_duration, (0xFFFFFFFFull + 2) * 3000);
    EXPECT_EQ(track.sample_count, 0xFFFFFFFFull + 2);
    EXPECT_EQ(track.constant_sample_duration, 3000u);
}

TEST(ParseTrack, DifferingDurationsGiveConstantZero) {
    MovieSpec spec;
    spec.tracks[0].timing = {{10, 1001}, {1, 1002}};
    const TrackInfo track = parse_nth(build_movie(spec), 0);
    EXPECT_EQ(track.constant_sample_duration, 0u);
    EXPECT_EQ(track.sample_count, 11u);
    EXPECT_EQ(track.media_duration, 10u * 1001 + 1002);
}

TEST(ParseTrack, SoundHasNoPictureSizeAndAShortEntryIsEnough) {
    MovieSpec spec;
    spec.tracks = {test::sound_track("mp4a")};
    spec.tracks[0].sample_entry_body = {0, 0, 0, 0, 0, 0, 0, 1};  // stsd payload of 24 bytes
    const TrackInfo track = parse_nth(build_movie(spec), 0);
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
    movie.trak(0).extended_header = true;  // a 64-bit header is copied as it stands
    const TrackInfo track = parse_nth(movie, 0);
    EXPECT_EQ(track.track_bytes, movie.trak(0).bytes());
    EXPECT_EQ(track.width, 3840);
    EXPECT_EQ(track.height, 2160);
}

TEST(ReadChunkOffsets, WidensCo64AndKeepsTableOrder) {
    MovieSpec spec;
    spec.tracks[0].co64 = true;
    Movie movie = build_movie(spec);
    Bytes& co64 = movie.trak(0).at("mdia/minf/stbl/co64").payload;
    test::put_u64(co64, 8, 0x1'0000'0000ull);
    test::put_u64(co64, 16, 5);
    const Bytes trak = movie.trak(0).bytes();
    EXPECT_EQ(read_chunk_offsets(trak), (std::vector<std::uint64_t>{0x1'0000'0000ull, 5, read_be_u64(co64, 24)}));
}

TEST(ReadChunkOffsets, EmptyTableAndBrokenTrak) {
    Movie movie = build_movie();
    movie.trak(0).at("mdia/minf/stbl/stco").payload = be32({0, 0});
    EXPECT_TRUE(read_chunk_offsets(movie.trak(0).bytes()).empty());
    movie.trak(0).at("mdia").remove("minf");
    EXPECT_EQ(failure_of([&] { read_chunk_offsets(movie.trak(0).bytes()); }),
              "Missing or duplicate required metadata atom");
}

// A track of 10 samples (sizes 16..25) in chunks of 4, 4 and 2, starting at file position 1000.
struct ChunkWalk {
    Movie movie;
    TrackInfo track;
    ChunkWalk() : movie(build_movie()) {}
    void set_offsets(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        movie.trak(0).at("mdia/minf/stbl/stco").payload = be32({0, 3, a, b, c});
        track = parse_nth(movie, 0);
    }
};

TEST(ValidateSampleTables, ChunksMayLieInDifferentRanges) {
    ChunkWalk walk;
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
    walk.set_offsets(2000, 1000, 1000);
    EXPECT_NO_THROW(validate_sample_tables(walk.track, {{1000, 2070}}));
}

TEST(ValidateSampleTables, EmptyChunkAtTheVeryEndOfARange) {
    MovieSpec spec;
    spec.tracks[0].sample_sizes = {8, 8, 8, 8, 8, 8, 8, 8, 0, 0};
    Movie movie = build_movie(spec);
    movie.trak(0).at("mdia/minf/stbl/stco").payload = be32({0, 3, 100, 132, 164});
    const TrackInfo track = parse_nth(movie, 0);
    EXPECT_NO_THROW(validate_sample_tables(track, {{100, 164}}));
    EXPECT_EQ(failure_of([&] { validate_sample_tables(track, {{100, 163}}); }),
              "Sample points outside local media data");
}

// The lookup must answer as a test of every range would, whatever their order, overlap
// or emptiness.
TEST(MediaRangeLookup, AgreesWithTryingEveryRange) {
    std::mt19937_64 random(7);
    auto below = [&](std::uint64_t limit) { return std::uniform_int_distribution<std::uint64_t>(0, limit)(random); };
    for (int round = 0; round < 200; ++round) {
        std::vector<MediaRange> ranges(below(6));
        for (MediaRange& range : ranges) {
            range.start = below(100);
            range.end = range.start + below(30);
        }
        const MediaRangeLookup lookup(ranges);
        for (int chunk = 0; chunk < 50; ++chunk) {
            const std::uint64_t start = below(120);
            const std::uint64_t end = start + below(20);
            const bool expected = std::any_of(ranges.begin(), ranges.end(), [&](const MediaRange& range) {
                return range.start <= start && end <= range.end;
            });
            EXPECT_EQ(lookup.holds(start, end), expected) << start << ".." << end << " in " << ranges.size();
        }
    }
}

TEST(MediaRangeLookup, NestedRangeDoesNotHideItsOuterRange) {
    const MediaRangeLookup lookup({{10, 20}, {0, 100}});
    EXPECT_TRUE(lookup.holds(50, 60));
    EXPECT_TRUE(lookup.holds(15, 100));
    EXPECT_FALSE(lookup.holds(15, 101));
    EXPECT_TRUE(lookup.holds(100, 100));
    EXPECT_FALSE(MediaRangeLookup({}).holds(0, 0));
}

TEST(ValidateSampleTables, SampleCountMustMatchTiming) {
    ChunkWalk walk;
    walk.set_offsets(1000, 1070, 1156);
    walk.track.sample_count = 11;
    EXPECT_EQ(failure_of([&] { validate_sample_tables(walk.track, {{0, 100000}}); }), "Invalid sample size table");
}

}  // namespace
}  // namespace tavrel::engine
