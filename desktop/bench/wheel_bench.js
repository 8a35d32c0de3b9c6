// What the display shows while the queue of 300 movies is scrolled with the mouse wheel (10
// notches, 100 ms apart), with the program held to two cores: the queue's part of the screen is
// recorded (ffmpeg, X11 capture) and every picture that differs from the one before is counted,
// and each is checked for a row drawn without its texts (the new timecode column left blank for
// more than a row's height).
//   node wheel_bench.js <automation build of tavrel> [runs=3]
"use strict";
const { execFileSync, spawn } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { Program } = require("../../tests/e2e/lib/program");
const { sleep } = require("../../tests/e2e/lib/webdriver");
const frame = require("../../tests/e2e/lib/window-frame");
const x11 = require("../../tests/e2e/lib/x11");

const SIZE = { width: 1280, height: 940 };
const PROGRAM_CORES = "0,1";
const OTHER_CORES = `2-${os.cpus().length - 1}`;
const CAPTURE_RATE = 200;

// The program and every process it started, every thread of each.
function holdToCores(pid, cores) {
  execFileSync("taskset", ["-a", "-p", "-c", cores, String(pid)], { stdio: "ignore" });
  let children = "";
  try {
    children = execFileSync("pgrep", ["-P", String(pid)], { encoding: "utf8" });
  } catch {
    return; // no children
  }
  for (const child of children.split("\n").filter(Boolean)) holdToCores(Number(child), cores);
}

// The screen rectangle of the queue's scrolled area, and of its new-timecode column in it.
async function queueRegions(program) {
  const boxes = await program.driver.execute(`
    const queue = document.getElementById("queue-content").getBoundingClientRect();
    const column = document.querySelector("#movie-list .movie-row .new-tc").getBoundingClientRect();
    const row = document.querySelector("#movie-list .movie-row").getBoundingClientRect();
    const head = document.querySelector("#queue-content .table-head").getBoundingClientRect();
    return { x: Math.round(queue.left), y: Math.round(head.bottom), width: Math.round(queue.width) & ~1,
             height: Math.round(queue.bottom - head.bottom) & ~1, column: [Math.round(column.left - queue.left),
             Math.round(column.width)], pitch: Math.round(row.height) };`);
  const at = await frame.screenPoint(program, boxes);
  return { ...boxes, ...at };
}

// The largest number of adjacent pixel rows in the column without a text edge, away from the
// region's top and bottom (where a row shows only in part); the whole height when there is no text.
function blankRun(pixels, width, height, [left, columnWidth]) {
  let tallest = 0;
  let run = 0;
  let seenText = false;
  for (let row = 0; row < height; row += 1) {
    let text = false;
    for (let x = left + 1; x < left + columnWidth && !text; x += 1) {
      const at = row * width + x;
      text = Math.abs(pixels[at] - pixels[at - 1]) >= 48;
    }
    if (text) {
      if (seenText) tallest = Math.max(tallest, run);
      seenText = true;
      run = 0;
    } else {
      run += 1;
    }
  }
  return seenText ? tallest : height;
}

async function scrollOnce(program, region, display) {
  await program.driver.execute("document.getElementById('queue-content').scrollTop = 0;");
  x11.xdotool("mousemove", String(region.x + region.width / 2), String(region.y + region.height / 2));
  await sleep(1500);
  const file = path.join(program.home, "capture.gray");
  const capture = spawn("taskset", ["-c", OTHER_CORES, "ffmpeg", "-loglevel", "error", "-f", "x11grab",
    "-framerate", String(CAPTURE_RATE), "-video_size", `${region.width}x${region.height}`,
    "-i", `${display}+${region.x},${region.y}`, "-t", "3", "-fps_mode", "passthrough",
    "-f", "rawvideo", "-pix_fmt", "gray", "-y", file], { stdio: "ignore" });
  await sleep(300);
  for (let notch = 0; notch < 10; notch += 1) {
    x11.xdotool("click", "5");
    await sleep(100);
  }
  await new Promise((resolve) => capture.once("exit", resolve));
  const scrolled = await program.driver.execute("return document.getElementById('queue-content').scrollTop;");
  const bytes = fs.readFileSync(file);
  const size = region.width * region.height;
  let pictures = 0;
  let blank = 0;
  let previous = null;
  for (let at = 0; at + size <= bytes.length; at += size) {
    const picture = bytes.subarray(at, at + size);
    if (previous && !picture.equals(previous)) {
      pictures += 1;
      if (blankRun(picture, region.width, region.height, region.column) > region.pitch + 8) blank += 1;
    }
    previous = picture;
  }
  fs.rmSync(file);
  return { pictures, blank, captured: Math.floor(bytes.length / size), scrolled };
}

(async () => {
  const [binary, runs = "3"] = process.argv.slice(2);
  const program = await Program.launch({ program: binary });
  try {
    holdToCores(program.driver.child.pid, PROGRAM_CORES);
    await program.importCopiesOfAMovie(300);
    await program.resizeView(SIZE);
    await sleep(1000);
    const region = await queueRegions(program);
    for (let run = 0; run < Number(runs); run += 1) {
      const { pictures, blank, captured, scrolled } = await scrollOnce(program, region, process.env.DISPLAY);
      console.log(`wheel scroll of 300 rows on cores ${PROGRAM_CORES}: ${pictures} pictures, ${blank} with a row ` +
        `without its texts (${captured} captures, scrolled ${scrolled} px)`);
    }
  } finally {
    await program.quit();
  }
})().catch((failure) => {
  console.error(failure);
  process.exitCode = 1;
});
