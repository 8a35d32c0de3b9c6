'use strict';
// The bridge `desktop` in Chromium under the fake native host. The renderer is replaced by a
// stub that declares the three things the bridge reaches by name (the queue `state.movies`,
// importPaths, message) the way the renderer does, so every host call and subscription seen is
// the bridge's.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startSession } = require('./support/session');

const RENDERER_STUB = `
var state = { movies: [] };
var messages = [];
var imported = [];
function message(text, isError = false) { messages.push({ text, isError }); }
function importPaths(paths) {
  imported.push({ paths, dragging: document.getElementById('drop-zone').classList.contains('dragging') });
}
`;

const stubRenderer = (page) => page.route('**/renderer.js', (route) =>
  route.fulfill({ contentType: 'text/javascript', body: RENDERER_STUB }));

const BATCH_OPTIONS = {
  source: 'embedded', start: '01:00:00:00', mode: 'auto', offset: '00:00:01:00', direction: 'add',
  timezone: 'utc', copy: true, destination: null, retain: true, rename: false, prefix: 'TC_', number: false,
};

let session;
before(async () => { session = await startSession(); });
after(() => session.close());

const openBridge = (host = {}, more = {}) => session.open({ host, beforeLoad: stubRenderer, ...more });

// Calls desktop[member](...args) in the page; resolves to how its promise settled.
function settle(page, member, args) {
  return page.evaluate(async ([m, a]) => {
    try {
      return { value: await window.desktop[m](...a) };
    } catch (reason) {
      return reason instanceof Error ? { error: reason.message, isError: true } : { rejected: reason };
    }
  }, [member, args]);
}

describe('commands', () => {
  // member, its arguments, the command sent and exactly its argument keys, a scripted result
  const members = [
    ['loadSettings', [], 'load_settings', {}, { ...BATCH_OPTIONS, recursive: true }],
    ['pick', ['files'], 'pick', { kind: 'files' }, ['/m/a.mov', '/m/b.mp4']],
    ['pick', ['folder'], 'pick', { kind: 'folder' }, []],
    ['destination', [], 'destination', {}, '/out'],
    ['import', [['/m/a.mov', '/m/dir'], false], 'import_movies', { paths: ['/m/a.mov', '/m/dir'], recursive: false },
      { files: [], errors: [{ name: 'x.txt', message: 'Supported formats: MOV, MP4, M4V.' }] }],
    ['cancel', [], 'cancel', {}, null],
    ['reveal', ['/out/a.mov'], 'reveal', { file: '/out/a.mov' }, null],
    ['thirdPartyNotices', [], 'third_party_notices', {}, null],
  ];
  // Only the alternative host is told that the page is ready (the shell: below).
  const readyMember = ['ready', [], 'ui_ready', {}, null];

  for (const kind of ['shell', 'native']) {
    const table = kind === 'native' ? [readyMember, ...members] : members;

    it(`each member sends its command with the arguments named as the core reads them, under the ${kind} host`, async () => {
      const answers = {};
      for (const [, , command, , result] of table) {
        (answers[command] = answers[command] || []).push({ result });
      }
      const { page, host } = await openBridge({ global: kind, answers });
      for (const [member, args, command, sent, result] of table) {
        const before = (await host.calls()).length;
        assert.deepEqual(await settle(page, member, args), { value: result }, member);
        const calls = (await host.calls()).slice(before);
        assert.deepEqual(calls.map((c) => [c.command, c.args]), [[command, sent]], member);
      }
    });

    it(`each member hands back the core's error text itself, under the ${kind} host`, async () => {
      const answers = {};
      for (const [, , command] of table) answers[command] = { error: `${command} failed: Permission denied (os error 13)` };
      const { page } = await openBridge({ global: kind, answers });
      for (const [member, args, command] of table) {
        assert.deepEqual(await settle(page, member, args),
          { rejected: `${command} failed: Permission denied (os error 13)` }, member);
      }
    });
  }

  it('saveSettings sends the value and always resolves; a failure goes only to the console', async () => {
    const value = { ...BATCH_OPTIONS, recursive: false };
    const { page, host, problems } = await openBridge({
      answers: { save_settings: [{ result: null }, { error: 'Settings could not be saved: disk full' }] },
    });
    assert.deepEqual(await settle(page, 'saveSettings', [value]), { value: null });
    assert.deepEqual(await settle(page, 'saveSettings', [value]), { value: undefined });
    assert.deepEqual((await host.callsOf('save_settings')).map((c) => c.args), [{ value }, { value }]);
    assert.deepEqual(problems.consoleErrors, ['Settings were not saved: Settings could not be saved: disk full']);
    assert.deepEqual(await page.evaluate(() => messages), []);
  });

  it('filePath is always empty and calls nothing; platform follows the user agent', async () => {
    const { page, host } = await openBridge();
    const out = await page.evaluate(() => [desktop.filePath(new File(['x'], 'a.mov')), desktop.platform]);
    assert.deepEqual(out, ['', 'win32']);
    assert.deepEqual(await host.calls(), []);
    const mac = await openBridge({}, { context: { userAgent: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)' } });
    assert.equal(await mac.page.evaluate(() => desktop.platform), 'darwin');
  });

  it('under the shell, ready makes no call and is already resolved', async () => {
    const { page, host } = await openBridge();
    const state = await page.evaluate(() => {
      let settled = false;
      desktop.ready().then(() => { settled = true; });
      return Promise.resolve().then(() => settled);
    });
    assert.equal(state, true);
    assert.deepEqual(await host.calls(), []);
  });

  it('prefers the alternative host when the shell is there too', async () => {
    const { page, host } = await openBridge({ global: 'native', answers: { cancel: { result: 'native' } } }, {
      beforeLoad: async (p) => {
        await stubRenderer(p);
        await p.addInitScript(() => {
          window.__shellCalls = [];
          window.__TAVREL_SHELL__ = {
            invoke: (command) => { window.__shellCalls.push(command); return Promise.resolve('shell'); },
            listen: (event) => { window.__shellCalls.push(event); return Promise.resolve(() => {}); },
          };
        });
      },
    });
    assert.deepEqual(await settle(page, 'cancel', []), { value: 'native' });
    assert.equal((await host.subscriptions()).length, 5);
    assert.deepEqual(await page.evaluate(() => window.__shellCalls), []);
  });
});

describe('process', () => {
  const queue = [
    { id: 'm-1', name: 'a.mov', rate: '25/1', timecode: '10:00:00:00' },
    { id: 'm-2', name: 'b.mov', rate: '30000/1001', timecode: null },
    { id: 'm-3', name: 'c.mov', rate: '30000/1001', timecode: '00:59:59;29' },
  ];
  const setQueue = (page, list) => page.evaluate((l) => { state.movies = l; }, list);

  it('sends ids and options unchanged with the rows\' timecodes of the queued movies among the ids', async () => {
    const reply = { cancelled: false, results: [] };
    const { page, host } = await openBridge({ answers: { process_movies: { result: reply } } });
    await setQueue(page, queue);
    const ids = ['m-3', 'ghost', 'm-1'];
    const timingById = { 'm-1': { offset: '00:00:02:00', direction: 'subtract' }, ghost: { source: 'custom' } };
    assert.deepEqual(await settle(page, 'process', [ids, BATCH_OPTIONS, timingById]), { value: reply });
    const [call] = await host.callsOf('process_movies');
    assert.deepEqual(Object.keys(call.args), ['ids', 'options', 'timecodes']);
    assert.deepEqual(call.args.ids, ids);
    assert.deepEqual(call.args.options, BATCH_OPTIONS);
    // Queue order; m-1 with its own offset, m-3 with the batch options alone; m-2 not asked for.
    assert.deepEqual(Object.entries(call.args.timecodes), [['m-1', '09:59:58:00'], ['m-3', '01:00:00;29']]);
  });

  it('takes the six timing keys of a movie\'s own entry over the options', async () => {
    const { page, host } = await openBridge({ answers: { process_movies: { result: null } } });
    await setQueue(page, [{ id: 'm-9', rate: '24000/1001', created: '2026-10-08T15:42:16Z' }]);
    const own = { source: 'custom', start: '02:00:00:00', mode: 'non-drop', offset: '00:00:00:01', direction: 'subtract', timezone: 'local' };
    await settle(page, 'process', [['m-9'], { ...BATCH_OPTIONS, source: 'creation' }, { 'm-9': own }]);
    const [call] = await host.callsOf('process_movies');
    assert.deepEqual(call.args.timecodes, { 'm-9': '01:59:59:23' });
  });

  it('sends nothing when a preview fails, and fails with its message', async () => {
    const { page, host } = await openBridge({ answers: { process_movies: { result: null } } });
    await setQueue(page, queue);
    assert.deepEqual(await settle(page, 'process', [['m-1', 'm-2', 'm-3'], BATCH_OPTIONS, {}]),
      { error: 'No source timecode. Choose another source.', isError: true });
    assert.deepEqual(await host.callsOf('process_movies'), []);
  });

  it('hands back the core\'s refusal of a batch', async () => {
    const { page } = await openBridge({ answers: { process_movies: { error: 'A batch is already running' } } });
    await setQueue(page, queue);
    assert.deepEqual(await settle(page, 'process', [['m-1'], BATCH_OPTIONS, {}]), { rejected: 'A batch is already running' });
  });
});

describe('progress', () => {
  const payload = (index, state) => ({
    id: `m-${index}`, index, total: 2, state, progress: state === 'done' ? 1 : 0, error: null, output: null, timecode: null,
  });

  it('passes each payload to the callback until the end function is called', async () => {
    const { page, host } = await openBridge();
    await page.evaluate(() => {
      window.seen = [];
      window.endProgress = desktop.onProgress((p) => window.seen.push(p));
    });
    await page.waitForFunction(() => window.__fakeHost.subscriptions.some((s) => s.event === 'progress' && s.active));
    await host.emit('progress', payload(0, 'processing'));
    await host.emit('progress', payload(0, 'done'));
    await page.evaluate(() => window.endProgress());
    assert.equal(await host.emit('progress', payload(1, 'processing')), 0);
    assert.deepEqual(await page.evaluate(() => window.seen), [payload(0, 'processing'), payload(0, 'done')]);
  });

  it('an end function called before the subscription is in place leaves it in place', async () => {
    const { page, host } = await openBridge({ holdListen: ['progress'] });
    await page.evaluate(() => {
      window.seen = [];
      desktop.onProgress((p) => window.seen.push(p))();
    });
    await host.releaseListen('progress');
    assert.equal(await host.emit('progress', payload(0, 'processing')), 1);
    assert.deepEqual(await page.evaluate(() => window.seen), [payload(0, 'processing')]);
  });
});

describe('standing subscriptions', () => {
  for (const kind of ['native', 'shell']) {
    const prefix = kind === 'shell' ? 'tavrel' : 'native';

    it(`are made at load in order, under the ${kind} host`, async () => {
      const { host } = await openBridge({ global: kind });
      assert.deepEqual(await host.subscriptions(), [
        'close-blocked', `${prefix}://drag-drop`, `${prefix}://drag-enter`, `${prefix}://drag-leave`, `${prefix}://drag-drop`,
        ...(kind === 'shell' ? ['tavrel://page-reloaded'] : []),
      ].map((event) => ({ event, active: true })));
    });

    it(`highlight the drop zone while dragging and import what is dropped, under the ${kind} host`, async () => {
      const { page, host } = await openBridge({ global: kind });
      const dragging = () => page.$eval('#drop-zone', (e) => e.classList.contains('dragging'));
      await host.drag('enter', ['/m/a.mov']);
      assert.equal(await dragging(), true);
      await host.drag('leave');
      assert.equal(await dragging(), false);
      await host.drag('enter', ['/m/a.mov', '/m/clips']);
      await host.drag('drop', ['/m/a.mov', '/m/clips']);
      assert.equal(await dragging(), false);
      // The import handler runs first, while the zone is still highlighted.
      assert.deepEqual(await page.evaluate(() => imported), [{ paths: ['/m/a.mov', '/m/clips'], dragging: true }]);
    });
  }

  it('a refused close shows its message as an error', async () => {
    const { page, host } = await openBridge();
    await host.emit('close-blocked', null);
    assert.deepEqual(await page.evaluate(() => messages), [{ text: 'Cancel processing before closing Tavrel.', isError: true }]);
  });

  it('the shell\'s news for a page loaded again shows as an error', async () => {
    const { page, host } = await openBridge();
    const news = 'The page stopped unexpectedly and was loaded again.';
    await host.emit('tavrel://page-reloaded', news);
    assert.deepEqual(await page.evaluate(() => messages), [{ text: news, isError: true }]);
  });
});

// On a busy machine the renderer may arrive after the host has answered the bridge's listens and
// sent events: they reach the renderer once it has run, in the order they came.
describe('events before the renderer has run', () => {
  // A renderer stub that arrives only once the test lets it.
  function lateRenderer() {
    let release;
    const released = new Promise((resolve) => { release = resolve; });
    const route = (page) => page.route('**/renderer.js', async (request) => {
      await released;
      await request.fulfill({ contentType: 'text/javascript', body: RENDERER_STUB });
    });
    return { route, release };
  }

  it('the shell\'s news, waiting for the page before it starts, shows once the renderer has run', async () => {
    const news = 'The page stopped unexpectedly and was loaded again. The running batch was cancelled.';
    const renderer = lateRenderer();
    const { page, problems } = await openBridge(
      { waitingEvents: { 'tavrel://page-reloaded': news } }, { beforeLoad: renderer.route, waitUntil: 'commit' });
    await page.waitForFunction(() => window.__fakeHost?.delivered.includes('tavrel://page-reloaded'));
    renderer.release();
    await page.waitForFunction(() => typeof messages !== 'undefined' && messages.length > 0);
    assert.deepEqual(await page.evaluate(() => messages), [{ text: news, isError: true }]);
    assert.deepEqual(problems.pageErrors, []);
  });

  it('a refused close and a drop reach the renderer in order once it has run', async () => {
    const renderer = lateRenderer();
    const { page, host, problems } = await openBridge({}, { beforeLoad: renderer.route, waitUntil: 'commit' });
    await page.waitForFunction(() => window.__fakeHost?.subscriptions.filter((s) => s.active).length === 6);
    await host.emit('close-blocked', null);
    await host.drag('enter', ['/m/a.mov']);
    await host.drag('drop', ['/m/a.mov']);
    renderer.release();
    await page.waitForFunction(() => typeof imported !== 'undefined' && imported.length > 0);
    assert.deepEqual(await page.evaluate(() => ({
      messages, imported, dragging: document.getElementById('drop-zone').classList.contains('dragging'),
    })), {
      messages: [{ text: 'Cancel processing before closing Tavrel.', isError: true }],
      imported: [{ paths: ['/m/a.mov'], dragging: true }],
      dragging: false,
    });
    assert.deepEqual(problems.pageErrors, []);
  });
});

describe('without a native host', () => {
  it('builds no desktop and subscribes to nothing, and TC is there', async () => {
    const { page, problems, policyViolations } = await session.open({ host: false });
    const out = await page.evaluate(() => ({
      desktop: typeof desktop,
      tc: typeof TC === 'object' && Object.isFrozen(TC) ? Object.keys(TC) : null,
      label: TC.format(TC.parse('00:01:00;02', '30000/1001'), '30000/1001', true),
    }));
    assert.deepEqual(out, { desktop: 'undefined', tc: ['rate', 'parse', 'format', 'preview'], label: '00:01:00;02' });
    assert.deepEqual(problems.pageErrors, []);
    assert.deepEqual(await policyViolations(), []);
  });
});
