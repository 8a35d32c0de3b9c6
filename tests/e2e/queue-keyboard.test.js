// The queue list from the real keyboard (X key events) in the program's window: one Tab stop,
// the arrows, Home and End moving the focus between rows that stay in view below the table
// head, Shift extending the selection, and removal with the row's button reached by Right.
// Screenshots of a focused row go to build/e2e-shots/ to be looked at.
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { Program, until } = require("./lib/program");
const { makeMovie } = require("./lib/movies");
const x11 = require("./lib/x11");

const COUNT = 12;
const name = (n) => `clip_${String(n).padStart(2, "0")}.mov`;

let program;
before(async () => {
  program = await Program.launch();
  const folder = path.join(program.home, "card");
  fs.mkdirSync(folder);
  makeMovie(path.join(folder, name(1)));
  for (let n = 2; n <= COUNT; n += 1) fs.copyFileSync(path.join(folder, name(1)), path.join(folder, name(n)));
  await until(() => program.driver.execute("return !document.getElementById('add-files').disabled;"), "the page ready");
  // The renderer's import path, as a drop or the folder picker reaches it.
  await program.driver.execute("importPaths(arguments[0]);", [[folder]]);
  await until(
    () => program.driver.execute("return document.querySelectorAll('#movie-list > .movie-row').length === arguments[0];", [COUNT]),
    "the rows",
  );
});
after(async () => {
  await program?.quit();
});

// Real key presses, to the program's window; each waits until the page has handled it.
async function press(...keys) {
  x11.xdotool("windowfocus", "--sync", program.window);
  for (const key of keys) {
    x11.xdotool("key", key);
    await program.driver.executeAsync("requestAnimationFrame(() => requestAnimationFrame(arguments[0]));");
  }
}

// The focused element (a row by its file name, else its id or class), whether a focused row
// lies whole between the sticky head and the queue's bottom, and the selected rows.
function focusState() {
  return program.driver.execute(`
    const node = document.activeElement;
    const row = node.closest(".movie-row");
    const scroller = document.getElementById("queue-content");
    const head = scroller.querySelector(".table-head").getBoundingClientRect();
    const box = scroller.getBoundingClientRect();
    const bottom = box.top + scroller.clientTop + scroller.clientHeight;
    const rowBox = row ? row.getBoundingClientRect() : null;
    const label = (element) => element.querySelector(".file-name").textContent;
    return {
      focus: row ? label(row) + (node === row ? "" : " " + node.className) : node.id,
      inView: !rowBox || (rowBox.top >= head.bottom - 0.5 && rowBox.bottom <= bottom + 0.5),
      selected: [...document.querySelectorAll("#movie-list > .movie-row.selected")].map(label),
    };`);
}

async function expectFocus(focus, selected = []) {
  assert.deepEqual(await focusState(), { focus, inView: true, selected });
}

test("the queue is one Tab stop and the keys move between rows that stay in view", async () => {
  await program.resizeView({ width: 1000, height: 620 });
  await program.driver.execute("document.getElementById('drop-zone').focus();");
  await press("Tab");
  await expectFocus(name(1));
  await press("Tab");
  await expectFocus("add-more");
  await press("shift+Tab");
  await expectFocus(name(1));
  for (let n = 2; n <= 6; n += 1) {
    await press("Down");
    await expectFocus(name(n));
  }
  await press("End");
  await expectFocus(name(COUNT));
  await press("Up", "Up");
  await expectFocus(name(COUNT - 2));
  await press("Home");
  await expectFocus(name(1));
  await press("shift+Down", "shift+Down");
  await expectFocus(name(3), [name(1), name(2), name(3)]);
  await press("space");
  await expectFocus(name(3), [name(1), name(2)]);
  await press("Right");
  await expectFocus(`${name(3)} row-remove`, [name(1), name(2)]);
  await press("Left");
  await expectFocus(name(3), [name(1), name(2)]);
});

test("a removal from the keyboard moves the focus to the next row, or the previous", async () => {
  await press("Home", "Right", "Return");
  await expectFocus(name(2), [name(2)]);
  await press("End", "Right", "Return");
  await expectFocus(name(COUNT - 1), [name(2)]);
  const left = await program.driver.execute("return document.querySelectorAll('#movie-list > .movie-row').length;");
  assert.equal(left, COUNT - 2);
});

test("a focused row after a few arrow presses, at both sizes", async () => {
  for (const size of [{ width: 1280, height: 940 }, { width: 1000, height: 620 }]) {
    await program.resizeView(size);
    await press("Home", "Down", "Down", "Down", "Down", "Down");
    await expectFocus(name(7), [name(2)]);
    await program.saveScreenshot(path.join("e2e-shots", `queue-keyboard-${size.width}x${size.height}.png`));
  }
});
