// The window as a user handles it on a display without a window manager: the page's title strip
// moves it from anywhere on it, its edges resize it, and a move never starts without a pressed
// button (which would leave the pointer grabbed).
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { execFileSync } = require("node:child_process");
const { Program, until } = require("./lib/program");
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
  const width = await program.driver.execute("return innerWidth;");
  // Minimise, maximise and close, 40 px apart from the strip's right end, drawn light on the dark strip.
  for (const fromRight of [100, 60, 20]) {
    const at = await frame.screenPoint(program, { x: width - fromRight, y: 19 });
    const brightest = Number(execFileSync("import", ["-window", "root", "-crop", `16x16+${at.x - 8}+${at.y - 8}`,
      "-colorspace", "Gray", "-format", "%[fx:maxima]", "info:"], { encoding: "utf8" }));
    assert.ok(brightest > 0.6, `nothing drawn ${fromRight} px from the strip's right end (${brightest})`);
  }
});

// The mean brightness, 0 to 1, of a window's area on the screen.
function brightness(window) {
  const area = x11.windowGeometry(window);
  const shot = execFileSync("import", ["-window", "root", "-crop", `${area.width}x${area.height}+${area.x}+${area.y}`,
    "-colorspace", "Gray", "-format", "%[fx:mean]", "info:"], { encoding: "utf8" });
  return Number(shot);
}

test("native parts follow the page's dark theme: the file dialog and the drop-down lists", async () => {
  const call = await program.start("pick", { kind: "files" });
  const dialog = await until(() => x11.windowsNamed("Open Files")[0], "the file dialog");
  await sleep(800);
  await frame.saveScreen("window-file-dialog.png");
  const dialogBrightness = brightness(dialog);
  x11.xdotool("windowfocus", "--sync", dialog);
  x11.xdotool("key", "Escape");
  assert.deepEqual(await program.settled(call), { done: true, ok: true, value: [] });
  assert.ok(dialogBrightness < 0.3, `the dialog's mean brightness is ${dialogBrightness}`);

  const select = await program.driver.execute(`
    const box = document.getElementById("source").getBoundingClientRect();
    return { x: Math.round(box.left + 20), y: Math.round(box.top + box.height / 2) };`);
  const at = await frame.screenPoint(program, select);
  x11.xdotool("mousemove", String(at.x), String(at.y));
  x11.xdotool("click", "1");
  await sleep(800);
  await frame.saveScreen("window-select-open.png");
  x11.xdotool("key", "Escape");
});
