// Answers that come after WebKit has let go of the script context its last message came in
// (it does so after 10 idle seconds): a native dialog held open, an engine that answers late.
// The program must stay alive and the page get every answer.
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { Program, until } = require("./lib/program");
const { sleep } = require("./lib/webdriver");
const x11 = require("./lib/x11");
const { makeMovie } = require("./lib/movies");
const { programWithSlowEngine } = require("./lib/slow-engine");

const idleRelease = 10000; // WebKit's idle time for its shared script context
const lateBy = idleRelease + 2000;

// A copy of the program whose engine takes lateBy before it describes a movie named "late ...".
const programWithLateEngine = () => programWithSlowEngine(`*" late"*) sleep ${lateBy / 1000};;`);

let layout;
let program;
let clips;
before(async () => {
  layout = programWithLateEngine();
  program = await Program.launch({ program: path.join(layout, "tavrel") });
  clips = path.join(program.home, "clips");
  fs.mkdirSync(clips);
  makeMovie(path.join(clips, "clip a.mov"), { seconds: 0.2 });
  // Many records in the late answer: much to build in the released context.
  for (const name of ["late one.mov", "clip b.mov", ...Array.from({ length: 30 }, (_, k) => `clip ${k}.mov`)]) {
    fs.copyFileSync(path.join(clips, "clip a.mov"), path.join(clips, name));
  }
});
after(async () => {
  await program?.quit();
  if (layout) fs.rmSync(layout, { recursive: true, force: true });
});

// Calls right after a late answer, while WebKit makes a new context for them.
async function callsGoOn() {
  for (let k = 0; k < 5; k += 1) {
    const imported = await program.invoke("import_movies", { paths: [path.join(clips, "clip a.mov")], recursive: false });
    assert.equal(imported.ok, true, imported.error);
  }
  assert.equal((await program.invoke("load_settings", {})).ok, true);
  assert.equal(program.isOpen(), true);
}

test("imports whose engine answers after the idle time reach the page", async () => {
  // Each answer comes in a context WebKit has let go of, and the calls after it in a new one.
  for (let round = 0; round < 2; round += 1) {
    const call = await program.start("import_movies", { paths: [clips], recursive: false });
    // No calls in between, so that nothing keeps the context in use.
    await sleep(lateBy + 500);
    const answer = await program.settled(call);
    assert.equal(answer.ok, true, answer.error);
    assert.equal(answer.value.files.length, 33);
    await callsGoOn();
  }
});

test("a file dialog held open past the idle time answers the page", async () => {
  const call = await program.start("pick", { kind: "files" });
  const dialog = await until(() => x11.windowsNamed("Open Files")[0], "the file dialog");
  await sleep(lateBy);
  x11.xdotool("windowfocus", "--sync", dialog);
  x11.xdotool("key", "ctrl+l");
  await sleep(300);
  x11.xdotool("type", "--delay", "10", path.join(clips, "clip b.mov"));
  await sleep(800);
  x11.xdotool("key", "Return");
  const answer = await program.settled(call);
  assert.deepEqual(answer, { done: true, ok: true, value: [path.join(clips, "clip b.mov")] });
  await callsGoOn();
});
