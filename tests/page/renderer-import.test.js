'use strict';
// Getting movies into the queue: every entry point, duplicates, import errors, refusals, the
// state while an import runs, the drop highlight, and what replaces the sample clips.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startSession } = require('./support/session');
const {
  record, importResult, openReady, waitIdle, importByButton, readRows, column, texts, flags,
  messageLine, rowSelector, assertNoPageErrors,
} = require('./renderer-helpers');

const A = record('a.mov');
const B = record('b.mov');

let session;
before(async () => { session = await startSession(); });
after(() => session.close());

async function pressOnZone(page, key) {
  await page.focus('#drop-zone');
  await page.keyboard.press(key);
}

describe('entry points', () => {
  // [name, what the user does, the dialog kind asked for (null: no dialog)]
  const entries = [
    ['"Add movies"', (p) => p.click('#add-files'), 'files'],
    ['"Choose movies" of the empty queue', (p) => p.click('#browse'), 'files'],
    ['"Folder"', (p) => p.click('#add-folder'), 'folder'],
    ['Enter on the drop zone', (p) => pressOnZone(p, 'Enter'), 'files'],
    ['Space on the drop zone', (p) => pressOnZone(p, 'Space'), 'files'],
    ['a drop on the window', (p, host) => host.drag('drop', ['/clips/a.mov', '/clips/b.mov']), null],
  ];
  for (const [name, act, kind] of entries) {
    it(`${name} imports what it names, with the subfolder choice`, async () => {
      const { page, host, problems } = await openReady(session, {
        answers: { pick: { result: ['/clips/a.mov', '/clips/b.mov'] },
          import_movies: { result: importResult([A, B]) } },
      });
      await page.uncheck('#recursive');
      await act(page, host);
      await host.waitForCall('import_movies');
      await waitIdle(page);
      assert.deepEqual((await host.callsOf('pick')).map((c) => c.args), kind ? [{ kind }] : []);
      assert.deepEqual((await host.callsOf('import_movies')).map((c) => c.args),
        [{ paths: ['/clips/a.mov', '/clips/b.mov'], recursive: false }]);
      assert.deepEqual(await column(page, 'id'), ['id-a.mov', 'id-b.mov']);
      assert.deepEqual(await messageLine(page),
        { text: '2 movies added. Review the new timecode before processing.', error: false, hidden: false });
      assertNoPageErrors(problems);
    });
  }

  it('"Drop more movies here, or browse" under the rows adds to the queue', async () => {
    const { page, host } = await openReady(session);
    await importByButton({ page, host }, [A]);
    assert.equal((await messageLine(page)).text, '1 movie added. Review the new timecode before processing.');
    await host.setAnswer('pick', { result: [B.path] });
    await host.setAnswer('import_movies', { result: importResult([B]) });
    await page.click('#add-more');
    await host.waitForCall('import_movies', 2);
    await waitIdle(page);
    assert.deepEqual(await column(page, 'id'), ['id-a.mov', 'id-b.mov']);
    assert.deepEqual((await host.callsOf('import_movies'))[1].args, { paths: [B.path], recursive: true });
  });

  it('a dismissed dialog imports nothing; a failed one says why', async () => {
    const { page, host } = await openReady(session, { answers: { pick: [{ result: [] }, { error: 'Dialog failed' }] } });
    await page.click('#add-files');
    await host.waitForCall('pick');
    await page.click('#add-folder');
    await host.waitForCall('pick', 2);
    await page.waitForFunction(() => !document.getElementById('message').hidden);
    assert.deepEqual(await messageLine(page), { text: 'Dialog failed', error: true, hidden: false });
    assert.deepEqual(await host.callsOf('import_movies'), []);
  });
});

describe('import results', () => {
  it('lists the files that failed, one per line, and adds the movies that could be read', async () => {
    const { page, host } = await openReady(session);
    await importByButton({ page, host }, [A, B], [
      { name: 'notes.txt', message: 'Supported formats: MOV, MP4, M4V.' },
      { name: 'broken.mov', message: 'Unsupported movie layout.' },
    ]);
    assert.deepEqual(await messageLine(page), {
      text: 'notes.txt: Supported formats: MOV, MP4, M4V.\nbroken.mov: Unsupported movie layout.',
      error: true, hidden: false,
    });
    assert.equal(await page.evaluate(() => document.getElementById('message').innerText.split('\n').length), 2);
    assert.deepEqual(await column(page, 'id'), ['id-a.mov', 'id-b.mov']);
  });

  it('keeps a movie imported twice as one row with its first id', async () => {
    const { page, host } = await openReady(session);
    await importByButton({ page, host }, [A]);
    await importByButton({ page, host }, [{ ...A, id: 'second-id' }]);
    assert.deepEqual(await column(page, 'id'), ['id-a.mov']);
    assert.deepEqual(await messageLine(page), { text: 'No new supported movies found.', error: false, hidden: false });
    await importByButton({ page, host }, [B, { ...B, id: 'again' }, { ...A, id: 'third' }]);
    assert.deepEqual(await column(page, 'id'), ['id-a.mov', 'id-b.mov']);
    assert.equal((await messageLine(page)).text, '1 movie added. Review the new timecode before processing.');
  });

  it('shows a refused import as an error and keeps the queue', async () => {
    const { page, host } = await openReady(session);
    await importByButton({ page, host }, [A]);
    await host.setAnswer('import_movies', { error: 'Wait for the current batch to finish.' });
    await page.click('#add-files');
    await host.waitForCall('import_movies', 2);
    await waitIdle(page);
    assert.deepEqual(await messageLine(page), { text: 'Wait for the current batch to finish.', error: true, hidden: false });
    assert.deepEqual(await column(page, 'id'), ['id-a.mov']);
  });

  it('rows that need attention are counted and hold the batch back', async () => {
    const { page, host } = await openReady(session);
    await importByButton({ page, host }, [A, record('bare.mov', { timecode: null })]);
    assert.deepEqual(await texts(page, ['batch-label', 'batch-status']),
      { 'batch-label': '2 movies · 1 need attention', 'batch-status': 'CHECK SOURCE' });
    assert.deepEqual((await readRows(page)).map((r) => r.newTc), ['10:00:00:00', 'No source TC']);
    assert.equal(await page.isDisabled('#process'), true);
    await page.click(rowSelector('id-bare.mov') + ' .row-remove');
    assert.equal(await page.isDisabled('#process'), false);
  });
});

describe('while an import runs', () => {
  it('reads metadata, keeps the panel usable and ignores a second import', async () => {
    const { page, host, problems } = await openReady(session);
    await importByButton({ page, host }, [A]);
    await host.setAnswer('pick', { result: [B.path] });
    await host.setAnswer('import_movies', { hold: true });
    await page.click('#add-files');
    await host.waitForCall('import_movies', 2);
    await page.waitForFunction(() => document.getElementById('app-status').textContent === 'Reading movie metadata…');
    assert.deepEqual(await messageLine(page), { text: 'Reading movie metadata…', error: false, hidden: false });
    assert.equal(await page.textContent('#app-status'), 'Reading movie metadata…');
    assert.deepEqual(await flags(page, ['add-files', 'add-folder', 'add-more', 'reset', 'recursive',
      'select-all', 'clear', 'process'], 'disabled'), {
      'add-files': true, 'add-folder': true, 'add-more': true, reset: true, recursive: true,
      'select-all': true, clear: true, process: true,
    });
    assert.deepEqual(await flags(page, ['offset', 'source', 'zero-offset', 'destination'], 'disabled'),
      { offset: false, source: false, 'zero-offset': false, destination: false });
    const [row] = await readRows(page);
    assert.deepEqual([row.checkDisabled, row.actionDisabled], [true, false]);

    await host.drag('enter', ['/clips/c.mov']);
    assert.equal(await page.evaluate(() => document.getElementById('drop-zone').classList.contains('dragging')), true);
    await host.drag('drop', ['/clips/c.mov']);
    await pressOnZone(page, 'Enter');
    await host.waitForCall('pick', 3);
    await page.click(rowSelector('id-a.mov') + ' .file-name');
    assert.equal((await readRows(page))[0].selected, false, 'no selection during an import');
    assert.equal((await host.callsOf('import_movies')).length, 2);

    await host.resolve('import_movies', importResult([B]));
    await waitIdle(page);
    assert.deepEqual(await column(page, 'id'), ['id-a.mov', 'id-b.mov']);
    assert.equal(await page.textContent('#app-status'), 'Ready to tavrel');
    assert.equal(await page.isDisabled('#add-files'), false);
    assertNoPageErrors(problems);
  });

  it('the sample clips stay until the import answers, then leave', async () => {
    const { page, host } = await openReady(session, { answers: { pick: { result: [A.path] }, import_movies: { hold: true } } });
    await page.click('#sample');
    await page.click(rowSelector('sample-1') + ' .file-name');
    await page.click('#add-more');
    await host.waitForCall('import_movies');
    assert.equal((await readRows(page)).length, 4);
    await host.resolve('import_movies', importResult([A]));
    await waitIdle(page);
    assert.deepEqual(await column(page, 'id'), ['id-a.mov']);
    assert.deepEqual(await texts(page, ['batch-label', 'batch-status', 'app-status', 'selection-count', 'queue-size']), {
      'batch-label': '1 movie ready to tavrel', 'batch-status': 'READY', 'app-status': 'Ready to tavrel',
      'selection-count': 'Timecode edits apply to all movies', 'queue-size': '500.0 MB · 00:10 total',
    });
    assert.equal(await page.isDisabled('#process'), false);
  });

  it('a refused import leaves the sample clips in place', async () => {
    const { page, host } = await openReady(session, { answers: { pick: { result: [A.path] }, import_movies: { error: 'Nope.' } } });
    await page.click('#sample');
    await page.click('#add-more');
    await host.waitForCall('import_movies');
    await waitIdle(page);
    assert.equal((await readRows(page)).length, 4);
    assert.equal(await page.textContent('#batch-status'), 'DEMO');
  });
});

describe('the drop highlight', () => {
  const fire = (page, type, selector = '#drop-zone') => page.evaluate(([t, s]) => {
    const event = new DragEvent(t, { bubbles: true, cancelable: true });
    document.querySelector(s).dispatchEvent(event);
    return event.defaultPrevented;
  }, [type, selector]);
  const dragging = (page) => page.evaluate(() => document.getElementById('drop-zone').classList.contains('dragging'));

  it('stays while the pointer moves over the zone’s children and goes on leave or drop', async () => {
    const { page, host } = await openReady(session);
    assert.equal(await fire(page, 'dragenter'), true);
    assert.equal(await dragging(page), true);
    await fire(page, 'dragenter', '#empty');
    await fire(page, 'dragleave');
    assert.equal(await dragging(page), true);
    await fire(page, 'dragleave', '#empty');
    assert.equal(await dragging(page), false);
    await fire(page, 'dragleave');
    await fire(page, 'dragenter');
    assert.equal(await dragging(page), true, 'a stray leave does not swallow the next enter');
    assert.equal(await fire(page, 'drop'), true);
    assert.equal(await dragging(page), false);
    assert.equal(await fire(page, 'dragover', 'body'), true, 'the webview never opens a dropped file');
    assert.equal(await fire(page, 'drop', 'body'), true);
    assert.equal((await messageLine(page)).hidden, true, 'the host’s drop event does the import');
    assert.deepEqual(await host.callsOf('import_movies'), []);
  });

  it('the page’s own drag does not highlight the zone during an import', async () => {
    const { page, host } = await openReady(session, { answers: { pick: { result: [A.path] }, import_movies: { hold: true } } });
    await page.click('#add-files');
    await host.waitForCall('import_movies');
    await fire(page, 'dragenter');
    assert.equal(await dragging(page), false);
  });
});

describe('a new queue', () => {
  async function batchOf(page, host, reply) {
    await host.setAnswer('process_movies', { result: reply });
    const calls = (await host.callsOf('process_movies')).length;
    await page.click('#process');
    await host.waitForCall('process_movies', calls + 1);
    await waitIdle(page);
  }

  it('after a completed batch the next import replaces the queue', async () => {
    const { page, host } = await openReady(session);
    await importByButton({ page, host }, [A]);
    await batchOf(page, host, { cancelled: false, results: [{ id: A.id, state: 'done', backup: null }] });
    await importByButton({ page, host }, [B]);
    assert.deepEqual(await column(page, 'id'), ['id-b.mov']);
    // A failed import after a completed batch still starts a new queue, as the flow says.
    await batchOf(page, host, { cancelled: false, results: [{ id: B.id, state: 'done', backup: null }] });
    await host.setAnswer('import_movies', { error: 'Nope.' });
    await page.click('#add-files');
    await host.waitForCall('import_movies', 3);
    await waitIdle(page);
    assert.deepEqual(await column(page, 'id'), []);
  });

  it('after a cancelled or failed batch the next import adds to the queue', async () => {
    const { page, host } = await openReady(session);
    await importByButton({ page, host }, [A]);
    await batchOf(page, host, { cancelled: true, results: [] });
    await importByButton({ page, host }, [B]);
    assert.deepEqual(await column(page, 'id'), ['id-a.mov', 'id-b.mov']);
    await host.setAnswer('process_movies', { error: 'A batch is already running.' });
    await page.click('#process');
    await host.waitForCall('process_movies', 2);
    await waitIdle(page);
    await importByButton({ page, host }, [record('c.mov')]);
    assert.deepEqual(await column(page, 'id'), ['id-a.mov', 'id-b.mov', 'id-c.mov']);
  });
});
