'use strict';
// Benchmark, not a test: one render pass of the page with 500 movies in the queue, as after a
// keystroke in the settings panel and as after a progress event of a running batch, in
// Chromium under the fake host. Prints the median, 95th percentile and worst time of the
// script work alone and of the script work plus the style and layout it causes. Goal: 16 ms.
// The last scenarios add one rule to the page's stylesheet through the CSS object model
// (rows skip style and layout while scrolled out of view) to show what it would save.
//
//   node tests/page/bench/render_bench.js [movies=500] [rounds=200]
const { startSession } = require('../support/session');

const MOVIES = Number(process.argv[2]) || 500;
const ROUNDS = Number(process.argv[3]) || 200;
const RATES = [['24000/1001', '01:00:00:00'], ['25/1', '10:00:00:00'], ['30000/1001', '09:42:18;20'],
  ['60000/1001', '23:59:59;59'], ['50/1', '00:00:10:00']];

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

// Runs inside the page: `act(i)` causes one render pass; returns both timings per round.
function measure({ rounds, kind }) {
  const field = document.getElementById('offset');
  const list = document.getElementById('movie-list');
  const progress = window.__fakeHost.subscriptions.find((s) => s.active && s.event === 'progress');
  const act = kind === 'keystroke'
    ? (i) => {
      field.value = `00:00:0${i % 10}:0${i % 7}`;
      field.dispatchEvent(new InputEvent('input', { bubbles: true, data: String(i % 7) }));
    }
    : (i) => progress.handler({ event: 'progress', id: progress.id, payload: {
      id: `movie-${i % movies.length}`, index: i % movies.length, total: movies.length,
      state: 'processing', progress: (i % 10) / 10 } });
  const script = [];
  const withLayout = [];
  for (let i = 0; i < rounds; i += 1) {
    const start = performance.now();
    act(i);
    const afterScript = performance.now();
    void list.getBoundingClientRect().height; // forces the style and layout of the new rows
    void document.body.offsetHeight;
    script.push(afterScript - start);
    withLayout.push(performance.now() - start);
  }
  return { script, withLayout, rows: list.children.length };
}

function summary(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return `median ${at(0.5).toFixed(2)} ms, p95 ${at(0.95).toFixed(2)} ms, worst ${sorted[sorted.length - 1].toFixed(2)} ms`;
}

const CONTAINED_ROWS = '.movie-row { content-visibility: auto; contain-intrinsic-size: auto 76px; }';

async function scenario(session, kind, source, extraRule = '') {
  const files = records(MOVIES);
  const { page, host, close } = await session.open({
    host: { answers: { pick: { result: files.map((f) => f.path) },
      import_movies: { result: { errors: [], files } }, process_movies: { hold: true } } },
  });
  await host.waitForCall('ui_ready');
  if (extraRule) {
    await page.evaluate((rule) => document.styleSheets[0].insertRule(rule, document.styleSheets[0].cssRules.length), extraRule);
  }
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
  console.log(`${kind}, source ${source}, ${result.rows} rows${extraRule ? ', with ' + extraRule : ''}:`);
  console.log(`  script            ${summary(result.script)}`);
  console.log(`  script + layout   ${summary(result.withLayout)}`);
}

async function main() {
  const session = await startSession();
  try {
    for (const kind of ['keystroke', 'progress event']) {
      for (const source of ['embedded', 'creation']) await scenario(session, kind, source);
    }
    for (const kind of ['keystroke', 'progress event']) await scenario(session, kind, 'embedded', CONTAINED_ROWS);
  } finally {
    await session.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
