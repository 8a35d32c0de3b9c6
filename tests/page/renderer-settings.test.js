'use strict';
// Start-up, the settings the core stores, the editing panel's own texts, and the page without
// a native host.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startSession } = require('./support/session');
const { DEFAULT_SETTINGS } = require('./support/fake-host');
const {
  record, openReady, importByButton, texts, flags, messageLine, lastSaved, typeInto, readRows,
  assertNoPageErrors,
} = require('./renderer-helpers');

const GATED = ['add-files', 'add-folder', 'browse', 'reset', 'recursive',
  'source', 'start', 'mode', 'offset', 'timezone', 'add-offset', 'subtract-offset', 'zero-offset',
  'copy', 'destination', 'retain', 'rename', 'prefix', 'number'];

const STORED = {
  source: 'custom', start: '02:00:00:00', mode: 'drop', offset: '00:00:05:00',
  direction: 'subtract', timezone: 'utc', copy: false, destination: '/media/out',
  retain: false, rename: true, prefix: 'X_', number: true, recursive: false,
};

let session;
before(async () => { session = await startSession(); });
after(() => session.close());

describe('start-up', () => {
  it('keeps the controls off until the settings arrive, then saves once and reports ready to the alternative host', async () => {
    const { page, host, problems } = await session.open({ host: { global: 'native', answers: { load_settings: { hold: true } } } });
    await host.waitForCall('load_settings');
    const off = await flags(page, [...GATED, 'process'], 'disabled');
    assert.ok(Object.values(off).every(Boolean), JSON.stringify(off));
    assert.deepEqual((await host.calls()).map((c) => c.command), ['load_settings']);
    assert.equal((await page.$$('.settings-scroll [data-frames]:disabled')).length, 2);

    await host.resolve('load_settings', DEFAULT_SETTINGS);
    await host.waitForCall('ui_ready');
    assert.deepEqual((await host.calls()).map((c) => c.command), ['load_settings', 'save_settings', 'ui_ready']);
    assert.deepEqual(await lastSaved(host), DEFAULT_SETTINGS);
    const on = await flags(page, GATED, 'disabled');
    assert.ok(Object.values(on).every((d) => !d), JSON.stringify(on));
    assert.equal(await page.isDisabled('#process'), true, 'nothing to process yet');
    assertNoPageErrors(problems);
  });

  it('under the desktop shell sends no ready call and imports what is dropped on the window', async () => {
    const { page, host, problems } = await session.open({ host: { answers: {
      import_movies: { result: { errors: [], files: [record('a.mov')] } } } } });
    await host.waitForCall('save_settings');
    await host.drag('enter', ['/clips/a.mov']);
    await host.drag('drop', ['/clips/a.mov']);
    await host.waitForCall('import_movies');
    await page.waitForFunction(() => document.querySelectorAll('#movie-list > .movie-row').length === 1);
    assert.deepEqual((await host.calls()).map((c) => c.command), ['load_settings', 'save_settings', 'import_movies']);
    assert.equal(await page.isDisabled('#process'), false);
    assertNoPageErrors(problems);
  });

  it('applies stored settings to the panel and saves them back unchanged', async () => {
    const { page, host } = await openReady(session, { answers: { load_settings: { result: STORED } } });
    assert.deepEqual(await lastSaved(host), STORED);
    assert.deepEqual(await texts(page, ['source', 'start', 'mode', 'offset', 'timezone', 'prefix']),
      { source: 'custom', start: '02:00:00:00', mode: 'drop', offset: '00:00:05:00', timezone: 'utc', prefix: 'X_' });
    assert.deepEqual(await flags(page, ['copy', 'retain', 'rename', 'number', 'recursive'], 'checked'),
      { copy: false, retain: false, rename: true, number: true, recursive: false });
    assert.deepEqual(await flags(page, ['custom-field', 'timezone-field', 'copy-fields', 'rename-fields'], 'hidden'),
      { 'custom-field': false, 'timezone-field': true, 'copy-fields': true, 'rename-fields': false });
    assert.deepEqual(await page.evaluate(() => ['add-offset', 'subtract-offset'].map((id) => {
      const b = document.getElementById(id);
      return [b.classList.contains('selected'), b.getAttribute('aria-pressed')];
    })), [[false, 'false'], [true, 'true']]);
    assert.deepEqual(await texts(page, ['destination-label', 'copy-hint', 'filename-hint', 'source-hint']), {
      'destination-label': '/media/out',
      'copy-hint': 'Replace source; keep an original backup beside it',
      'filename-hint': 'Example: X_Clip_A_001.mov',
      'source-hint': 'Give every movie the same starting timecode.',
    });
    assert.equal(await page.getAttribute('#destination-label', 'title'), '/media/out');
    // New imports take the stored timing.
    await importByButton({ page, host }, [record('a.mov', { rate: '30000/1001' })]);
    assert.equal((await readRows(page))[0].newTc, '01:59:55;00');
  });

  // A stored value the panel cannot show as it is: [key, stored, shown and saved back].
  const awkward = [
    ['source', 'bogus', 'embedded'],
    ['prefix', 'X_\nY\r', 'X_Y'],
    ['start', null, ''],
  ];
  for (const [key, stored, shown] of awkward) {
    it(`takes a stored ${key} of ${JSON.stringify(stored)} as its field holds it`, async () => {
      const { page, host } = await openReady(session, {
        answers: { load_settings: { result: { ...DEFAULT_SETTINGS, rename: true, [key]: stored } } },
      });
      assert.equal((await texts(page, [key]))[key], shown);
      assert.equal((await lastSaved(host))[key], shown);
      if (key === 'prefix') assert.equal(await page.textContent('#filename-hint'), `Example: ${shown}Clip_A.mov`);
    });
  }

  it('reports a failed load, works with the markup defaults and still saves once', async () => {
    const { page, host } = await openReady(session, { answers: { load_settings: { error: 'Disk on fire' } } });
    assert.deepEqual(await messageLine(page),
      { text: 'Could not restore settings: Disk on fire', error: true, hidden: false });
    assert.equal((await host.callsOf('save_settings')).length, 1);
    assert.deepEqual(await lastSaved(host), DEFAULT_SETTINGS);
    assert.equal(await page.isDisabled('#add-files'), false);
  });

  it('saves every edit, the timing from the defaults rather than a selected movie', async () => {
    const { page, host } = await openReady(session);
    await importByButton({ page, host }, [record('a.mov'), record('b.mov')]);
    await typeInto(page, '#offset', '00:00:01:00');
    assert.equal((await lastSaved(host)).offset, '00:00:01:00');

    await page.click('#movie-list .movie-row:nth-child(1) .file-name');
    await typeInto(page, '#offset', '00:00:09:00');
    await page.click('#subtract-offset');
    const saved = await lastSaved(host);
    assert.equal(saved.offset, '00:00:01:00');
    assert.equal(saved.direction, 'add');

    await page.uncheck('#copy');
    assert.equal((await lastSaved(host)).copy, false);
    const count = (await host.callsOf('save_settings')).length;
    await page.uncheck('#recursive');
    assert.equal((await host.callsOf('save_settings')).length, count + 1);
    assert.equal((await lastSaved(host)).recursive, false);
    await page.evaluate(() => window.dispatchEvent(new PageTransitionEvent('pagehide')));
    assert.equal((await host.callsOf('save_settings')).length, count + 2);
    assert.equal(Object.keys(await lastSaved(host)).length, 13);
  });

  it('chooses an output folder, keeps it when the dialog is dismissed, shows a failure', async () => {
    const { page, host } = await openReady(session, {
      answers: { destination: [{ result: '/media/Out Folder' }, { result: null }, { error: 'No dialog' }] },
    });
    await page.click('#destination');
    await page.waitForFunction(() => document.getElementById('destination-label').textContent === '/media/Out Folder');
    assert.equal(await page.getAttribute('#destination-label', 'title'), '/media/Out Folder');
    assert.equal((await lastSaved(host)).destination, '/media/Out Folder');
    await page.click('#destination');
    await host.waitForCall('destination', 2);
    await page.click('#destination');
    await page.waitForFunction(() => !document.getElementById('message').hidden);
    assert.deepEqual(await messageLine(page), { text: 'No dialog', error: true, hidden: false });
    assert.equal(await page.textContent('#destination-label'), '/media/Out Folder');
    assert.equal((await host.callsOf('destination')).length, 3);
  });

  it('reset restores every default, for every movie, and clears the selection', async () => {
    const { page, host } = await openReady(session, { answers: { load_settings: { result: STORED } } });
    await importByButton({ page, host }, [record('a.mov'), record('b.mov')]);
    await page.click('#movie-list .movie-row:nth-child(2) .file-name');
    await typeInto(page, '#offset', '00:00:02:00');
    await page.click('#reset');
    assert.deepEqual(await lastSaved(host), DEFAULT_SETTINGS);
    assert.deepEqual(await texts(page, ['destination-label', 'selection-count', 'offset', 'source']), {
      'destination-label': 'Next to source / Tavrel Output',
      'selection-count': 'Timecode edits apply to all movies',
      offset: '00:00:00:00', source: 'embedded',
    });
    assert.equal(await page.getAttribute('#destination-label', 'title'), '');
    assert.deepEqual((await readRows(page)).map((r) => [r.newTc, r.selected]),
      [['10:00:00:00', false], ['10:00:00:00', false]]);
    assert.equal((await messageLine(page)).hidden, true);
  });
});

describe('panel texts', () => {
  let page;
  before(async () => { ({ page } = await openReady(session)); });

  const sources = [
    ['embedded', 'Use the timecode already in each movie.', true, true],
    ['creation', 'Use the time of day the movie was created.', true, false],
    ['modification', 'Subtract movie duration from its last modified time.', true, false],
    ['custom', 'Give every movie the same starting timecode.', false, true],
  ];
  for (const [source, hint, customHidden, zoneHidden] of sources) {
    it(`source ${source}: its hint and fields`, async () => {
      await page.selectOption('#source', source);
      assert.equal(await page.textContent('#source-hint'), hint);
      assert.deepEqual(await flags(page, ['custom-field', 'timezone-field'], 'hidden'),
        { 'custom-field': customHidden, 'timezone-field': zoneHidden });
    });
  }

  it('output options show their groups and the file-name example as typed', async () => {
    await page.check('#rename');
    assert.equal(await page.isHidden('#rename-fields'), false);
    assert.equal(await page.textContent('#filename-hint'), 'Example: TC_Clip_A.mov');
    await page.check('#number');
    await typeInto(page, '#prefix', 'Día 2 ');
    assert.equal(await page.textContent('#filename-hint'), 'Example: Día 2 Clip_A_001.mov');
    await page.uncheck('#rename');
    assert.equal(await page.isHidden('#rename-fields'), true);
    assert.equal(await page.textContent('#filename-hint'), 'Copies get “_TC” added to their filename.');
    await page.uncheck('#copy');
    assert.equal(await page.isHidden('#copy-fields'), true);
    assert.equal(await page.textContent('#copy-hint'), 'Replace source; keep an original backup beside it');
    await page.check('#copy');
    assert.equal(await page.textContent('#copy-hint'), 'Originals stay untouched');
  });
});

describe('a switch or check box that hides the group below it', () => {
  // The control's box on the page, with the panel scrolled to its end.
  const boxAtEnd = (page, selector) => page.evaluate((target) => {
    const scroller = document.querySelector('.settings-scroll');
    scroller.scrollTop = scroller.scrollHeight;
    return document.querySelector(target).getBoundingClientRect().toJSON();
  }, selector);
  const boxOf = (page, selector) => page.$eval(selector, (element) => element.getBoundingClientRect().toJSON());
  const clickAt = (page, box) => page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
  const keptRoom = (page) => page.$eval('.settings-scroll', (scroller) => getComputedStyle(scroller).paddingBottom);

  const cases = [
    { viewport: { width: 1000, height: 620 }, control: '.switch-row .switch', field: '#copy', group: '#copy-fields' },
    { viewport: { width: 1280, height: 940 }, control: '.switch-row .switch', field: '#copy', group: '#copy-fields' },
    { viewport: { width: 1000, height: 620 }, control: '#rename', field: '#rename', group: '#rename-fields' },
  ];
  for (const { viewport, control, field, group } of cases) {
    it(`stays under the pointer at ${viewport.width}×${viewport.height}: ${field}`, async () => {
      const { page, problems } = await openReady(session, {}, { viewport });
      if (field === '#rename') await page.check('#rename');
      const clicked = await boxAtEnd(page, control);
      await clickAt(page, clicked);
      assert.equal(await page.isHidden(group), true);
      assert.deepEqual(await boxOf(page, control), clicked);
      await clickAt(page, clicked);
      assert.equal(await page.isHidden(group), false);
      assert.deepEqual(await boxOf(page, control), clicked);
      // The room kept at the panel's end goes once the panel is scrolled up.
      await clickAt(page, clicked);
      await page.$eval('.settings-scroll', (scroller) => { scroller.scrollTop = 0; });
      await page.waitForFunction(() => getComputedStyle(document.querySelector('.settings-scroll')).paddingBottom === '0px');
      assert.equal(await keptRoom(page), '0px');
      assertNoPageErrors(problems);
    });
  }
});

describe('without a native host', () => {
  it('previews the samples but picks, drops, chooses folders and processes nothing', async () => {
    const { page, problems, policyViolations } = await openReady(session, false);
    assert.equal(await page.evaluate(() => typeof desktop), 'undefined');
    assert.equal(await page.isDisabled('#browse'), false);
    await page.click('#browse');
    assert.deepEqual(await messageLine(page), {
      text: 'Launch the desktop app to choose files. Sample preview is available below.', error: true, hidden: false,
    });
    await page.evaluate(() => {
      const zone = document.getElementById('drop-zone');
      zone.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true }));
    });
    assert.deepEqual(await messageLine(page),
      { text: 'Launch the desktop app to import dropped files.', error: true, hidden: false });
    await page.click('#destination');
    assert.equal(await page.textContent('#destination-label'), 'Next to source / Tavrel Output');

    await page.click('#sample');
    assert.equal((await readRows(page)).length, 4);
    assert.equal(await page.isDisabled('#process'), true);
    await page.click('#add-more');
    assert.equal((await messageLine(page)).text,
      'Launch the desktop app to choose files. Sample preview is available below.');
    assertNoPageErrors(problems);
    assert.deepEqual(problems.consoleErrors, []);
    assert.deepEqual(await policyViolations(), []);
  });
});
