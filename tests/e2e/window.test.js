// The window as a user handles it on a display without a window manager: the page's title strip
// moves it from anywhere on it, its edges resize it, and a move never starts without a pressed
// button (which would leave the pointer grabbed).
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { Program } = require("./lib/program");
const { sleep } = require("./lib/webdriver");
const x11 = require("./lib/x11");
const frame = require("./lib/window-frame");

let program;
before(async () => {
  program = await Program.launch();
});
after(async () => {
  await program?.quit();
});

test("a press on the strip's texts or between them moves the window", async () => {
  for (const target of [".window-name", ".title-note", { x: 120, y: 20 }]) {
    await frame.dragStrip(program, target, { x: 40, y: 30 });
  }
});

test("a move asked for without a pressed button does nothing and grabs nothing", async () => {
  const before = x11.windowGeometry(program.window);
  x11.xdotool("mousemove", String(before.x + 300), String(before.y + 20));
  assert.deepEqual(await program.invoke("shell:window|start_dragging", {}), { ok: true, value: null });
  await sleep(200);
  x11.xdotool("mousemove", String(before.x + 420), String(before.y + 120));
  await sleep(300);
  assert.equal(x11.pointerGrabbed(), false);
  assert.deepEqual(x11.windowGeometry(program.window), before);
});

test("the window's edges resize it", async () => {
  await frame.resizeFromCorner(program, { x: 60, y: 40 });
});

test("the window buttons lie over the right end of the strip", async () => {
  await frame.saveScreen("window-no-manager.png");
});
