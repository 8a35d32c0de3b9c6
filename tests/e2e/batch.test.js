// Import and batch through the page's shell primitives: progress reaches the page, outputs carry
// the new timecode, and the window refuses a close request while the batch runs.
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { Program, until } = require("./lib/program");
const { makeMovie, makeLargeMovie, probeTimecode } = require("./lib/movies");
const x11 = require("./lib/x11");

let program;
let folder;
before(async () => {
  program = await Program.launch();
  folder = path.join(program.home, "movies");
  fs.mkdirSync(path.join(folder, "day two"), { recursive: true });
  makeMovie(path.join(folder, "a.mov"), { timecode: "10:00:00:00" });
  makeMovie(path.join(folder, "b.mp4"), { timecode: "11:00:00:00", rate: "30" });
  makeMovie(path.join(folder, "day two", "c.m4v"), { timecode: "12:00:00:00" });
  await program.record("progress", "close-blocked");
});
after(async () => {
  await program?.quit();
});

async function importFolder(paths) {
  const imported = await program.invoke("import_movies", { paths, recursive: true });
  assert.equal(imported.ok, true, imported.error);
  return imported.value;
}

test("a folder import and a batch report progress to the page and write the new timecodes", async () => {
  const imported = await importFolder([folder]);
  assert.equal(imported.files.length, 3, JSON.stringify(imported));
  const ids = imported.files.map((movie) => movie.id);
  const timecodes = Object.fromEntries(ids.map((id, index) => [id, `0${index + 1}:00:00:00`]));

  const reply = await program.invoke("process_movies", { ids, options: { copy: true }, timecodes });
  assert.equal(reply.ok, true, reply.error);
  assert.equal(reply.value.cancelled, false);
  assert.equal(reply.value.results.length, 3);
  for (const [index, result] of reply.value.results.entries()) {
    assert.equal(result.state, "done", JSON.stringify(result));
    assert.equal(probeTimecode(result.output), `0${index + 1}:00:00:00`);
  }

  const progress = await program.events("progress");
  for (const [index, id] of ids.entries()) {
    const own = progress.filter((event) => event.payload.id === id).map((event) => event.payload);
    assert.deepEqual(own[0], { id, index, progress: 0, state: "processing", total: 3 });
    assert.equal(own.at(-1).state, "done");
    assert.equal(own.at(-1).output, reply.value.results[index].output);
  }
});

test("a close request is refused while a batch runs and accepted after it", async () => {
  const large = makeLargeMovie(path.join(program.home, "large.mov"), { seconds: 8 });
  const [movie] = (await importFolder([large])).files;
  const before = (await program.events("progress")).length;

  const call = await program.start("process_movies", {
    ids: [movie.id],
    options: { copy: true },
    timecodes: { [movie.id]: "05:00:00:00" },
  });
  await until(async () => (await program.events("progress")).length > before, "the batch's first progress event");
  x11.requestClose(program.window);
  await program.waitForEvent("close-blocked");
  assert.equal(program.isOpen(), true);

  const answer = await program.settled(call);
  assert.equal(answer.ok, true, answer.error);
  assert.equal(answer.value.results[0].state, "done");
  assert.equal((await program.events("close-blocked")).length, 1);
  assert.equal(program.isOpen(), true);

  x11.requestClose(program.window);
  await until(() => !program.isOpen(), "the window to close");
});
