'use strict';
// The queue list from the keyboard: one Tab stop, the arrows, Home and End moving the focus
// between rows (Shift extending the selection), the focused row kept in view below the sticky
// head, the row's button reached with Right, and where the focus goes after a removal.
const { describe, it, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const { startSession } = require('./support/session');
const { record, openReady, importByButton, readRows, rowSelector, assertNoPageErrors } = require('./renderer-helpers');

let session;
before(async () => { session = await startSession(); });
after(() => session.close());

const names = (count) => Array.from({ length: count }, (_, i) => `${String(i + 1).padStart(2, '0')}.mov`);
const idOf = (n) => `id-${String(n).padStart(2, '0')}.mov`;

// The row number of the focused element's row, or the focused element's id outside the rows.
function focused(page) {
  return page.evaluate(() => {
    const node = document.activeElement;
    const row = node.closest('.movie-row');
    if (!row) return node.id || node.tagName;
    const n = Number(row.dataset.id.slice(3, 5));
    return node === row ? n : `${n} ${node.className}`;
  });
}

async function selectedRows(page) {
  return (await readRows(page)).filter((r) => r.selected).map((r) => Number(r.id.slice(3, 5)));
}

// Steps: a key to press, or [n, 'click'] for a click on row n's name.
async function run(page, steps) {
  for (const step of steps) {
    if (Array.isArray(step)) await page.click(rowSelector(idOf(step[0])) + ' .file-name');
    else await page.keyboard.press(step);
  }
}

describe('moving in the list', () => {
  let page;
  let problems;
  before(async () => {
    let host;
    ({ page, host, problems } = await openReady(session));
    await importByButton({ page, host }, names(4).map((n) => record(n)));
  });
  beforeEach(() => page.evaluate(() => {
    state.selected.clear();
    state.selectionAnchor = null;
    syncSelection();
  }));

  it('is one Tab stop: the row last focused, the first one at first', async () => {
    await page.focus('#drop-zone');
    await page.keyboard.press('Tab');
    assert.equal(await focused(page), 1);
    await page.keyboard.press('Tab');
    assert.equal(await focused(page), 'add-more');
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focused(page), 1);
    await run(page, ['ArrowDown', 'ArrowDown', 'Tab']);
    assert.equal(await focused(page), 'add-more');
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focused(page), 3);
    await run(page, [[2, 'click'], 'Tab', 'Shift+Tab']);
    assert.equal(await focused(page), 2);
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focused(page), 'drop-zone');
  });

  // [name, first focused row, keys, focused row after them, selected rows after them]
  const cases = [
    ['Down moves to the next row', 1, ['ArrowDown'], 2, []],
    ['Down stops at the last row', 3, ['ArrowDown', 'ArrowDown', 'ArrowDown'], 4, []],
    ['Up moves to the previous row and stops at the first', 2, ['ArrowUp', 'ArrowUp'], 1, []],
    ['End and Home jump to the last and the first row', 2, ['End'], 4, []],
    ['Home jumps to the first row', 3, ['Home'], 1, []],
    ['arrows keep the selection', 1, [[2, 'click'], 'ArrowDown', 'ArrowDown'], 4, [2]],
    ['Shift+Down from an unselected row selects it and the next', 2, ['Shift+ArrowDown'], 3, [2, 3]],
    ['Shift+Up shrinks the range again', 1, ['Shift+ArrowDown', 'Shift+ArrowDown', 'Shift+ArrowUp'], 2, [1, 2]],
    ['Shift+End and Shift+Home select to the ends', 2, ['Shift+End'], 4, [2, 3, 4]],
    ['Shift+Home', 3, ['Shift+Home'], 1, [1, 2, 3]],
    ['Shift extends from the clicked anchor, as a shift-click', 1, [[2, 'click'], 'ArrowDown', 'Shift+ArrowDown'], 4, [2, 3, 4]],
    ['Shift+Control adds the range to the selection', 1,
      [[4, 'click'], 'Home', 'Control+Space', 'Shift+Control+ArrowDown'], 2, [1, 2, 4]],
    ['Down and Up from a row’s button move to the next and the previous row', 2,
      ['ArrowRight', 'ArrowDown', 'ArrowRight', 'ArrowUp', 'ArrowUp'], 1, []],
    ['Space toggles the focused row', 1, ['ArrowDown', 'Space', 'ArrowDown', 'Space'], 3, [2, 3]],
    ['Enter toggles the focused row', 1, ['Enter', 'ArrowDown', 'Enter', 'Enter'], 2, [1]],
  ];
  for (const [name, start, keys, expectedFocus, expectedSelection] of cases) {
    it(name, async () => {
      await page.focus(rowSelector(idOf(start)));
      await run(page, keys);
      assert.equal(await focused(page), expectedFocus);
      assert.deepEqual(await selectedRows(page), expectedSelection);
    });
  }

  it('reaches the row’s button with Right and goes back with Left; the check box is no stop', async () => {
    await page.focus(rowSelector(idOf(2)));
    await page.keyboard.press('ArrowRight');
    assert.equal(await focused(page), '2 row-remove');
    await page.keyboard.press('ArrowLeft');
    assert.equal(await focused(page), 2);
    await page.keyboard.press('Tab');
    assert.equal(await focused(page), 'add-more');
    assert.deepEqual(await page.$$eval('#movie-list .clip-select, #movie-list .row-remove',
      (nodes) => [...new Set(nodes.map((n) => n.tabIndex))]), [-1]);
    assertNoPageErrors(problems);
  });
});

describe('a focused row in a long queue', () => {
  // The focused row lies whole between the sticky head and the bottom of the scrolled queue.
  function focusedRowInView(page) {
    return page.evaluate(() => {
      const row = document.activeElement;
      const scroller = document.getElementById('queue-content');
      const head = scroller.querySelector('.table-head').getBoundingClientRect();
      const box = scroller.getBoundingClientRect();
      const rowBox = row.getBoundingClientRect();
      const bottom = box.top + scroller.clientTop + scroller.clientHeight;
      return { row: Number(row.dataset.id.slice(3, 5)), hidden: Math.max(0, head.bottom - rowBox.top, rowBox.bottom - bottom) };
    });
  }

  // The queue's scroll position no longer changes (a smooth scroll has ended).
  function settled(page) {
    return page.waitForFunction(() => new Promise((done) => {
      const scroller = document.getElementById('queue-content');
      const top = scroller.scrollTop;
      requestAnimationFrame(() => requestAnimationFrame(() => done(scroller.scrollTop === top)));
    }), null, { polling: 50 });
  }

  for (const viewport of [{ width: 1000, height: 620 }, { width: 1280, height: 940 }]) {
    it(`stays fully visible below the head at ${viewport.width}×${viewport.height}`, async () => {
      const { page, host, problems, close } = await openReady(session, {}, { viewport });
      await importByButton({ page, host }, names(40).map((n) => record(n)));
      await page.focus('#drop-zone');
      await page.keyboard.press('Tab');
      const seen = [];
      const press = async (key, times = 1) => {
        for (let i = 0; i < times; i += 1) {
          await page.keyboard.press(key);
          seen.push(await focusedRowInView(page));
        }
      };
      await press('ArrowDown', 12);
      await press('End');
      await press('ArrowUp', 12);
      await press('Home');
      await press('ArrowDown', 3);
      // Out of the list (the queue scrolls to its last button) and back: the row shows again.
      await page.keyboard.press('Tab');
      await settled(page);
      await press('Shift+Tab');
      const expectedRows = [...Array.from({ length: 12 }, (_, i) => i + 2), 40,
        ...Array.from({ length: 12 }, (_, i) => 39 - i), 1, 2, 3, 4, 4];
      assert.deepEqual(seen.map((s) => s.row), expectedRows);
      assert.deepEqual(seen.filter((s) => s.hidden > 0.5), []);
      assertNoPageErrors(problems);
      await close();
    });
  }
});

describe('removing a row from the keyboard', () => {
  // [name, rows, row removed, how, focus after: a row number or an element id, rows left]
  const cases = [
    ['moves the focus to the next row', 3, 2, 'keys', 3, [1, 3]],
    ['moves the focus to the previous row after the last', 3, 3, 'keys', 2, [1, 2]],
    ['leaves the focus in the drop zone when the queue empties', 1, 1, 'keys', 'drop-zone', []],
    ['by a click on the focused row’s button, to the next row too', 3, 1, 'click', 2, [2, 3]],
  ];
  for (const [name, count, removed, how, expectedFocus, left] of cases) {
    it(name, async () => {
      const { page, host, problems, close } = await openReady(session);
      await importByButton({ page, host }, names(count).map((n) => record(n)));
      const button = rowSelector(idOf(removed)) + ' .row-remove';
      if (how === 'keys') {
        await page.focus(rowSelector(idOf(removed)));
        await run(page, ['ArrowRight', 'Enter']);
      } else {
        await page.click(button);
      }
      assert.deepEqual((await readRows(page)).map((r) => Number(r.id.slice(3, 5))), left);
      assert.equal(await focused(page), expectedFocus);
      if (typeof expectedFocus === 'number') {
        // The list's Tab stop moved with the focus.
        await page.keyboard.press('Tab');
        await page.keyboard.press('Shift+Tab');
        assert.equal(await focused(page), expectedFocus);
      }
      assertNoPageErrors(problems);
      await close();
    });
  }
});
