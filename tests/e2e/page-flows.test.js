// The page's own flows in the real program: movies dropped on the window become rows with their
// previews, the panel is set by clicks and keys, and batches in copy and in replace mode with
// the real engine write exactly the timecodes the rows showed.
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { Program, until } = require("./lib/program");
const { makeMovie, probeTimecode } = require("./lib/movies");
const x11 = require("./lib/x11");

let program;
before(async () => {
  program = await Program.launch();
  await program.record("progress");
});
after(async () => {
  await program?.quit();
});

// What each row of the queue shows, in queue order.
function rows() {
  return program.driver.execute(`
    return [...document.querySelectorAll("#movie-list > .movie-row")].map((row) => ({
      id: row.dataset.id,
      name: row.querySelector(".file-name").textContent,
      meta: row.querySelector(".file-meta").textContent,
      source: row.querySelector(".source-tc").textContent,
      newTc: row.querySelector(".new-tc").textContent,
    }));`);
}

const text = (id) => program.driver.execute("return document.getElementById(arguments[0]).textContent;", [id]);

async function click(selector) {
  await program.driver.click(await program.driver.findElement(selector));
}

async function type(selector, value) {
  const field = await program.driver.findElement(selector);
  await program.driver.click(field);
  await program.driver.clear(field);
  await program.driver.sendKeys(field, value);
}

// Drags the folder from another program's window onto the middle of ours, as a user would.
async function dropOnWindow(paths) {
  const source = await x11.startDragSource(20, 20, paths);
  try {
    const area = x11.windowGeometry(program.window);
    await x11.dragAlong({ x: 100, y: 100 }, [{ x: area.x + Math.round(area.width / 2), y: area.y + Math.round(area.height / 2) }]);
  } finally {
    source.kill();
  }
}

async function waitForRows(count) {
  return until(async () => {
    const shown = await rows();
    return shown.length === count && (await text("app-status")) === "Ready to tavrel" ? shown : null;
  }, `${count} rows`);
}

// Clicks "Write timecode" and waits until every row is written; returns the rows and the
// progress each movie reported.
async function runBatch(count) {
  const before = (await program.events("progress")).length;
  await click("#process");
  const written = await until(async () => {
    const shown = await rows();
    return shown.every((row) => row.meta.startsWith("WRITTEN · ")) && (await text("app-status")) === "Ready to tavrel"
      ? shown
      : null;
  }, "every row written", 60000);
  assert.equal(written.length, count);
  const progress = (await program.events("progress")).slice(before).map((event) => event.payload);
  return { written, progress };
}

function byName(list) {
  return Object.fromEntries(list.map((row) => [row.name, row]));
}

test("dropped movies are written to copies with the timecodes their rows showed", async () => {
  const folder = path.join(program.home, "card one");
  fs.mkdirSync(path.join(folder, "day two"), { recursive: true });
  makeMovie(path.join(folder, "a.mov"), { timecode: "10:00:00:00" });
  makeMovie(path.join(folder, "b.mp4"), { rate: "30000/1001", timecode: "09:42:59;20" });
  // ffmpeg writes no timecode track into .m4v files, so the third movie is a .mov too.
  makeMovie(path.join(folder, "day two", "c.mov"), { rate: "24000/1001", timecode: "01:00:00:00" });

  await dropOnWindow([folder]);
  const imported = byName(await waitForRows(3));
  assert.equal(await text("message"), "3 movies added. Review the new timecode before processing.");
  assert.deepEqual(
    Object.values(imported).map((row) => [row.name, row.source, row.newTc]),
    [["a.mov", "10:00:00:00", "10:00:00:00"], ["b.mp4", "09:42:59;20", "09:42:59;20"], ["c.mov", "01:00:00:00", "01:00:00:00"]],
  );

  // Ten seconds later: b.mp4 steps over the labels drop-frame counting skips at minute 43.
  // The quick offsets move each movie by one frame of its own rate.
  const newTimecodes = async () => (await rows()).map((row) => [row.name, row.newTc]);
  await type("#offset", "00:00:10:00");
  await click('button[data-frames="1"]');
  assert.deepEqual(await newTimecodes(), [["a.mov", "10:00:10:01"], ["b.mp4", "09:43:09;23"], ["c.mov", "01:00:10:01"]]);
  await click('button[data-frames="-1"]');
  const shown = byName(await rows());
  assert.deepEqual(
    Object.values(shown).map((row) => [row.name, row.newTc]),
    [["a.mov", "10:00:10:00"], ["b.mp4", "09:43:09;22"], ["c.mov", "01:00:10:00"]],
  );

  // Without a destination, copies go into "Tavrel Output" beside each source, under the
  // movie's folder relative to the dropped one.
  const outputs = {
    "a.mov": path.join(folder, "Tavrel Output", "a_TC.mov"),
    "b.mp4": path.join(folder, "Tavrel Output", "b_TC.mp4"),
    "c.mov": path.join(folder, "day two", "Tavrel Output", "day two", "c_TC.mov"),
  };
  const { written, progress } = await runBatch(3);
  assert.equal(await text("message"), "3 of 3 movies written and verified.");
  for (const row of written) {
    const own = progress.filter((payload) => payload.id === row.id);
    assert.equal(own[0].state, "processing", `${row.name} first reported processing`);
    const done = own.at(-1);
    assert.equal(done.state, "done", JSON.stringify(own));
    assert.equal(row.meta, `WRITTEN · ${shown[row.name].newTc}`);
    assert.equal(done.output, outputs[row.name]);
    assert.equal(probeTimecode(done.output), shown[row.name].newTc, done.output);
  }
  // The sources are untouched.
  assert.equal(probeTimecode(path.join(folder, "a.mov")), "10:00:00:00");
  assert.equal(probeTimecode(path.join(folder, "b.mp4")), "09:42:59;20");
});

test("a batch in replace mode rewrites the sources and leaves each original beside it", async () => {
  const folder = path.join(program.home, "card two");
  fs.mkdirSync(folder);
  makeMovie(path.join(folder, "d.mov"), { timecode: "20:00:00:00" });
  makeMovie(path.join(folder, "e.mp4"), { rate: "30000/1001", timecode: "00:59:59;29" });

  // The finished batch above is left behind by the next import.
  await dropOnWindow([folder]);
  await waitForRows(2);
  await click("#zero-offset");
  await click('#source option[value="custom"]');
  await type("#start", "05:00:00:00");
  await click("#copy"); // a transparent box lying over the switch a user sees
  assert.equal(await text("copy-hint"), "Replace source; keep an original backup beside it");
  const shown = byName(await rows());
  assert.deepEqual(
    Object.values(shown).map((row) => [row.name, row.newTc]),
    [["d.mov", "05:00:00:00"], ["e.mp4", "05:00:00:00"]], // a custom start counts non-drop in "auto" mode
  );

  const { written, progress } = await runBatch(2);
  assert.equal(
    await text("message"),
    "2 of 2 movies written and verified.\nOriginal backups are saved beside the source files.",
  );
  const originals = { "d.mov": "20:00:00:00", "e.mp4": "00:59:59;29" };
  for (const row of written) {
    const source = path.join(folder, row.name);
    const done = progress.filter((payload) => payload.id === row.id).at(-1);
    assert.equal(done.state, "done", JSON.stringify(done));
    assert.equal(done.output, source);
    assert.equal(row.meta, `WRITTEN · ${shown[row.name].newTc}`);
    assert.equal(probeTimecode(source), shown[row.name].newTc);
    const backups = fs.readdirSync(folder).filter((name) => name.startsWith(`${row.name}.tavrel-backup-`));
    assert.equal(backups.length, 1, fs.readdirSync(folder).join(", "));
    assert.equal(probeTimecode(path.join(folder, backups[0])), originals[row.name]);
  }
});

test("in a long queue an edit reaches every row at once, in view or not", async () => {
  const count = 300;
  const folder = path.join(program.home, "long card");
  fs.mkdirSync(folder);
  const original = makeMovie(path.join(folder, "original.mov"), { timecode: "10:00:00:00" });
  for (let i = 0; i < count; i += 1) fs.copyFileSync(original, path.join(folder, `A${String(i).padStart(3, "0")}.mov`));
  fs.rmSync(original);
  await dropOnWindow([folder]);
  await waitForRows(count);
  await click("#zero-offset");
  await click('#source option[value="embedded"]');
  await until(async () => (await rows()).every((row) => row.newTc === "10:00:00:00"), "the source in every row", 10000);

  // The edit, read in the same task: no row, far from view or not, shows the old timecode.
  const stale = await program.driver.execute(`
    const field = document.getElementById("offset");
    field.value = "00:00:01:00";
    field.dispatchEvent(new InputEvent("input", { bubbles: true }));
    const cells = [...document.querySelectorAll("#movie-list .new-tc")];
    document.getElementById("queue-content").scrollTop = 1e9;
    return cells.filter((cell) => cell.textContent !== "10:00:01:00").length;`);
  assert.equal(stale, 0);
  await program.saveScreenshot("e2e-shots/page-long-queue-end.png");
  await click("#clear");
});
