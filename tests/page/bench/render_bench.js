'use strict';
// Benchmark, not a test: one render pass of the page with 500 movies in the queue, as after a
// keystroke in the settings panel and as after a progress event of a running batch, in
// Chromium under the fake host. Prints the median, 95th percentile and worst time of the
// script work alone and of the script work plus the style and layout it causes. Goal: 16 ms.
//
//   node tests/page/bench/render_bench.js [movies=500] [rounds=200]
const { startSession } = require('../support/session');
const { measure, report, RATES } = require('./render_measure');

const MOVIES = Number(process.argv[2]) || 500;
const ROUNDS = Number(process.argv[3]) || 200;

function records(count) {
  return Array.from({ length: count }, (_, i) => {
    const [rate, timecode] = RATES[i % RATES.length];
    return {
      id: `movie-${i}`, name: `A${String(i).padStart(3, '0')}_C001_1008_long_camera_name.mov`,
      path: `/media/card/A${i}/clip.mov`, size: 1000000 * (i + 1), duration: 30 + i,
      rate, timecode, width: 3840, height: 2160, codec: 'prores', creationOrigin: 'Media metadata',
      created: '2026-10-08T15:42:16.250Z', modified: '2026-10-08T15:43:02.900Z', relativeDir: '',
    };
  });
}

async function scenario(session, kind, source) {
  const files = records(MOVIES);
  const { page, host, close } = await session.open({
    host: { answers: { pick: { result: files.map((f) => f.path) },
      import_movies: { result: { errors: [], files } }, process_movies: { hold: true } } },
  });
  await page.waitForFunction(() => !document.getElementById('add-files').disabled);
  await page.click('#add-files');
  await page.waitForFunction((n) => document.querySelectorAll('#movie-list > .movie-row').length === n, MOVIES);
  await page.selectOption('#source', source);
  if (kind === 'progress event') {
    await page.click('#process');
    await host.waitForCall('process_movies');
  }
  await page.evaluate(measure, { rounds: 20, kind: kind === 'keystroke' ? 'keystroke' : 'progress' });
  const result = await page.evaluate(measure, { rounds: ROUNDS, kind: kind === 'keystroke' ? 'keystroke' : 'progress' });
  await close();
  report(`${kind}, source ${source}`, result);
}

async function main() {
  const session = await startSession();
  try {
    for (const kind of ['keystroke', 'progress event']) {
      for (const source of ['embedded', 'creation']) await scenario(session, kind, source);
    }
  } finally {
    await session.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
