// Handling the program's window as a user does, with the real pointer: the page's title strip
// and the window's edges. Shared by the runs with and without a window manager.
"use strict";
const assert = require("node:assert/strict");
const { execFileSync } = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");
const { until } = require("./program");
const { sleep } = require("./webdriver");
const x11 = require("./x11");

const artifacts = process.env.TAVREL_E2E_ARTIFACTS || path.resolve(__dirname, "../../../build");

// The screen position of a point of the page: the page fills the window inside its frame.
async function screenPoint(program, point) {
  const area = x11.windowGeometry(program.window);
  const [width, height] = await program.driver.execute("return [innerWidth, innerHeight];");
  return {
    x: area.x + Math.round((area.width - width) / 2) + point.x,
    y: area.y + Math.round((area.height - height) / 2) + point.y,
  };
}

// The centre of the element, or the point itself, in page coordinates.
async function pagePoint(program, target) {
  if (typeof target !== "string") return target;
  return program.driver.execute(
    `const box = document.querySelector(arguments[0]).getBoundingClientRect();
     return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };`,
    [target],
  );
}

// Drags from the strip's element (a selector) or point by the offset; the window follows.
async function dragStrip(program, target, offset) {
  const before = x11.windowGeometry(program.window);
  const from = await screenPoint(program, await pagePoint(program, target));
  await x11.dragAlong(from, [{ x: from.x + offset.x, y: from.y + offset.y }]);
  const moved = await until(() => {
    const now = x11.windowGeometry(program.window);
    return now.x !== before.x || now.y !== before.y ? now : null;
  }, `the window moved from ${JSON.stringify(target)}`, 3000).catch(() => x11.windowGeometry(program.window));
  assert.deepEqual(
    { x: moved.x - before.x, y: moved.y - before.y, width: moved.width, height: moved.height },
    { ...offset, width: before.width, height: before.height },
    `a drag from ${JSON.stringify(target)}`,
  );
}

// Moves the window to a place on the screen where all of it shows.
async function placeWindow(program, place) {
  x11.xdotool("windowmove", program.window, String(place.x), String(place.y));
  await until(() => {
    const now = x11.windowGeometry(program.window);
    return now.x === place.x && now.y === place.y;
  }, "the window in place", 3000);
}

// Drags the window's lower right corner by the offset; the window grows by it.
async function resizeFromCorner(program, offset) {
  await placeWindow(program, { x: 100, y: 60 });
  const before = x11.windowGeometry(program.window);
  const corner = { x: before.x + before.width - 2, y: before.y + before.height - 2 };
  await x11.dragAlong(corner, [{ x: corner.x + offset.x, y: corner.y + offset.y }]);
  const after = await until(() => {
    const now = x11.windowGeometry(program.window);
    return now.width !== before.width ? now : null;
  }, "the window resized", 3000).catch(() => x11.windowGeometry(program.window));
  assert.deepEqual({ width: after.width - before.width, height: after.height - before.height }, { width: offset.x, height: offset.y });
}

// A picture of the whole screen, native parts included, to be looked at.
async function saveScreen(name) {
  const file = path.join(artifacts, "e2e-shots", name);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  await sleep(300);
  execFileSync("import", ["-window", "root", file]);
  return file;
}

module.exports = { screenPoint, placeWindow, dragStrip, resizeFromCorner, saveScreen };
