// The page as the program's window shows it, at its usual size and at its minimum: the empty
// queue, rows after an import and the About dialog. Screenshots go to build/e2e-shots/ to be
// looked at; the checks here catch what a screenshot shows only to a careful eye: a body that
// scrolls and regions that leave the window.
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { Program, until } = require("./lib/program");
const { makeMovie } = require("./lib/movies");

const SIZES = [
  { width: 1280, height: 940 },
  { width: 1000, height: 620 },
];

let program;
before(async () => {
  program = await Program.launch();
});
after(async () => {
  await program?.quit();
});

// Whether the body scrolls, and what leaves the window: elements with an id and regions that
// scroll, outside any region that scrolls or clips.
function layoutProblems() {
  return program.driver.execute(`
    const page = document.scrollingElement;
    const problems = [];
    if (page.scrollHeight > innerHeight || page.scrollWidth > innerWidth) {
      problems.push("body scrolls: " + page.scrollWidth + "×" + page.scrollHeight);
    }
    const clips = (element) => /auto|scroll|hidden/.test(getComputedStyle(element).overflow);
    const scrolledInside = (element) => {
      for (let up = element.parentElement; up && up !== document.body; up = up.parentElement) if (clips(up)) return true;
      return false;
    };
    const shown = [...document.querySelectorAll("body *")].filter((element) =>
      !element.closest("svg, [hidden]") && element.getClientRects().length &&
      !(element.closest("dialog") && !element.closest("dialog").open));
    const scrolls = (element) => /auto|scroll/.test(getComputedStyle(element).overflow);
    const checked = shown.filter((element) => !scrolledInside(element) && (element.id || scrolls(element)));
    for (const element of checked) {
      const box = element.getBoundingClientRect();
      if (box.width === 0 && box.height === 0) continue;
      if (box.left < -0.5 || box.top < -0.5 || box.right > innerWidth + 0.5 || box.bottom > innerHeight + 0.5) {
        const name = element.id ? "#" + element.id : element.tagName.toLowerCase() + "." + [...element.classList].join(".");
        problems.push(name + " leaves the window: " + JSON.stringify(box));
      }
    }
    return problems;`);
}

async function shoot(state, size) {
  const name = `page-${state}-${size.width}x${size.height}.png`;
  const file = await program.saveScreenshot(path.join("e2e-shots", name));
  return { file, problems: await layoutProblems() };
}

async function eachSize(state, prepare = async () => {}) {
  const found = {};
  for (const size of SIZES) {
    await program.resizeView(size);
    await prepare();
    const { file, problems } = await shoot(state, size);
    if (problems.length) found[file] = problems;
  }
  assert.deepEqual(found, {});
}

test("the empty queue fits the window at both sizes", async () => {
  await until(() => program.driver.execute("return !document.getElementById('add-files').disabled;"), "the page ready");
  await eachSize("empty");
});

test("rows after an import fit the window at both sizes", async () => {
  const folder = path.join(program.home, "A long card name with spaces, accents éè and more words");
  fs.mkdirSync(folder);
  const rates = [["25", "10:00:00:00"], ["30000/1001", "09:42:18;20"], ["24000/1001", "01:00:00:00"]];
  for (let i = 0; i < 9; i += 1) {
    const [rate, timecode] = rates[i % rates.length];
    const name = `A00${i}_C00${i}_1008_a_rather_long_camera_clip_name_that_wraps_or_cuts.${["mov", "mp4", "m4v"][i % 3]}`;
    makeMovie(path.join(folder, name), { rate, timecode });
  }
  // The renderer's import path, as a drop or the folder picker reaches it.
  await program.driver.execute("importPaths(arguments[0]);", [[folder]]);
  await until(
    () => program.driver.execute("return document.querySelectorAll('#movie-list > .movie-row').length === 9;"),
    "nine rows",
  );
  await eachSize("rows");
});

test("a long message fits the window at both sizes, scrolling inside its box", async () => {
  const lines = Array.from({ length: 8 }, (_, i) => `clip_${i}.mov: The movie has no video track.`);
  await program.driver.execute("message(arguments[0], true);", [lines.join("\n")]);
  await eachSize("message");
  await program.driver.execute("message('');");
});

// The page as a batch leaves it half way: the renderer's own state, drawn as a batch draws it.
test("a running batch fits the window at both sizes", async () => {
  await program.driver.execute(`
    state.running = true;
    state.batchProgress = 0.4;
    Object.assign(state.movies[1], { state: "processing", progress: 0.5 });
    Object.assign(state.movies[0], { state: "done", progress: 1, timecodeResult: state.movies[0].timecode });
    render();`);
  await eachSize("batch");
  await program.driver.execute(`
    state.running = false;
    state.movies.forEach(clearMark);
    render();`);
});

test("the About dialog fits the window at both sizes, its close button in view", async () => {
  await eachSize("about", async () => {
    const open = await program.driver.execute("return document.getElementById('about').open;");
    if (!open) await program.driver.click(await program.driver.findElement("#help"));
    await until(() => program.driver.execute("return document.getElementById('about').open;"), "the About dialog");
  });
  const closeButton = await program.driver.execute(`
    const dialog = document.getElementById("about");
    dialog.scrollTop = dialog.scrollHeight;
    const button = document.getElementById("close-about").getBoundingClientRect();
    const box = dialog.getBoundingClientRect();
    return { scrolled: dialog.scrollTop > 0, inView: button.top >= box.top && button.bottom <= box.bottom };`);
  await program.saveScreenshot(path.join("e2e-shots", "page-about-scrolled-1000x620.png"));
  assert.deepEqual(closeButton, { scrolled: true, inView: true });
  await program.driver.click(await program.driver.findElement("#close-about"));
  assert.equal(await program.driver.execute("return document.getElementById('about').open;"), false);
});

