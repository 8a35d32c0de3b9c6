'use strict';
// The queue as a user sees it: the sample clips and their previews under every timing source,
// the rows' texts, and selection by mouse, keyboard and the selection buttons.
const { describe, it, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const { startSession } = require('./support/session');
const {
  record, openReady, importByButton, readRows, column, texts, flags, messageLine, typeInto,
  rowSelector, assertNoPageErrors,
} = require('./renderer-helpers');

// Local time is read in the page: a zone with summer time on the samples' date (UTC+2).
const BERLIN = { context: { timezoneId: 'Europe/Berlin' } };

const DROP_ONLY = 'Drop-frame requires 29.97 or 59.94 fps.';

let session;
before(async () => { session = await startSession(); });
after(() => session.close());

describe('sample clips', () => {
  let page;
  let problems;
  before(async () => {
    ({ page, problems } = await openReady(session, {}, BERLIN));
    await page.click('#sample');
  });

  it('fill the queue with four preview-only rows', async () => {
    const rows = await readRows(page);
    assert.deepEqual(rows.map((r) => [r.id, r.name, r.nameTitle, r.source]), [
      ['sample-0', 'A001_C003_1008.mov', 'Sample / A001_C003_1008.mov', '09:42:16:08'],
      ['sample-1', 'A001_C004_1008.mov', 'Sample / A001_C004_1008.mov', '09:44:02:12'],
      ['sample-2', 'B002_C001_1008.mp4', 'Sample / B002_C001_1008.mp4', '09:42:18;20'],
      ['sample-3', 'B002_C002_1008.mp4', 'Sample / B002_C002_1008.mp4', '09:47:06;14'],
    ]);
    assert.deepEqual(rows.map((r) => r.meta), [
      '00:46 · 23.976 fps · 3840 × 2160', '01:18 · 23.976 fps · 3840 × 2160',
      '01:03 · 29.97 fps · 1920 × 1080', '00:35 · 29.97 fps · 1920 × 1080',
    ]);
    assert.equal(rows[0].metaTitle, 'Codec: prores · Creation: Sample media metadata');
    assert.deepEqual(rows.map((r) => [r.icon, r.action, r.progressShown]).slice(0, 1),
      [['#i-film', 'Remove A001_C003_1008.mov', false]]);
    assert.deepEqual(await texts(page, ['count', 'queue-size', 'batch-label', 'batch-status', 'app-status']), {
      count: '4',
      'queue-size': 'SAMPLE CLIPS · 3.8 GB · 03:42 total',
      'batch-label': '4 sample clips · preview only',
      'batch-status': 'DEMO',
      'app-status': 'Sample preview · add your own movies to process',
    });
    assert.deepEqual(await messageLine(page), {
      text: 'Sample preview only. Try a source or offset to see the timecodes change. Add your own movies to process.',
      error: false, hidden: false,
    });
    assert.deepEqual(await flags(page, ['empty', 'queue-content'], 'hidden'), { empty: true, 'queue-content': false });
    assert.equal(await page.isDisabled('#process'), true);
    assertNoPageErrors(problems);
  });

  // Panel values, then the new timecode of the four samples ("!" marks a refused preview).
  const previews = [
    [{}, ['09:42:16:08', '09:44:02:12', '09:42:18;20', '09:47:06;14']],
    [{ mode: 'non-drop' }, ['09:42:16:08', '09:44:02:12', '09:41:43:22', '09:46:31:06']],
    [{ mode: 'drop' }, [`!${DROP_ONLY}`, `!${DROP_ONLY}`, '09:42:18;20', '09:47:06;14']],
    [{ source: 'creation', timezone: 'utc' }, ['15:42:16:00', '15:42:16:00', '15:42:16:00', '15:42:16:00']],
    [{ source: 'creation', timezone: 'local' }, ['17:42:16:00', '17:42:16:00', '17:42:16:00', '17:42:16:00']],
    [{ source: 'creation', timezone: 'utc', mode: 'drop' }, [`!${DROP_ONLY}`, `!${DROP_ONLY}`, '15:42:16;02', '15:42:16;02']],
    [{ source: 'modification', timezone: 'utc' }, ['15:42:16:00', '15:41:44:00', '15:41:59:00', '15:42:27:00']],
    [{ source: 'custom' }, ['01:00:00:00', '01:00:00:00', '01:00:00:00', '01:00:00:00']],
    [{ source: 'custom', mode: 'drop', offset: '00:00:10:00', direction: 'subtract' },
      [`!${DROP_ONLY}`, `!${DROP_ONLY}`, '00:59:50;00', '00:59:50;00']],
    [{ source: 'custom', offset: '00:00:10:00', direction: 'subtract' },
      ['00:59:50:00', '00:59:50:00', '00:59:50:00', '00:59:50:00']],
    [{ source: 'custom', start: '1:00:00:00' }, Array(4).fill('!Use HH:MM:SS:FF for timecode.')],
    [{ offset: '00:00:00:29' }, ['!Invalid timecode for 23.976 fps.', '!Invalid timecode for 23.976 fps.',
      '09:42:19;19', '09:47:07;13']],
  ];
  for (const [panel, expected] of previews) {
    it(`preview ${JSON.stringify(panel)}`, async () => {
      const values = { source: 'embedded', mode: 'auto', timezone: 'local', start: '01:00:00:00',
        offset: '00:00:00:00', direction: 'add', ...panel };
      // In the order a user meets them: the source shows the fields it needs.
      await page.selectOption('#source', values.source);
      if (values.source === 'custom') await page.fill('#start', values.start);
      if (values.source === 'creation' || values.source === 'modification') {
        await page.selectOption('#timezone', values.timezone);
      }
      await page.selectOption('#mode', values.mode);
      await page.fill('#offset', values.offset);
      await page.click(values.direction === 'add' ? '#add-offset' : '#subtract-offset');
      const rows = await readRows(page);
      assert.deepEqual(rows.map((r) => (r.newTcError ? `!${r.newTcTitle}` : r.newTc)), expected);
      for (const r of rows.filter((x) => x.newTcError)) assert.equal(r.newTc, 'Check settings');
      for (const r of rows.filter((x) => !x.newTcError)) {
        assert.equal(r.newTcTitle, 'Timecode after applying the current settings');
      }
      const refused = expected.filter((e) => e.startsWith('!')).length;
      assert.equal(await page.textContent('#batch-status'), 'DEMO');
      assert.equal(await page.textContent('#batch-label'), '4 sample clips · preview only');
      assert.equal(refused > 0, rows.some((r) => r.newTcError));
    });
  }

  it('end with the removal of the last row', async () => {
    for (let i = 0; i < 4; i += 1) await page.click('#movie-list .movie-row:first-child .row-remove');
    assert.deepEqual(await texts(page, ['count', 'queue-size', 'batch-label', 'batch-status', 'app-status']), {
      count: '0', 'queue-size': 'Ready when you are.', 'batch-label': 'No movies added',
      'batch-status': 'WAITING', 'app-status': 'Ready to tavrel',
    });
    assert.deepEqual(await flags(page, ['empty', 'queue-content', 'clear', 'select-all'], 'hidden'),
      { empty: false, 'queue-content': true, clear: false, 'select-all': false });
    assert.equal(await page.isDisabled('#clear'), true);
  });
});

describe('rows of imported movies', () => {
  it('show sizes, durations, rates and what a movie without timecode needs', async () => {
    const { page, host } = await openReady(session);
    await importByButton({ page, host }, [
      record('big.mov', { size: 1240000000, duration: 3725.9, rate: '30000/1001', timecode: '01:00:00;00' }),
      record('half.mp4', { size: 1250000000, duration: 46 }),
      record('giga.m4v', { size: 1000000000, duration: 0.4, rate: '50/1', timecode: null }),
      record('small.mov', { size: 320000000, rate: '24000/1001', timecode: '' }),
    ]);
    const rows = await readRows(page);
    assert.deepEqual(rows.map((r) => r.meta), [
      '62:05 · 29.97 fps · 1920 × 1080', '00:46 · 25 fps · 1920 × 1080',
      '00:00 · 50 fps · 1920 × 1080', '00:10 · 23.976 fps · 1920 × 1080',
    ]);
    assert.deepEqual(rows.map((r) => [r.source, r.newTc, r.newTcError]), [
      ['01:00:00;00', '01:00:00;00', false], ['10:00:00:00', '10:00:00:00', false],
      ['—', 'No source TC', true], ['—', 'No source TC', true],
    ]);
    assert.equal(rows[2].newTcTitle, 'No source timecode. Choose another source.');
    assert.equal(rows[0].metaTitle, 'Codec: h264 · Creation: Media metadata');
    assert.deepEqual(await texts(page, ['count', 'queue-size', 'batch-label', 'batch-status']), {
      count: '4',
      'queue-size': '3.8 GB · 63:02 total',
      'batch-label': '4 movies · 2 need attention',
      'batch-status': 'CHECK SOURCE',
    });
    assert.equal(await page.isDisabled('#process'), true);

    await page.click(rowSelector('id-big.mov') + ' .row-remove');
    await page.click(rowSelector('id-small.mov') + ' .row-remove');
    assert.equal(await page.textContent('#queue-size'), '2.3 GB · 00:46 total', 'halves round up');
    await page.click(rowSelector('id-half.mp4') + ' .row-remove');
    assert.equal(await page.textContent('#queue-size'), '1000.0 MB · 00:00 total');
    assert.equal(await page.textContent('#batch-label'), '1 movie · 1 need attention');

    await page.selectOption('#source', 'creation');
    assert.equal((await readRows(page))[0].newTc, await page.evaluate(() => {
      const at = new Date('2026-10-08T15:42:16.000Z');
      return [at.getHours(), at.getMinutes(), at.getSeconds(), 0].map((v) => String(v).padStart(2, '0')).join(':');
    }));
    assert.deepEqual(await texts(page, ['batch-label', 'batch-status']),
      { 'batch-label': '1 movie ready to tavrel', 'batch-status': 'READY' });
    assert.equal(await page.isDisabled('#process'), false);
  });

  it('show names, paths and errors from outside as plain text', async () => {
    const { page, host, problems } = await openReady(session);
    const name = '<img src=x onerror="window.__hit=1">.mov';
    await importByButton({ page, host }, [record(name, { path: '/c/<b>x</b>.mov', codec: '<i>h264</i>' })],
      [{ name: '<script>window.__hit=2</script>', message: '<b>bad</b>' }]);
    const [row] = await readRows(page);
    assert.deepEqual([row.name, row.nameTitle, row.metaTitle], [name, '/c/<b>x</b>.mov',
      'Codec: <i>h264</i> · Creation: Media metadata']);
    assert.equal((await messageLine(page)).text, '<script>window.__hit=2</script>: <b>bad</b>');
    assert.equal(await page.$$eval('#movie-list img, #movie-list b, #message script, #message b', (n) => n.length), 0);
    assert.equal(await page.evaluate(() => window.__hit), undefined);
    assertNoPageErrors(problems);
  });

  it('keep the path and the codec as tooltips', async () => {
    const { page, host } = await openReady(session);
    await importByButton({ page, host }, [record('a.mov', { path: '/very/long/path/a.mov', creationOrigin: 'File creation date' })]);
    const [row] = await readRows(page);
    assert.equal(row.nameTitle, '/very/long/path/a.mov');
    assert.equal(row.metaTitle, 'Codec: h264 · Creation: File creation date');
    assert.equal(row.ariaSelected, 'false');
  });
});

describe('selection', () => {
  let page;
  let host;
  const ids = ['id-1.mov', 'id-2.mov', 'id-3.mov', 'id-4.mov'];
  before(async () => {
    ({ page, host } = await openReady(session));
    await importByButton({ page, host }, ['1.mov', '2.mov', '3.mov', '4.mov'].map((n) => record(n)));
  });
  // Each case starts from no selection and no anchor.
  beforeEach(() => page.evaluate(() => {
    state.selected.clear();
    state.selectionAnchor = null;
    syncSelection();
  }));

  async function selectedRows() {
    const rows = await readRows(page);
    for (const r of rows) {
      assert.equal(r.checked, r.selected);
      assert.equal(r.ariaSelected, String(r.selected));
    }
    return rows.filter((r) => r.selected).map((r) => ids.indexOf(r.id) + 1);
  }

  // Each step: [row number, modifiers, where]; where is the row's text (default) or its check box.
  const cases = [
    ['plain click selects one row', [[2, []]], [2]],
    ['a plain click on the only selected row keeps it', [[2, []], [2, []]], [2]],
    ['a plain click moves the selection', [[2, []], [3, []]], [3]],
    ['control-click deselects the only selected row', [[2, []], [2, ['Control']]], []],
    ['control-click adds a row', [[1, []], [3, ['Control']]], [1, 3]],
    ['meta-click adds a row', [[1, []], [3, ['Meta']]], [1, 3]],
    ['shift-click selects a range upwards', [[4, []], [2, ['Shift']]], [2, 3, 4]],
    ['shift-click selects a range downwards and keeps the anchor', [[1, []], [3, ['Shift']], [2, ['Shift']]], [1, 2]],
    ['shift-click without an anchor acts like a click', [[3, ['Shift']]], [3]],
    ['shift-control-click adds the range', [[1, []], [3, ['Control']], [4, ['Shift', 'Control']]], [1, 3, 4]],
    ['a check box toggles one row and keeps the others', [[1, []], [3, [], 'check'], [4, [], 'check']], [1, 3, 4]],
    ['a check box removes its row only', [[1, []], [2, ['Control']], [1, [], 'check']], [2]],
    ['shift on a selected row’s check box keeps it checked', [[1, []], [3, ['Shift']], [2, ['Shift'], 'check']], [1, 2]],
  ];
  for (const [name, steps, expected] of cases) {
    it(name, async () => {
      for (const [n, modifiers, where] of steps) {
        const target = rowSelector(ids[n - 1]) + (where === 'check' ? ' .clip-select' : ' .file-name');
        await page.click(target, { modifiers });
      }
      assert.deepEqual(await selectedRows(), expected);
    });
  }

  it('shift-click from a removed anchor acts like a click and moves the anchor', async () => {
    const { page: p, host: h } = await openReady(session);
    await importByButton({ page: p, host: h }, ['a.mov', 'b.mov', 'c.mov'].map((n) => record(n)));
    await p.click(rowSelector('id-a.mov') + ' .file-name');
    await p.click(rowSelector('id-a.mov') + ' .row-remove');
    await p.click(rowSelector('id-c.mov') + ' .file-name', { modifiers: ['Shift'] });
    await p.click(rowSelector('id-b.mov') + ' .file-name', { modifiers: ['Shift'] });
    assert.deepEqual((await readRows(p)).map((r) => r.selected), [true, true]);
  });

  it('Space and Enter on a focused row toggle it and keep the focus there', async () => {
    await page.focus(rowSelector(ids[1]));
    await page.keyboard.press('Space');
    assert.deepEqual(await selectedRows(), [2]);
    assert.equal(await page.evaluate(() => document.activeElement.dataset.id), ids[1]);
    await page.keyboard.press('ArrowDown');
    assert.equal(await page.evaluate(() => document.activeElement.dataset.id), ids[2]);
    await page.keyboard.press('Enter');
    assert.deepEqual(await selectedRows(), [2, 3]);
    await page.keyboard.press('Enter');
    assert.deepEqual(await selectedRows(), [2]);
    assert.equal(await page.evaluate(() => window.scrollY), 0);
  });

  it('Ctrl+A on a focused row selects every movie, not the page’s text', async () => {
    await page.evaluate(() => getSelection().removeAllRanges());
    await page.focus(rowSelector(ids[0]));
    await page.keyboard.press('Control+A');
    assert.deepEqual(await selectedRows(), [1, 2, 3, 4]);
    assert.equal(await page.evaluate(() => String(getSelection())), '');
  });

  it('select all and deselect, with the selection texts and button states', async () => {
    assert.deepEqual(await texts(page, ['selection-count', 'selection-hint']), {
      'selection-count': 'Timecode edits apply to all movies',
      'selection-hint': 'Editing all movies and the defaults for new imports.',
    });
    assert.equal(await page.isDisabled('#deselect'), true);
    await page.click('#select-all');
    assert.deepEqual(await selectedRows(), [1, 2, 3, 4]);
    assert.deepEqual(await texts(page, ['selection-count', 'selection-hint']), {
      'selection-count': '4 selected · timecode edits apply to selection',
      'selection-hint': 'Editing selected movies. Output settings apply to the whole batch.',
    });
    await page.click('#deselect');
    assert.deepEqual(await selectedRows(), []);
  });

  it('buttons inside a row do not select it', async () => {
    const { page: p, host: h } = await openReady(session);
    await importByButton({ page: p, host: h }, [record('a.mov'), record('b.mov')]);
    await p.click(rowSelector('id-a.mov') + ' .row-remove');
    assert.deepEqual((await readRows(p)).map((r) => [r.id, r.selected]), [['id-b.mov', false]]);
  });
});

describe('editing timing', () => {
  let page;
  let host;
  let problems;
  before(async () => {
    ({ page, host, problems } = await openReady(session));
    await importByButton({ page, host }, [
      record('a24.mov', { rate: '24000/1001', timecode: '01:00:00:00' }),
      record('b30.mov', { rate: '30000/1001', timecode: '01:00:00;00' }),
      record('c25.mov', { rate: '25/1', timecode: '01:00:00:00' }),
    ]);
  });

  const click = (id) => page.click(rowSelector(id) + ' .file-name');
  const panel = () => texts(page, ['source', 'start', 'mode', 'offset', 'timezone']);

  it('with nothing selected edits every movie and the defaults', async () => {
    await typeInto(page, '#offset', '00:00:01:00');
    assert.deepEqual(await column(page, 'newTc'), ['01:00:01:00', '01:00:01;00', '01:00:01:00']);
    assert.equal(await page.evaluate(() => state.defaultTiming.offset), '00:00:01:00');
  });

  it('with rows 1 and 3 selected shows row 1 and edits only them', async () => {
    await click('id-a24.mov');
    await page.click(rowSelector('id-c25.mov') + ' .file-name', { modifiers: ['Control'] });
    await typeInto(page, '#offset', '00:00:02:00');
    assert.deepEqual(await column(page, 'newTc'), ['01:00:02:00', '01:00:01;00', '01:00:02:00']);
    assert.equal(await page.evaluate(() => state.defaultTiming.offset), '00:00:01:00');
    await click('id-b30.mov');
    assert.equal((await panel()).offset, '00:00:01:00');
  });

  it('keeps per-movie keys and names the mixed ones', async () => {
    await click('id-b30.mov');
    await page.selectOption('#source', 'custom');
    await page.click('#select-all');
    assert.equal(await page.textContent('#selection-hint'),
      'Mixed source, offset. Only the field you change is applied to the selection.');
    assert.equal((await panel()).source, 'embedded', 'the panel shows the first selected movie');
    await page.click('#subtract-offset');
    assert.deepEqual(await column(page, 'newTc'), ['00:59:58:00', '00:59:59:00', '00:59:58:00']);
    assert.equal(await page.textContent('#selection-hint'),
      'Mixed source, offset. Only the field you change is applied to the selection.');
    await page.click('#deselect');
    assert.equal(await page.textContent('#selection-hint'),
      'Mixed source, offset. Only the field you change is applied to the selection.');
  });

  it('zero offset and a source change bring the movies together again', async () => {
    await page.click('#zero-offset');
    await page.selectOption('#source', 'custom');
    await page.selectOption('#source', 'embedded');
    assert.equal(await page.textContent('#selection-hint'), 'Editing all movies and the defaults for new imports.');
    assert.deepEqual(await column(page, 'newTc'), ['01:00:00:00', '01:00:00;00', '01:00:00:00']);
    assert.equal(await page.getAttribute('#add-offset', 'aria-pressed'), 'true');
  });

  // Quick offsets move each movie by one of its own frames.
  it('+1 frame at each movie’s own rate', async () => {
    await typeInto(page, '#offset', '00:00:00:23');
    await page.click('[data-frames="1"]');
    const offsets = await page.evaluate(() => state.movies.map((m) => m.timing.offset));
    assert.deepEqual(offsets, ['00:00:01:00', '00:00:00:24', '00:00:00:24']);
    assert.equal(await page.inputValue('#offset'), '00:00:01:00', 'defaults at the first movie’s rate');
    assert.deepEqual(await column(page, 'newTc'), ['01:00:01:00', '01:00:00;24', '01:00:00:24']);
  });

  it('−1 frame crosses zero into a subtracted offset', async () => {
    await page.click('#zero-offset');
    await page.click('[data-frames="-1"]');
    assert.equal(await page.inputValue('#offset'), '00:00:00:01');
    assert.equal(await page.getAttribute('#subtract-offset', 'aria-pressed'), 'true');
    assert.equal(await page.evaluate(() => document.getElementById('subtract-offset').classList.contains('selected')), true);
    assert.deepEqual(await column(page, 'newTc'), ['00:59:59:23', '00:59:59;29', '00:59:59:24']);
    await page.click('[data-frames="1"]');
    await page.click('[data-frames="1"]');
    assert.equal(await page.inputValue('#offset'), '00:00:00:01');
    assert.equal(await page.getAttribute('#add-offset', 'aria-pressed'), 'true');
  });

  it('a quick offset that is invalid at one movie’s rate changes nothing', async () => {
    await typeInto(page, '#offset', '00:00:00:29');
    const before = await page.evaluate(() => JSON.stringify([state.movies.map((m) => m.timing), state.defaultTiming]));
    await page.click('[data-frames="1"]');
    assert.deepEqual(await messageLine(page), { text: 'Invalid timecode for 23.976 fps.', error: true, hidden: false });
    assert.equal(await page.evaluate(() => JSON.stringify([state.movies.map((m) => m.timing), state.defaultTiming])), before);
    assert.equal(await page.inputValue('#offset'), '00:00:00:29');
  });

  it('a quick offset on a selection leaves the defaults alone', async () => {
    await page.click('#zero-offset');
    await click('id-b30.mov');
    await page.click('[data-frames="-1"]');
    assert.equal(await page.inputValue('#offset'), '00:00:00:01');
    assert.deepEqual(await page.evaluate(() => [state.defaultTiming.offset, state.defaultTiming.direction]), ['00:00:00:00', 'add']);
    assert.deepEqual(await column(page, 'newTc'), ['01:00:00:00', '00:59:59;29', '01:00:00:00']);
    assertNoPageErrors(problems);
  });

  it('an empty queue takes quick offsets at 24 frames per second', async () => {
    const { page: p } = await openReady(session);
    await typeInto(p, '#offset', '00:00:00:23');
    await p.click('[data-frames="1"]');
    assert.equal(await p.inputValue('#offset'), '00:00:01:00');
  });

  it('clear empties the queue, the selection and the message line', async () => {
    await page.click('#clear');
    assert.deepEqual(await readRows(page), []);
    assert.deepEqual(await texts(page, ['count', 'selection-count']),
      { count: '0', 'selection-count': 'Timecode edits apply to all movies' });
    assert.equal((await messageLine(page)).hidden, true);
    assert.equal(await page.isDisabled('#clear'), true);
  });
});
describe('a long queue', () => {
  // Every row, in view or far from it, shows the state the pass that changed it left: what a
  // user scrolls to, and what automation or a screen reader reads of any row, is never stale.
  const COUNT = 400;
  const afterFrames = (page, frames) => page.evaluate((n) => new Promise((done) => {
    const next = (left) => (left ? requestAnimationFrame(() => next(left - 1)) : done());
    next(n);
  }), frames);

  it('shows an edit and a selection in every row as the pass ends', async () => {
    const { page, host, problems, close } = await openReady(session);
    const files = Array.from({ length: COUNT }, (_, i) => record(`clip_${String(i).padStart(3, '0')}.mov`));
    await importByButton({ page, host }, files);
    await afterFrames(page, 2);

    const staleAfterEdit = await page.evaluate(() => {
      const field = document.getElementById('offset');
      field.value = '00:00:01:00';
      field.dispatchEvent(new InputEvent('input', { bubbles: true }));
      return [...document.querySelectorAll('#movie-list .new-tc')].filter((cell) => cell.textContent !== '10:00:01:00').length;
    });
    assert.equal(staleAfterEdit, 0);

    // Select all, then a click on the first row: only it stays selected, in every row at once.
    const selection = await page.evaluate(() => {
      const rows = [...document.querySelectorAll('#movie-list > .movie-row')];
      const shows = (row, on) => row.classList.contains('selected') === on &&
        row.getAttribute('aria-selected') === String(on) && row.querySelector('.clip-select').checked === on;
      document.getElementById('select-all').click();
      const allShown = rows.filter((row) => !shows(row, true)).length;
      rows[0].querySelector('.file-name').click();
      return { allShown, first: shows(rows[0], true), stale: rows.slice(1).filter((row) => !shows(row, false)).length };
    });
    assert.deepEqual(selection, { allShown: 0, first: true, stale: 0 });
    // The last row, scrolled to, is drawn unselected at once.
    const lastRow = await page.evaluate(() => new Promise((done) => {
      const list = document.getElementById('queue-content');
      list.scrollTop = list.scrollHeight;
      requestAnimationFrame(() => done(getComputedStyle(document.querySelector('#movie-list > .movie-row:last-child')).backgroundColor));
    }));
    assert.notEqual(lastRow, 'rgb(36, 53, 36)');

    await page.click('#clear');
    await afterFrames(page, 3);
    assert.deepEqual(await readRows(page), []);
    assertNoPageErrors(problems);
    await close();
  });
});
