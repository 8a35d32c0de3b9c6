// The page's context menu, opened by a real right-click: editing in text fields, Copy for a
// selection, and never Back, Forward, Stop, Reload or the inspector. The automation build reports
// each menu's items to the page as the event "tavrel://context-menu".
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { Program } = require("./lib/program");
const { sleep } = require("./lib/webdriver");
const frame = require("./lib/window-frame");
const x11 = require("./lib/x11");

let program;
before(async () => {
  program = await Program.launch();
  await program.record("tavrel://context-menu");
});
after(async () => {
  await program?.quit();
});

// A right-click with the real pointer, a little inside the element's left end.
async function rightClick(selector) {
  const point = await program.driver.execute(
    `const box = document.querySelector(arguments[0]).getBoundingClientRect();
     return { x: Math.round(box.left + Math.min(20, box.width / 2)), y: Math.round(box.top + box.height / 2) };`,
    [selector],
  );
  const at = await frame.screenPoint(program, point);
  x11.xdotool("mousemove", String(at.x), String(at.y));
  x11.xdotool("click", "3");
}

// The items of the menu a right-click on the element opens; a shown menu is closed again.
async function menuOf(selector) {
  const before = (await program.events("tavrel://context-menu")).length;
  await rightClick(selector);
  const menu = await program.waitForEvent("tavrel://context-menu", () => true, 15000)
    .then(async () => (await program.events("tavrel://context-menu"))[before]?.payload);
  if (menu && menu.length) {
    await frame.saveScreen(`context-menu-${selector.replace(/\W/g, "")}.png`);
    x11.xdotool("key", "Escape");
    await sleep(300);
  }
  return menu;
}

const cases = [
  // what is under the pointer, how the page is prepared, the menu
  ["an interface label", "h1", "", []],
  ["a text field", "#offset", "", ["cut", "copy", "paste", "delete", "separator", "select-all"]],
  ["a selected message", "#message",
    `document.activeElement.blur();
     const line = document.getElementById("message");
     line.hidden = false;
     line.textContent = "clip.mov: Source changed since import.";
     getSelection().selectAllChildren(line);`,
    ["copy"]],
];

for (const [what, selector, prepare, items] of cases) {
  test(`the context menu on ${what} offers only ${items.length ? items.join(", ") : "nothing"}`, async () => {
    if (prepare) await program.driver.execute(prepare);
    assert.deepEqual(await menuOf(selector), items);
  });
}
