'use strict';
// Benchmark, not a test: the render pass of tests/page/bench/render_bench.js in the real
// program's WebKitGTK view, with 500 ffmpeg-made movies imported by the real core, driven
// through WebDriver. Needs the automation build and a display, as the end-to-end tests do:
//
//   bash tests/page/bench/webkit_render_bench.sh [movies=500] [rounds=200]
const fs = require('node:fs');
const path = require('node:path');
const { Program, until } = require('../../e2e/lib/program');
const { makeMovie } = require('../../e2e/lib/movies');
const { measure, report, RATES } = require('./render_measure');

const MOVIES = Number(process.argv[2]) || 500;
const ROUNDS = Number(process.argv[3]) || 200;

// Five movies made once, copied to MOVIES files with long camera-like names.
function makeMovies(folder) {
  fs.mkdirSync(folder, { recursive: true });
  const originals = RATES.map(([rate, timecode], i) =>
    makeMovie(path.join(folder, `original-${i}.mov`), { rate, timecode }));
  for (let i = 0; i < MOVIES; i += 1) {
    fs.copyFileSync(originals[i % originals.length], path.join(folder, `A${String(i).padStart(3, '0')}_C001_1008_long_camera_name.mov`));
  }
  for (const file of originals) fs.rmSync(file);
}

const run = (program, args) => program.driver.execute(`return (${measure})(arguments[0]);`, [args]);

// The shell numbers subscriptions in the order the page makes them: the bridge's five standing
// ones, then the renderer's progress subscription. Checked by delivering one event.
async function progressListener(program) {
  const listener = 6;
  const shown = await program.driver.execute(`
    const deliver = window.__TAVREL_SHELL__[Symbol.for('tavrel.deliver')];
    const row = document.querySelector('#movie-list > .movie-row');
    const total = document.getElementById('movie-list').children.length;
    deliver(arguments[0], 'progress', JSON.stringify({ id: row.dataset.id, index: 0, total, state: 'processing', progress: 0.5 }));
    const bar = row.querySelector('.row-progress');
    return !bar.hidden && bar.value === 0.5;`, [listener]);
  if (!shown) throw new Error(`listener ${listener} is not the page's progress subscription`);
  return listener;
}

async function scenario(program, kind, source) {
  await program.driver.execute(`
    const select = document.getElementById('source');
    select.value = arguments[0];
    select.dispatchEvent(new Event('input', { bubbles: true }));`, [source]);
  const args = { rounds: ROUNDS, kind };
  if (kind === 'progress') {
    args.shellListener = await progressListener(program);
    await program.driver.execute('state.running = true; render();'); // as while a batch runs
  }
  await run(program, { ...args, rounds: 20 });
  const result = await run(program, args);
  await program.driver.execute(`
    state.running = false;
    render();`);
  report(`${kind === 'keystroke' ? 'keystroke' : 'progress event'}, source ${source}`, result);
}

async function main() {
  const program = await Program.launch();
  try {
    const folder = path.join(program.home, 'card');
    makeMovies(folder);
    const started = Date.now();
    await program.driver.execute('importPaths(arguments[0]);', [[folder]]);
    await until(() => program.driver.execute(
      "return document.getElementById('movie-list').children.length === arguments[0] && document.getElementById('app-status').textContent === 'Ready to tavrel';",
      [MOVIES]), `${MOVIES} rows`, 120000);
    console.log(`imported ${MOVIES} movies in ${Date.now() - started} ms`);
    for (const kind of ['keystroke', 'progress']) {
      for (const source of ['embedded', 'creation']) await scenario(program, kind, source);
    }
  } finally {
    await program.quit();
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
