// What the virtual display shows, read back from the X server: the picture a user sees, as the
// view drew it on the screen, rather than the page snapshot WebDriver makes.
"use strict";
const { execFileSync } = require("node:child_process");

// The grey levels (0-255, rows top to bottom) of a rectangle of the screen.
function greyRegion({ x, y, width, height }) {
  const pixels = execFileSync("import", ["-window", "root", "-crop", `${width}x${height}+${x}+${y}`, "+repage",
    "-colorspace", "Gray", "-depth", "8", "gray:-"]);
  return { width, height, pixels };
}

// The colour of one screen pixel as [red, green, blue], 0-255.
function pixelColour(x, y) {
  const bytes = execFileSync("import", ["-window", "root", "-crop", `1x1+${x}+${y}`, "+repage", "-depth", "8", "rgb:-"]);
  return [...bytes.subarray(0, 3)];
}

// The largest step in grey level between horizontally adjacent pixels: high at a sharp text edge,
// low once the picture is blurred.
function sharpestEdge({ width, height, pixels }) {
  let sharpest = 0;
  for (let row = 0; row < height; row += 1) {
    for (let column = 1; column < width; column += 1) {
      const at = row * width + column;
      sharpest = Math.max(sharpest, Math.abs(pixels[at] - pixels[at - 1]));
    }
  }
  return sharpest;
}

// The largest difference in grey level between two regions of the same size.
function largestDifference(a, b) {
  let largest = 0;
  for (let i = 0; i < a.pixels.length; i += 1) largest = Math.max(largest, Math.abs(a.pixels[i] - b.pixels[i]));
  return largest;
}

// The tallest run of adjacent rows in which the two regions differ by at least `levels` grey
// levels somewhere: a bar drawn across one of them, as against a glyph drawn again.
function tallestChangedRun(a, b, levels) {
  let tallest = 0;
  let run = 0;
  for (let row = 0; row < a.height; row += 1) {
    let changed = false;
    for (let column = 0; column < a.width && !changed; column += 1) {
      const at = row * a.width + column;
      changed = Math.abs(a.pixels[at] - b.pixels[at]) >= levels;
    }
    run = changed ? run + 1 : 0;
    tallest = Math.max(tallest, run);
  }
  return tallest;
}

module.exports = { greyRegion, pixelColour, sharpestEdge, largestDifference, tallestChangedRun };
