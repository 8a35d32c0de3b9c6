'use strict';
// The harness itself: the server answers like the shell, the fake host records and answers.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startServer, POLICY } = require('./support/server');
const { startSession } = require('./support/session');

describe('page server', () => {
  let server;
  before(async () => { server = await startServer(); });
  after(() => server.close());

  it('serves page files with the configured policy header', async () => {
    const res = await fetch(server.url + 'timecode.js');
    assert.equal(res.status, 200);
    assert.match(res.headers.get('content-type'), /^text\/javascript/);
    assert.equal(res.headers.get('content-security-policy'), POLICY);
  });

  it('serves nothing outside ui/', async () => {
    for (const p of ['../README.md', '%2e%2e/README.md', '..%2fREADME.md', 'missing.js', 'brand/']) {
      const res = await fetch(server.url + p);
      assert.equal(res.status, 404, p);
    }
  });
});

describe('fake host', () => {
  let session;
  before(async () => { session = await startSession(); });
  after(() => session.close());

  it('answers scripted commands, records calls and delivers events to active handlers', async () => {
    const { page, host } = await session.open({
      path: 'missing.html',
      host: { answers: { pick: [{ result: ['/a.mov'] }, { error: 'busy' }], cancel: { hold: true } } },
    });
    const out = await page.evaluate(async () => {
      const h = window.__TAVREL_SHELL__;
      const seen = [];
      const stop = await h.listen('progress', (e) => seen.push(e.payload));
      const first = await h.invoke('pick', { kind: 'files' });
      const second = await h.invoke('pick', { kind: 'folder' }).catch((e) => `rejected: ${e}`);
      const third = await h.invoke('pick', { kind: 'files' }).catch((e) => `rejected: ${e}`);
      window.__stop = stop;
      window.__seen = seen;
      window.__cancelled = h.invoke('cancel');
      return { first, second, third };
    });
    assert.deepEqual(out, { first: ['/a.mov'], second: 'rejected: busy', third: 'rejected: busy' });
    assert.deepEqual((await host.calls()).map((c) => [c.command, c.args]),
      [['pick', { kind: 'files' }], ['pick', { kind: 'folder' }], ['pick', { kind: 'files' }], ['cancel', undefined]]);
    assert.equal(await host.emit('progress', { id: 'x' }), 1);
    await page.evaluate(() => window.__stop());
    assert.equal(await host.emit('progress', { id: 'y' }), 0);
    assert.deepEqual(await page.evaluate(() => window.__seen), [{ id: 'x' }]);
    await host.resolve('cancel', null);
    assert.equal(await page.evaluate(() => window.__cancelled), null);
  });

  it('stands in for the shell under its global by default, and for the alternative host', async () => {
    const { page, host } = await session.open({ path: 'missing.html' });
    assert.equal(host.dragPrefix, 'tavrel');
    assert.deepEqual(await page.evaluate(() => [typeof window.__TAVREL_SHELL__, typeof window.__TAVREL_NATIVE__,
      Object.isFrozen(window.__TAVREL_SHELL__)]), ['object', 'undefined', true]);
    const native = await session.open({ path: 'missing.html', host: { global: 'native' } });
    assert.equal(native.host.dragPrefix, 'native');
    assert.deepEqual(await native.page.evaluate(() => [typeof window.__TAVREL_SHELL__, typeof window.__TAVREL_NATIVE__]),
      ['undefined', 'object']);
  });
});

describe('browser launcher', () => {
  it('passes one merged list for each feature switch and every other argument as it came', () => {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tavrel-launcher-'));
    const printArgs = path.join(folder, 'print-args');
    fs.writeFileSync(printArgs, '#!/bin/sh\nprintf "%s\\n" "$@"\n', { mode: 0o755 });
    const out = execFileSync(path.join(__dirname, 'support', 'chromium.sh'), [
      '--disable-features=A,B', '--headless', '--enable-features=C', 'a b', '--disable-features=D',
    ], { env: { ...process.env, TAVREL_CHROMIUM: printArgs }, encoding: 'utf8' });
    fs.rmSync(folder, { recursive: true });
    assert.deepEqual(out.trim().split('\n'),
      ['--headless', 'a b', '--enable-features=C', '--disable-features=A,B,D']);
  });

  it('starts a browser that loads no pages of its own beside the tests\' pages', async () => {
    const session = await startSession();
    try {
      await session.open({ path: 'missing.html' });
      const cdp = await session.browser.newBrowserCDPSession();
      const { targetInfos } = await cdp.send('Target.getTargets', { filter: [{}] });
      assert.deepEqual(targetInfos.filter((t) => t.type === 'browser_ui').map((t) => t.url), []);
    } finally {
      await session.close();
    }
  });
});
