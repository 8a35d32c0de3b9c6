// The window as it looks on the screen, read back from the display: the background from the
// first frame, the page area at the minimum size, a message at the minimum size, and the About
// dialog, sharp, over a blurred page with nothing of the page drawn over it.
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { execFileSync, spawn } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { Program, until } = require("./lib/program");
const { sleep } = require("./lib/webdriver");
const frame = require("./lib/window-frame");
const screen = require("./lib/screen");
const x11 = require("./lib/x11");

const MINIMUM = { width: 1000, height: 620 };
const PAGE_BACKGROUND = [0x10, 0x13, 0x11];

// The program's web process, once started, by its parent's id.
function webProcess(parent) {
  try {
    return Number(execFileSync("pgrep", ["-P", String(parent), "-x", "WebKitWebProces"], { encoding: "utf8" }).split("\n")[0]);
  } catch {
    return null; // pgrep exits 1 while there is none
  }
}

// The shown window of a process, by its id: another program's window may share the title.
function windowOf(pid) {
  try {
    return x11.xdotool("search", "--onlyvisible", "--pid", String(pid), "--name", "^Tavrel$").split("\n")[0];
  } catch {
    return null; // xdotool exits 1 when nothing matches
  }
}

// A program started as a user starts it, without WebDriver, its web process held stopped from its
// start so that the window shows what it shows before the page is drawn, however long that takes.
test("the window shows the page's background before the page is drawn", async () => {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "tavrel-e2e-"));
  const child = spawn(process.env.TAVREL_BINARY, [], {
    env: { ...process.env, HOME: home, XDG_CONFIG_HOME: path.join(home, "config") },
    stdio: "ignore",
  });
  let web = null;
  try {
    web = await until(() => webProcess(child.pid), "the web process");
    process.kill(web, "SIGSTOP");
    const window = await until(() => windowOf(child.pid), "the program's window");
    await sleep(500);
    // A point of the page's title strip, inside the window's frame.
    const area = x11.windowGeometry(window);
    assert.deepEqual(screen.pixelColour(area.x + 30, area.y + 20), PAGE_BACKGROUND);
  } finally {
    if (web) process.kill(web, "SIGCONT");
    child.kill();
    await new Promise((resolve) => (child.exitCode === null ? child.once("exit", resolve) : resolve()));
    fs.rmSync(home, { recursive: true, force: true });
  }
});

let program;
before(async () => {
  program = await Program.launch();
});
after(async () => {
  await program?.quit();
});

test("asked for less than its minimum, the window keeps the page area at the configured minimum", async () => {
  await program.driver.setWindowRect({ width: 640, height: 400 });
  await sleep(500);
  const [width, height] = await program.driver.execute("return [innerWidth, innerHeight];");
  assert.ok(width >= MINIMUM.width && height >= MINIMUM.height, `the page area is ${width}×${height}`);
});

test("at the minimum size a two-line import error shows whole beside a long queue", async () => {
  await program.importCopiesOfAMovie(40);
  await program.resizeView(MINIMUM);
  const text = "A100_C001.mov: The movie has no video track.\nA101_C001.mov: The file is not a QuickTime or MP4 movie.";
  await program.driver.execute("message(arguments[0], true);", [text]);
  const box = await program.driver.execute(`
    const line = document.getElementById("message");
    const area = line.getBoundingClientRect();
    return { clipped: line.scrollHeight > line.clientHeight, inside: area.bottom <= innerHeight, height: line.clientHeight };`);
  assert.equal(box.clipped, false, `the message box is ${box.height} px high`);
  assert.equal(box.inside, true);
  await program.saveScreenshot(path.join("e2e-shots", "appearance-message-1000x620.png"));
  await program.driver.execute("message('');");
});

// The page's first-level heading lies beside the dialog at every size, under the backdrop alone.
async function headingRegion() {
  const box = await program.driver.execute(`
    const box = document.querySelector(".workspace-heading h1").getBoundingClientRect();
    return { x: Math.round(box.left), y: Math.round(box.top), width: 150, height: Math.round(box.height) };`);
  const at = await frame.screenPoint(program, box);
  return { ...box, ...at };
}

const aboutOpen = () => program.driver.execute("return document.getElementById('about').open;");

async function openAbout() {
  await program.driver.click(await program.driver.findElement("#help"));
  await until(aboutOpen, "the About dialog");
}

async function closeAbout() {
  await program.driver.click(await program.driver.findElement("#close-about"));
  await until(async () => !(await aboutOpen()), "the About dialog closed");
}

// The heading's sharpest edge once the display shows the backdrop over it: the page has the
// dialog open a few frames before the display shows it. Darkening alone leaves 0.4 of the edge.
// The heading's sharpest edge once the display shows it drawn (a busy machine draws a resized
// window a while later).
function drawnEdge(region) {
  return until(() => {
    const edge = screen.sharpestEdge(screen.greyRegion(region));
    return edge >= 64 ? edge : null;
  }, "the heading drawn on the screen", 10000);
}

async function edgeUnderBackdrop(region, sharp, below) {
  let edge = sharp;
  await until(() => {
    edge = screen.sharpestEdge(screen.greyRegion(region));
    return edge < sharp * below;
  }, "the backdrop on the screen", 3000).catch(() => {});
  return edge;
}

// The dialog's own heading, on the screen.
async function dialogHeadingRegion() {
  const box = await program.driver.execute(`
    const box = document.querySelector("#about h2").getBoundingClientRect();
    return { x: Math.round(box.left), y: Math.round(box.top), width: Math.round(box.width), height: Math.round(box.height) };`);
  return { ...box, ...(await frame.screenPoint(program, box)) };
}

test("the About dialog's backdrop blurs the page behind it, and the dialog stays sharp", async () => {
  for (const size of [{ width: 1280, height: 940 }, MINIMUM]) {
    await program.resizeView(size);
    await sleep(300);
    const region = await headingRegion();
    const sharp = await drawnEdge(region);
    await openAbout();
    const behind = await edgeUnderBackdrop(region, sharp, 0.15);
    const dialog = screen.sharpestEdge(screen.greyRegion(await dialogHeadingRegion()));
    await frame.saveScreen(`appearance-about-${size.width}x${size.height}.png`);
    await closeAbout();
    assert.ok(behind < sharp * 0.15, `at ${size.width}×${size.height} the heading's sharpest edge is ${behind} ` +
      `under the dialog against ${sharp} without it`);
    assert.ok(dialog > sharp * 0.6, `at ${size.width}×${size.height} the dialog's heading's sharpest edge is ${dialog}`);
  }
});

// WebKit shows a scrolled region's overlay scroll bar for about a second; it must not be drawn
// over the dialog that opens meanwhile.
test("no scroll bar of the queue shows over the About dialog opened right after a scroll", async () => {
  await program.importCopiesOfAMovie(300);
  for (const size of [{ width: 1280, height: 940 }, MINIMUM]) {
    await program.resizeView(size);
    await sleep(300);
    const heading = await headingRegion();
    const sharp = await drawnEdge(heading);
    const scrolled = await program.driver.execute("const queue = document.getElementById('queue-content'); " +
      "queue.scrollTop += 600; return queue.scrollTop;");
    await openAbout();
    await edgeUnderBackdrop(heading, sharp, 0.6);
    // The queue's right edge, where its scroll bar is drawn, as it crosses the dialog.
    const strip = await program.driver.execute(`
      const queue = document.getElementById("queue-content").getBoundingClientRect();
      const dialog = document.getElementById("about").getBoundingClientRect();
      return { x: Math.round(queue.right) - 12, y: Math.round(dialog.top) + 40, width: 12,
               height: Math.round(Math.min(dialog.bottom, queue.bottom) - dialog.top) - 80 };`);
    const region = { ...strip, ...(await frame.screenPoint(program, strip)) };
    // From the first two equal shots on: the display has finished drawing the dialog.
    const early = [];
    let previous = screen.greyRegion(region);
    for (let shot = 0; shot < 12 && early.length < 8; shot += 1) {
      await sleep(80);
      const current = screen.greyRegion(region);
      if (early.length || screen.largestDifference(previous, current) === 0) early.push(current);
      previous = current;
    }
    await frame.saveScreen(`appearance-about-scrolled-${size.width}x${size.height}.png`);
    await sleep(2500);
    const settled = screen.greyRegion(region);
    // The scroll bar's thumb is at least 27 px long; a glyph that a busy machine draws a frame
    // late changes fewer rows.
    const bars = early.map((shot) => screen.tallestChangedRun(shot, settled, 24));
    await closeAbout();
    const kept = await program.driver.execute("return document.getElementById('queue-content').scrollTop;");
    assert.equal(kept, scrolled, "the queue is scrolled as it was before the dialog opened");
    assert.ok(early.length > 0, "the display never settled on the dialog");
    assert.ok(Math.max(...bars) < 20, `at ${size.width}×${size.height} a bar ${bars.join(", ")} px tall crossed ` +
      "the dialog's text column while the queue's scroll bar faded");
  }
});
