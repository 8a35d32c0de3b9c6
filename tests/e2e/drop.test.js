// Files dropped on the window from another program reach the page as the shell's drag events
// with absolute paths; the page stays where it is.
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { Program } = require("./lib/program");
const x11 = require("./lib/x11");
const { screenPoint } = require("./lib/window-frame");
const { sleep } = require("./lib/webdriver");

let program;
let source;
let paths;
before(async () => {
  program = await Program.launch();
  const folder = path.join(program.home, "dropped files");
  fs.mkdirSync(path.join(folder, "a folder"), { recursive: true });
  fs.writeFileSync(path.join(folder, "first movie.mov"), "not a movie");
  paths = [path.join(folder, "first movie.mov"), path.join(folder, "a folder")];
  source = await x11.startDragSource(20, 20, paths);
  await program.record("tavrel://drag-enter", "tavrel://drag-leave", "tavrel://drag-drop");
});
after(async () => {
  source?.kill();
  await program?.quit();
});

function windowCentre() {
  const area = x11.windowGeometry(program.window);
  return { x: area.x + Math.round(area.width / 2), y: area.y + Math.round(area.height / 2) };
}

test("a drag that leaves again sends enter and leave", async () => {
  await x11.dragAlong({ x: 100, y: 100 }, [windowCentre(), { x: 110, y: 110 }]);
  const enter = await program.waitForEvent("tavrel://drag-enter");
  assert.deepEqual(enter.payload.paths, paths);
  assert.equal(typeof enter.payload.position.x, "number");
  const leave = await program.waitForEvent("tavrel://drag-leave");
  assert.equal(leave.payload, null);
  assert.deepEqual(await program.events("tavrel://drag-drop"), []);
  // A drag that ends nowhere slides its icon back; the next drag starts after that.
  await sleep(1500);
});

test("a drop sends the dropped paths and does not navigate", async () => {
  const enters = (await program.events("tavrel://drag-enter")).length;
  const centre = windowCentre();
  await x11.dragAlong({ x: 100, y: 100 }, [centre]);
  const drop = await program.waitForEvent("tavrel://drag-drop").catch(async (failure) => {
    throw new Error(`${failure.message}: ${JSON.stringify(await program.events())}`);
  });
  assert.deepEqual(drop.payload.paths, paths);
  // In page coordinates: the page lies inside the window's frame.
  const page = await screenPoint(program, { x: 0, y: 0 });
  assert.deepEqual(drop.payload.position, { x: centre.x - page.x, y: centre.y - page.y });
  assert.equal((await program.events("tavrel://drag-enter")).length, enters + 1);
  assert.equal(await program.driver.url(), "tavrel://app/index.html");
});
