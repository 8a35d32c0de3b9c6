'use strict';
// Batches as a user follows them: the start, live progress per row and for the whole batch,
// cancel, every summary, revealing outputs, drops while busy, and the About dialog.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startSession } = require('./support/session');
const {
  record, openReady, waitIdle, importByButton, readRows, column, texts, flags, messageLine,
  typeInto, rowSelector, assertNoPageErrors,
} = require('./renderer-helpers');

const A = record('a.mov', { timecode: '01:00:00:00' });
const B = record('b.mov', { rate: '30000/1001', timecode: '02:00:00;00' });
const C = record('c.mov', { rate: '24000/1001', timecode: '03:00:00:00' });

let session;
before(async () => { session = await startSession(); });
after(() => session.close());

// A page with A, B and C queued and a batch started whose reply the test gives later.
async function runningBatch(hostOptions = {}) {
  const answers = { process_movies: { hold: true }, cancel: { result: null }, ...(hostOptions.answers || {}) };
  const opened = await openReady(session, { ...hostOptions, answers });
  await importByButton(opened, [A, B, C]);
  await opened.page.click('#process');
  await opened.host.waitForCall('process_movies');
  return opened;
}

const processing = (movie, index, progress) => ({ id: movie.id, index, total: 3, state: 'processing', progress });
const done = (movie, index, fields = {}) => ({
  id: movie.id, index, total: 3, state: 'done', progress: 1, backup: null,
  output: `/clips/Tavrel Output/${movie.name}`, timecode: '05:00:00:00', ...fields,
});
const failed = (movie, index, error) => ({ id: movie.id, index, total: 3, state: 'error', progress: 0, error });
const resultOf = ({ index, total, progress, ...rest }) => rest;

async function finish(page, host, reply) {
  await host.resolve('process_movies', reply);
  await waitIdle(page);
}

describe('a batch', () => {
  it('sends the queue, the panel’s options and the timecodes the rows show', async () => {
    const { page, host } = await openReady(session, { answers: { process_movies: { hold: true } } });
    await importByButton({ page, host }, [A, B, C]);
    await page.click(rowSelector(B.id) + ' .file-name');
    await typeInto(page, '#offset', '00:00:01:00');
    await page.click('#deselect');
    await page.uncheck('#retain');
    const shown = await column(page, 'newTc');
    await page.click('#process');
    await host.waitForCall('process_movies');
    const [call] = await host.callsOf('process_movies');
    assert.deepEqual(call.args, {
      ids: [A.id, B.id, C.id],
      options: {
        source: 'embedded', start: '01:00:00:00', mode: 'auto', offset: '00:00:00:00', direction: 'add',
        timezone: 'local', copy: true, destination: null, retain: false, rename: false, prefix: 'TC_', number: false,
      },
      timecodes: { [A.id]: shown[0], [B.id]: shown[1], [C.id]: shown[2] },
    });
    assert.deepEqual(shown, ['01:00:00:00', '02:00:01;00', '03:00:00:00']);
  });

  it('locks the page while it runs and follows every progress event', async () => {
    const { page, host, problems, policyViolations } = await runningBatch();
    assert.deepEqual(await texts(page, ['batch-label', 'batch-status', 'process-label', 'app-status', 'cancel']), {
      'batch-label': 'Processing 1 of 3', 'batch-status': '0%', 'process-label': 'Writing timecode…',
      'app-status': 'Tavrelling…', cancel: 'Cancel processing',
    });
    assert.deepEqual(await flags(page, ['batch-progress', 'cancel'], 'hidden'), { 'batch-progress': false, cancel: false });
    const locked = await flags(page, ['process', 'add-files', 'add-folder', 'add-more', 'reset', 'recursive',
      'select-all', 'clear', 'source', 'offset', 'zero-offset', 'add-offset', 'destination', 'copy', 'prefix'], 'disabled');
    assert.ok(Object.values(locked).every(Boolean), JSON.stringify(locked));
    assert.equal(await page.isDisabled('#cancel'), false);
    assert.equal(await page.isDisabled('#third-party'), false);
    assert.ok((await readRows(page)).every((r) => r.checkDisabled && r.actionDisabled));

    // [event, row states after it, batch label, percentage]
    const steps = [
      [processing(A, 0, 0), ['processing', '', ''], 'Processing 1 of 3', '0%'],
      [processing(A, 0, 0.5), ['processing', '', ''], 'Processing 1 of 3', '17%'],
      [done(A, 0), ['done', '', ''], 'Processing 2 of 3', '33%'],
      [processing(B, 1, 0.25), ['done', 'processing', ''], 'Processing 2 of 3', '42%'],
      [failed(B, 1, 'Source changed since import.'), ['done', 'error', ''], 'Processing 3 of 3', '67%'],
      [processing(C, 2, null), ['done', 'error', 'processing'], 'Processing 3 of 3', '67%'],
      [done(C, 2, { timecode: '03:00:00:00' }), ['done', 'error', 'done'], 'Processing 3 of 3', '100%'],
    ];
    for (const [event, states, label, percent] of steps) {
      await host.emit('progress', event);
      const rows = await readRows(page);
      assert.deepEqual(rows.map((r) => (r.meta.startsWith('WRITTEN') ? 'done'
        : r.meta.startsWith('FAILED') ? 'error' : r.progressShown ? 'processing' : '')), states, JSON.stringify(event));
      assert.deepEqual(await texts(page, ['batch-label', 'batch-status']), { 'batch-label': label, 'batch-status': percent });
    }
    const bar = await page.evaluate(() => document.getElementById('batch-progress').value);
    assert.equal(bar, 1);

    const [a, b, c] = await readRows(page);
    assert.deepEqual([a.meta, a.icon, a.reveal, a.action, a.actionIcon, a.newTc, a.progressShown],
      ['WRITTEN · 05:00:00:00', '#i-check', true, 'Show output for a.mov', '#i-folder', '01:00:00:00', false]);
    assert.deepEqual([b.meta, b.metaTitle, b.newTcTitle, b.icon, b.reveal, b.action],
      ['FAILED · hover for details', 'Source changed since import.', 'Source changed since import.', '#i-film', false,
        'Remove b.mov']);
    assert.equal(c.meta, 'WRITTEN · 03:00:00:00');

    await finish(page, host, { cancelled: false, results: [done(A, 0), failed(B, 1, 'Source changed since import.'),
      done(C, 2)].map(resultOf) });
    assert.deepEqual(await messageLine(page), {
      text: '2 of 3 movies written and verified.\nb.mov: Source changed since import.', error: true, hidden: false,
    });
    assert.deepEqual(await texts(page, ['batch-label', 'batch-status', 'process-label', 'app-status']), {
      'batch-label': '3 movies ready to tavrel', 'batch-status': 'READY', 'process-label': 'Write timecode',
      'app-status': 'Ready to tavrel',
    });
    assert.deepEqual(await flags(page, ['batch-progress', 'cancel'], 'hidden'), { 'batch-progress': true, cancel: true });
    assert.equal(await page.isDisabled('#source'), false);
    assert.ok((await readRows(page)).every((r) => !r.checkDisabled && !r.actionDisabled));
    assertNoPageErrors(problems);
    assert.deepEqual(await policyViolations(), []);
  });

  it('a progress event for a movie not in the queue changes nothing', async () => {
    const { page, host } = await runningBatch();
    await host.emit('progress', { ...processing(A, 0, 0.5), id: 'someone-else' });
    assert.equal(await page.textContent('#batch-status'), '0%');
    assert.ok((await readRows(page)).every((r) => !r.progressShown));
  });

  it('a row shows its own progress bar while it is written', async () => {
    const { page, host } = await runningBatch();
    await host.emit('progress', processing(B, 1, 0.5));
    const rows = await readRows(page);
    assert.deepEqual(rows.map((r) => [r.progressShown, r.progress]), [[false, 0], [true, 0.5], [false, 0]]);
    assert.equal(await page.textContent('#batch-status'), '50%');
  });

  // Whole-batch percentage: (index + progress) / total, a failed movie counting as finished.
  const percentages = [
    [{ index: 1, total: 4, state: 'processing', progress: 0.5 }, '38%'],
    [{ index: 1, total: 4, state: 'error', progress: 0, error: 'x' }, '50%'],
    [{ index: 0, total: 3, state: 'processing', progress: null }, '0%'],
    [{ index: 2, total: 8, state: 'processing', progress: 0.9 }, '36%'],
    [{ index: 1, total: 2, state: 'done', progress: 1 }, '100%'],
  ];
  it('rounds the whole-batch percentage half up', async () => {
    const { page, host } = await runningBatch();
    for (const [event, percent] of percentages) {
      await host.emit('progress', { id: A.id, ...event });
      assert.equal(await page.textContent('#batch-status'), percent, JSON.stringify(event));
    }
  });
});

describe('keyboard', () => {
  it('a batch started with Enter moves the focus to Cancel, and back to the write button at its end', async () => {
    const { page, host, problems } = await openReady(session, { answers: { process_movies: { hold: true } } });
    await importByButton({ page, host }, [A, B, C]);
    await page.focus('#process');
    await page.keyboard.press('Enter');
    await host.waitForCall('process_movies');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'cancel');
    await finish(page, host, { cancelled: false, results: [done(A, 0), done(B, 1), done(C, 2)].map(resultOf) });
    assert.equal(await page.evaluate(() => document.activeElement.id), 'process');
    assertNoPageErrors(problems);
  });

  it('a focus elsewhere during the batch stays where it is', async () => {
    const { page, host } = await runningBatch();
    await page.focus('#help');
    await finish(page, host, { cancelled: false, results: [] });
    assert.equal(await page.evaluate(() => document.activeElement.id), 'help');
  });
});

describe('summaries', () => {
  const cases = [
    ['all written in copy mode', [A, B, C], { cancelled: false, results: [done(A, 0), done(B, 1), done(C, 2)] },
      '3 of 3 movies written and verified.', false],
    ['one movie', [A], { cancelled: false, results: [done(A, 0)] }, '1 of 1 movies written and verified.', false],
    ['the second of three fails', [A, B, C],
      { cancelled: false, results: [done(A, 0), failed(B, 1, 'Engine says no.'), done(C, 2)] },
      '2 of 3 movies written and verified.\nb.mov: Engine says no.', true],
    ['replace mode keeps backups', [A, B],
      { cancelled: false, results: [done(A, 0, { backup: '/clips/a.tavrel-backup.mov' }), done(B, 1, { backup: '/clips/b.bak' })] },
      '2 of 2 movies written and verified.\nOriginal backups are saved beside the source files.', false],
    ['a failure and a backup', [A, B],
      { cancelled: false, results: [failed(A, 0, 'Disk full.'), done(B, 1, { backup: '/clips/b.bak' })] },
      '1 of 2 movies written and verified.\na.mov: Disk full.\nOriginal backups are saved beside the source files.', true],
    ['cancelled during the second of three', [A, B, C],
      { cancelled: true, results: [done(A, 0), failed(B, 1, 'Cancelled.')] },
      'Batch cancelled. 1 of 3 movies written and verified.\nb.mov: Cancelled.', true],
    ['cancelled before anything was written', [A, B], { cancelled: true, results: [] },
      'Batch cancelled. 0 of 2 movies written and verified.', false],
  ];
  for (const [name, queue, reply, text, error] of cases) {
    it(name, async () => {
      const { page, host } = await openReady(session, { answers: { process_movies: { hold: true } } });
      await importByButton({ page, host }, queue);
      await page.click('#process');
      await host.waitForCall('process_movies');
      for (const event of reply.results) await host.emit('progress', event);
      await finish(page, host, { cancelled: reply.cancelled, results: reply.results.map(resultOf) });
      assert.deepEqual(await messageLine(page), { text, error, hidden: false });
    });
  }

  it('a failed batch call is shown as it came and leaves the rows as the events left them', async () => {
    const { page, host } = await runningBatch();
    await host.emit('progress', done(A, 0));
    await host.reject('process_movies', 'Invalid file list or timecode settings.');
    await waitIdle(page);
    assert.deepEqual(await messageLine(page),
      { text: 'Invalid file list or timecode settings.', error: true, hidden: false });
    assert.deepEqual((await readRows(page)).map((r) => r.meta.split(' · ')[0]), ['WRITTEN', '00:10', '00:10']);
    assert.equal(await page.evaluate(() => state.batchCompleted), false);
  });
});

describe('cancel', () => {
  it('asks the core once, says so, and leaves unreached rows without a state', async () => {
    const { page, host } = await runningBatch();
    await host.emit('progress', done(A, 0));
    await host.emit('progress', processing(B, 1, 0.3));
    await page.click('#cancel');
    assert.equal(await page.textContent('#cancel'), 'Cancelling…');
    assert.equal((await host.callsOf('cancel')).length, 1);
    await host.emit('progress', failed(B, 1, 'Cancelled.'));
    await finish(page, host, { cancelled: true, results: [done(A, 0), failed(B, 1, 'Cancelled.')].map(resultOf) });
    assert.equal((await messageLine(page)).text,
      'Batch cancelled. 1 of 3 movies written and verified.\nb.mov: Cancelled.');
    const [a, b, c] = await readRows(page);
    assert.deepEqual([a.meta, b.meta, c.meta, c.newTc],
      ['WRITTEN · 05:00:00:00', 'FAILED · hover for details', '00:10 · 23.976 fps · 1920 × 1080', '03:00:00:00']);
    assert.equal(await page.textContent('#cancel'), 'Cancel processing');
    assert.equal(await page.isHidden('#cancel'), true);
  });
});

describe('after a batch', () => {
  it('reveals a written output; a refused reveal shows nothing', async () => {
    const { page, host, problems } = await runningBatch({ answers: { reveal: [{ result: null }, { error: 'Unknown output file' }] } });
    await host.emit('progress', done(A, 0));
    await finish(page, host, { cancelled: true, results: [resultOf(done(A, 0))] });
    const before = await messageLine(page);
    await page.click(rowSelector(A.id) + ' .row-remove');
    await page.click(rowSelector(A.id) + ' .row-remove');
    await host.waitForCall('reveal', 2);
    assert.deepEqual((await host.callsOf('reveal')).map((c) => c.args),
      [{ file: '/clips/Tavrel Output/a.mov' }, { file: '/clips/Tavrel Output/a.mov' }]);
    assert.deepEqual(await column(page, 'id'), [A.id, B.id, C.id], 'a written row is not removed');
    assert.deepEqual(await messageLine(page), before);
    assertNoPageErrors(problems);
  });

  // Any edit clears the marks of the movies it applies to.
  const edits = [
    ['an output option with nothing selected', async (page) => page.uncheck('#retain'), ['', '']],
    ['the offset of the selected written row', async (page) => {
      await page.click(rowSelector(A.id) + ' .file-name');
      await typeInto(page, '#offset', '00:00:01:00');
    }, ['', 'FAILED']],
    ['a quick offset', async (page) => page.click('[data-frames="1"]'), ['', '']],
    ['zero offset', async (page) => page.click('#zero-offset'), ['', '']],
    ['reset', async (page) => page.click('#reset'), ['', '']],
  ];
  for (const [name, edit, marks] of edits) {
    it(`an edit of ${name} clears the written and failed marks`, async () => {
      const { page, host } = await runningBatch();
      await host.emit('progress', done(A, 0));
      await host.emit('progress', failed(B, 1, 'Engine says no.'));
      await finish(page, host, { cancelled: true, results: [done(A, 0), failed(B, 1, 'Engine says no.')].map(resultOf) });
      await edit(page);
      const rows = await readRows(page);
      assert.deepEqual(rows.slice(0, 2).map((r) => r.meta.split(' · ')[0].replace(/^\d\d:\d\d$/, '')), marks);
    });
  }

  it('the next batch starts from clean rows and a zero bar', async () => {
    const { page, host } = await runningBatch();
    await host.emit('progress', done(A, 0));
    await host.emit('progress', failed(B, 1, 'Engine says no.'));
    await finish(page, host, { cancelled: true, results: [] });
    await host.setAnswer('process_movies', { hold: true });
    await page.click('#process');
    await host.waitForCall('process_movies', 2);
    assert.deepEqual((await readRows(page)).map((r) => r.meta.startsWith('00:10')), [true, true, true]);
    assert.deepEqual(await texts(page, ['batch-status', 'batch-label']), { 'batch-status': '0%', 'batch-label': 'Processing 1 of 3' });
    assert.equal((await messageLine(page)).hidden, true);
  });
});

describe('a page loaded again', () => {
  // The shell holds its news until the new page listens; on a busy machine the renderer, the
  // page's last script, may come well after that.
  it('shows the shell\'s news in its message line, even when its last script arrives late', async () => {
    const news = 'The page stopped unexpectedly and was loaded again. The running batch was cancelled. ' +
      'Movies already written are kept. 1 of 6 movies written and verified.';
    const lateRenderer = (page) => page.route('**/renderer.js', async (request) => {
      await new Promise((resolve) => setTimeout(resolve, 400));
      await request.continue();
    });
    const { page, problems } = await openReady(session,
      { waitingEvents: { 'tavrel://page-reloaded': news } }, { beforeLoad: lateRenderer });
    assert.deepEqual(await messageLine(page), { text: news, error: true, hidden: false });
    assert.deepEqual(problems.pageErrors, []);
  });
});

describe('drops while busy', () => {
  it('a drop during a batch highlights the zone, imports nothing and keeps the message', async () => {
    const { page, host } = await runningBatch({ answers: { pick: { result: ['/clips/z.mov'] } } });
    await page.evaluate(() => message('kept'));
    await host.drag('enter', ['/clips/z.mov']);
    assert.equal(await page.evaluate(() => document.getElementById('drop-zone').classList.contains('dragging')), true);
    await host.drag('drop', ['/clips/z.mov']);
    assert.equal(await page.evaluate(() => document.getElementById('drop-zone').classList.contains('dragging')), false);
    await page.evaluate(() => document.getElementById('drop-zone').dispatchEvent(
      new DragEvent('dragenter', { bubbles: true, cancelable: true })));
    assert.equal(await page.evaluate(() => document.getElementById('drop-zone').classList.contains('dragging')), false);
    await page.focus('#drop-zone');
    await page.keyboard.press('Enter');
    await host.waitForCall('pick');
    await page.waitForTimeout(50);
    assert.deepEqual(await host.callsOf('import_movies').then((c) => c.length), 1);
    assert.deepEqual(await messageLine(page), { text: 'kept', error: false, hidden: false });
    assert.deepEqual(await column(page, 'id'), [A.id, B.id, C.id]);
  });

  it('a close refused during a batch is explained', async () => {
    const { page, host } = await runningBatch();
    await host.emit('close-blocked', null);
    assert.deepEqual(await messageLine(page),
      { text: 'Cancel processing before closing Tavrel.', error: true, hidden: false });
  });
});

describe('the About dialog', () => {
  it('opens from "?", stays on a click inside, closes on the backdrop and its button', async () => {
    const { page, host, problems } = await openReady(session, { answers: { third_party_notices: [{ result: null }, { error: 'No notices' }] } });
    const open = () => page.evaluate(() => document.getElementById('about').open);
    await page.click('#help');
    assert.equal(await open(), true);
    assert.equal(await page.evaluate(() => document.querySelector('#about:modal') !== null), true);
    await page.click('#about h2');
    assert.equal(await open(), true);
    await page.mouse.click(5, 5);
    assert.equal(await open(), false);
    await page.click('#help');
    await page.click('#close-about');
    assert.equal(await open(), false);
    await page.click('#help');
    await page.click('#third-party');
    await page.click('#third-party');
    await host.waitForCall('third_party_notices', 2);
    assert.equal(await open(), true);
    assert.equal((await messageLine(page)).hidden, true);
    assertNoPageErrors(problems);
  });
});
