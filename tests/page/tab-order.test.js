'use strict';
// Tab and Shift+Tab go round the page, and round the About dialog while it is open, with a
// visible focus at every stop: past the last stop comes the first, never a stop where nothing
// has the focus.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startSession } = require('./support/session');
const { record, openReady, importByButton, assertNoPageErrors } = require('./renderer-helpers');

let session;
before(async () => { session = await startSession(); });
after(() => session.close());

// The focused element by its id (a row by its class), or null when nothing has the focus.
function focused(page) {
  return page.evaluate(() => {
    const node = document.activeElement;
    if (!node || node === document.body) return null;
    return node.id || node.className || node.textContent.trim();
  });
}

// The stops met from `start` with the key until `start` has the focus again (at most `limit` presses).
async function roundFrom(page, start, key, limit = 60) {
  await page.focus(`#${start}`);
  const stops = [];
  for (let k = 0; k < limit; k += 1) {
    await page.keyboard.press(key);
    const stop = await focused(page);
    if (stop === start) return stops;
    stops.push(stop);
  }
  throw new Error(`${key} never came back to #${start}: ${JSON.stringify(stops)}`);
}

describe('going round with Tab', () => {
  let page;
  let problems;
  before(async () => {
    let host;
    ({ page, host, problems } = await openReady(session));
    await importByButton({ page, host }, [record('a.mov')]);
  });
  after(() => assertNoPageErrors(problems));

  it('leads from "Write timecode" to "?" and back with Shift+Tab', async () => {
    await page.focus('#process');
    await page.keyboard.press('Tab');
    assert.equal(await focused(page), 'help');
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focused(page), 'process');
  });

  it('stops only where something has the focus, the same stops both ways', async () => {
    const forward = await roundFrom(page, 'help', 'Tab');
    assert.ok(!forward.includes(null), JSON.stringify(forward));
    assert.equal(forward.at(-1), 'process');
    const backward = await roundFrom(page, 'help', 'Shift+Tab');
    assert.deepEqual(backward, [...forward].reverse());
  });

  it('stays in the About dialog while it is open', async () => {
    await page.click('#help');
    const forward = await roundFrom(page, 'close-about', 'Tab');
    assert.deepEqual(forward, ['third-party']);
    const backward = await roundFrom(page, 'close-about', 'Shift+Tab');
    assert.deepEqual(backward, ['third-party']);
    await page.keyboard.press('Escape');
    assert.equal(await page.$eval('#about', (dialog) => dialog.open), false);
  });
});
