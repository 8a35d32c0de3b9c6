// Movies made with ffmpeg for the tests, and ffprobe as the independent reader of results.
"use strict";
const { execFileSync } = require("node:child_process");

// A short H.264 movie with a timecode track starting at `timecode`.
function makeMovie(file, { seconds = 1, rate = "25", timecode = "10:00:00:00", size = "64x36" } = {}) {
  execFileSync("ffmpeg", [
    "-nostdin", "-y", "-v", "error",
    "-f", "lavfi", "-i", `testsrc2=s=${size}:r=${rate}:d=${seconds}`,
    "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
    "-timecode", timecode, file,
  ]);
  return file;
}

// A large movie of raw video, so that writing it takes a noticeable time.
function makeLargeMovie(file, { seconds = 4, size = "1280x720", timecode = "01:00:00:00" } = {}) {
  execFileSync("ffmpeg", [
    "-nostdin", "-y", "-v", "error",
    "-f", "lavfi", "-i", `testsrc2=s=${size}:r=25:d=${seconds}`,
    "-c:v", "rawvideo", "-pix_fmt", "yuv420p", "-timecode", timecode, file,
  ]);
  return file;
}

// The start timecode ffprobe reads from the movie's timecode track.
function probeTimecode(file) {
  const report = JSON.parse(
    execFileSync("ffprobe", ["-v", "error", "-show_streams", "-of", "json", file], { encoding: "utf8" }),
  );
  const stream = report.streams.find((s) => s.codec_tag_string === "tmcd") || {};
  return (stream.tags && stream.tags.timecode) || null;
}

module.exports = { makeMovie, makeLargeMovie, probeTimecode };
