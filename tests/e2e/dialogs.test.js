// The native dialogs the page asks for: typed into as a user does, or dismissed.
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { Program, until } = require("./lib/program");
const { sleep } = require("./lib/webdriver");
const x11 = require("./lib/x11");

let program;
let folder;
before(async () => {
  program = await Program.launch();
  folder = path.join(program.home, "dialog files");
  fs.mkdirSync(path.join(folder, "inner"), { recursive: true });
  fs.writeFileSync(path.join(folder, "take one.MOV"), "");
});
after(async () => {
  await program?.quit();
});

// The dialog window with this title, focused for typing.
async function dialog(title) {
  const window = await until(() => x11.windowsNamed(title)[0], `the dialog "${title}"`);
  await sleep(500);
  x11.xdotool("windowfocus", "--sync", window);
  return window;
}

// Leaves the recent-files view for the home folder, then types the path into the location entry.
async function typeLocation(text) {
  x11.xdotool("key", "alt+Home");
  await sleep(500);
  x11.xdotool("key", "ctrl+l");
  await sleep(300);
  x11.xdotool("type", "--delay", "20", text);
  await sleep(1000);
}

test("pick of files returns the chosen file; dismissing gives an empty list", async () => {
  let call = await program.start("pick", { kind: "files" });
  await dialog("Open Files");
  await typeLocation(path.join(folder, "take one.MOV"));
  x11.xdotool("key", "Return");
  assert.deepEqual(await program.settled(call), { done: true, ok: true, value: [path.join(folder, "take one.MOV")] });

  call = await program.start("pick", { kind: "Folder" });
  await dialog("Open Files");
  x11.xdotool("key", "Escape");
  assert.deepEqual(await program.settled(call), { done: true, ok: true, value: [] });
});

test("destination returns the chosen folder; dismissing gives null", async () => {
  let call = await program.start("destination", {});
  await dialog("Choose output folder");
  // Into the folder, then the accept button (its mnemonic) chooses the folder shown.
  // Into the folder, then the accept button (by its mnemonic) chooses the folder shown.
  await typeLocation(path.join(folder, "inner") + "/");
  x11.xdotool("key", "Return");
  await sleep(1000);
  x11.xdotool("key", "alt+o");
  const chosen = await program.settled(call);
  assert.equal(chosen.ok, true, chosen.error);
  assert.equal(chosen.value, path.join(folder, "inner"));

  call = await program.start("destination", {});
  await dialog("Choose output folder");
  x11.xdotool("key", "Escape");
  assert.deepEqual(await program.settled(call), { done: true, ok: true, value: null });
});
