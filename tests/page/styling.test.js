'use strict';
// The page as a user sees it, at the window's default size (1280 × 940), at its minimum
// (1000 × 620) and wide: the regions stack and sit side by side without overlapping, nothing
// overflows or scrolls the body, the responsive rules apply, and the switched states look as
// they should. Every scene is saved as a screenshot under build/page-shots/ for a look.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startSession } = require('./support/session');
const { record, openReady, importByButton } = require('./renderer-helpers');

const SHOTS = path.resolve(__dirname, '../../build/page-shots');
const DEFAULT = { width: 1280, height: 940 };
const MINIMUM = { width: 1000, height: 620 };
const WIDE = { width: 1600, height: 1000 };

const LONG_NAME = 'A_VERY_LONG_CAMERA_ORIGINAL_NAME_FROM_THE_SECOND_UNIT_DAY_04_REEL_117_TAKE_0009_FINAL.mov';
const LONG_FOLDER = '/media/editor/Projects/2026 Feature Film/Dailies/Day 04/Second Unit/Exports for the online edit';

const MOVIES = [
  record('A001_C003_1008.mov', { rate: '24000/1001', timecode: '09:42:16:08', duration: 46 }),
  record(LONG_NAME, { path: `/clips/deep/${LONG_NAME}` }),
  record('B002_C001_1008.mp4', { rate: '30000/1001', timecode: '09:42:18;20', duration: 63 }),
  record('NO_TIMECODE.mp4', { timecode: null }),
  record('C003_C007_1008.mov', { rate: '50/1', duration: 3725 }),
];

let session;
before(async () => {
  session = await startSession();
  fs.mkdirSync(SHOTS, { recursive: true });
});
after(() => session.close());

function sizeName({ width, height }) {
  return `${width}x${height}`;
}

async function shoot(page, scene) {
  const size = page.viewportSize();
  await page.screenshot({ path: path.join(SHOTS, `${scene}-${sizeName(size)}.png`) });
}

// Lets transitions finish before measuring or shooting.
function settle(page) {
  return page.evaluate(() => new Promise((r) => setTimeout(() => requestAnimationFrame(() => r()), 250)));
}

// Everything that is wrong with the layout in view, as readable lines.
function layoutProblems(page, { workspaceMayScroll = false } = {}) {
  return page.evaluate((mayScroll) => {
    const found = [];
    const box = (node) => node.getBoundingClientRect();
    const q = (sel) => document.querySelector(sel);
    const near = (a, b) => Math.abs(a - b) <= 1;
    const shown = (node) => node.getClientRects().length > 0 && getComputedStyle(node).visibility !== 'hidden';

    const root = document.scrollingElement;
    if (root.scrollHeight > innerHeight || root.scrollWidth > innerWidth) {
      found.push(`body scrolls: ${root.scrollWidth}×${root.scrollHeight}`);
    }

    // The window's bands stack from top to bottom and fill the viewport.
    const bands = ['.titlebar', '.toolbar', '.layout', '.app-footer'].map((s) => [s, box(q(s))]);
    if (!near(bands[0][1].top, 0)) found.push('title strip is not at the top');
    for (let i = 1; i < bands.length; i++) {
      if (!near(bands[i][1].top, bands[i - 1][1].bottom)) found.push(`${bands[i][0]} does not follow ${bands[i - 1][0]}`);
    }
    if (!near(bands[3][1].bottom, innerHeight)) found.push(`footer ends at ${bands[3][1].bottom}, not ${innerHeight}`);

    // Children of a container follow one another inside it without overlapping.
    function stacked(containerSel, axis) {
      const container = q(containerSel);
      const outer = box(container);
      const [start, end] = axis === 'y' ? ['top', 'bottom'] : ['left', 'right'];
      let last = outer[start] - 1;
      for (const child of container.children) {
        if (!shown(child) || getComputedStyle(child).position === 'absolute') continue;
        const b = box(child);
        const name = `${containerSel} > ${child.id ? '#' + child.id : '.' + [...child.classList].join('.')}`;
        if (b[start] < last - 0.5) found.push(`${name} overlaps the one before it`);
        if (b[end] > outer[end] + 0.5 && !(mayScroll && containerSel === '.workspace')) {
          found.push(`${name} ends ${Math.round(b[end] - outer[end])} px outside ${containerSel}`);
        }
        last = b[end];
      }
    }
    stacked('.workspace', 'y');
    stacked('.settings', 'y');
    stacked('.process-panel', 'y');
    stacked('.toolbar', 'x');
    stacked('.queue-toolbar', 'x');
    stacked('.queue-actions', 'x');
    stacked('.selection-toolbar', 'x');
    stacked('.queue-footnote', 'x');
    stacked('.app-footer', 'x');
    stacked('.batch-summary', 'x');
    stacked('.layout', 'x');

    const workspace = q('.workspace');
    if (!mayScroll && workspace.scrollHeight > workspace.clientHeight) {
      found.push(`the workspace column overflows by ${workspace.scrollHeight - workspace.clientHeight} px`);
    }
    const settings = q('.settings');
    if (settings.scrollHeight > settings.clientHeight + 1) found.push('the settings panel overflows');
    if (box(settings).bottom > box(q('.layout')).bottom) found.push('the settings panel runs into the footer');
    if (box(q('#drop-zone')).height < 260 - 0.5) found.push(`drop zone only ${box(q('#drop-zone')).height} px high`);

    // Row cells sit in their columns: nothing of one reaches into the next.
    for (const row of document.querySelectorAll('.table-head, .movie-row')) {
      const cells = [...row.children].filter((c) => shown(c) && getComputedStyle(c).position !== 'absolute');
      for (let i = 1; i < cells.length; i++) {
        if (box(cells[i]).left < box(cells[i - 1]).right - 0.5) found.push(`row ${row.dataset.id || 'head'}: cell ${i} overlaps`);
      }
      for (const text of row.querySelectorAll('.file-name, .file-meta')) {
        if (box(text).right > box(row.querySelector('.source-tc')).left) found.push(`row ${row.dataset.id}: file text runs into the timecode`);
      }
    }

    // No element spills its content sideways unless it clips it on purpose.
    for (const node of document.querySelectorAll('.app-shell *, dialog[open] *')) {
      if (!(node instanceof HTMLElement) || !shown(node)) continue;
      const style = getComputedStyle(node);
      if (style.display === 'inline' || style.overflowX !== 'visible') continue;
      if (node.scrollWidth > node.clientWidth + 1) {
        found.push(`${node.id ? '#' + node.id : node.className || node.localName} spills ${node.scrollWidth - node.clientWidth} px sideways`);
      }
    }
    return found;
  }, workspaceMayScroll);
}

// Nothing the page did broke its policy or threw.
async function assertClean(opened) {
  assert.deepEqual(await opened.policyViolations(), []);
  assert.deepEqual(opened.problems.pageErrors, []);
}

async function openScene(viewport, host = {}) {
  const opened = await openReady(session, host, { viewport });
  await settle(opened.page);
  return opened;
}

// The queue with five movies: a long name, one without timecode, one selected, one writing;
// a long output folder and an import error in the message line.
async function fillQueue(opened) {
  const { page, host } = opened;
  await importByButton(opened, MOVIES, [{ name: 'notes.txt', message: 'Supported formats: MOV, MP4, M4V.' }]);
  await host.setAnswer('destination', { result: LONG_FOLDER });
  await page.click('#destination');
  await page.waitForFunction((folder) => document.getElementById('destination-label').textContent === folder, LONG_FOLDER);
  await page.click(`#movie-list > .movie-row[data-id="${MOVIES[0].id}"] .file-name`);
  await host.emit('progress', { id: MOVIES[2].id, index: 2, total: 5, state: 'processing', progress: 0.4 });
  await page.waitForFunction(() => document.querySelector('.row-progress:not([hidden])'));
  await settle(page);
}

for (const viewport of [DEFAULT, MINIMUM]) {
  describe(`window ${sizeName(viewport)}`, () => {
    it('lays out the empty queue', async () => {
      const opened = await openScene(viewport);
      const { page } = opened;
      await shoot(page, 'empty');
      assert.deepEqual(await layoutProblems(page), []);
      const empty = await page.$eval('#empty', (n) => [n.scrollHeight, n.clientHeight]);
      assert.ok(empty[0] <= empty[1], `the empty state needs ${empty[0]} px of ${empty[1]}`);
      await assertClean(opened);
      await opened.close();
    });

    it('lays out a queue of movies with a selection, a write under way and an import error', async () => {
      const opened = await openScene(viewport);
      await fillQueue(opened);
      const { page } = opened;
      await shoot(page, 'queue');
      assert.deepEqual(await layoutProblems(page), []);
      const clipped = await page.evaluate(() => ['.movie-row:nth-child(2) .file-name', '#destination-label'].map((s) => {
        const n = document.querySelector(s);
        return [getComputedStyle(n).textOverflow, n.scrollWidth > n.clientWidth];
      }));
      assert.deepEqual(clipped, [['ellipsis', true], ['ellipsis', true]], 'long texts end with an ellipsis');
      // A row out of view is clipped to its padding box, so the bar must lie inside it to show whole.
      const bar = await page.evaluate(() => {
        const progress = document.querySelector('.row-progress:not([hidden])');
        const row = progress.closest('.movie-row');
        const b = progress.getBoundingClientRect();
        const paddingBottom = row.getBoundingClientRect().bottom - parseFloat(getComputedStyle(row).borderBottomWidth);
        return { height: b.height, inside: b.bottom <= paddingBottom + 0.01 };
      });
      assert.deepEqual(bar, { height: 2, inside: true });
      // The sections scroll inside the panel when the window is short; the panel itself never does.
      await page.$eval('.settings-scroll', (n) => { n.scrollTop = n.scrollHeight; });
      await shoot(page, 'queue-settings-scrolled');
      assert.deepEqual(await layoutProblems(page), []);
      await assertClean(opened);
      await opened.close();
    });

    it('lays out the sample clips with their note', async () => {
      const { page, close } = await openScene(viewport);
      await page.click('#sample');
      await settle(page);
      await shoot(page, 'samples');
      assert.deepEqual(await layoutProblems(page), []);
      await close();
    });

    it('covers the drop zone with the overlay while dragging', async () => {
      const { page, close } = await openScene(viewport);
      const hiddenBefore = await page.$eval('.drop-overlay', (n) => getComputedStyle(n).display);
      await page.$eval('#drop-zone', (n) => n.classList.add('dragging'));
      await settle(page);
      await shoot(page, 'dragging');
      const cover = await page.evaluate(() => {
        const zone = document.getElementById('drop-zone');
        const overlay = zone.querySelector('.drop-overlay').getBoundingClientRect();
        const z = zone.getBoundingClientRect();
        const inner = [z.left + zone.clientLeft, z.top + zone.clientTop, zone.clientWidth, zone.clientHeight];
        return [overlay.left, overlay.top, overlay.width, overlay.height].map((v, i) => Math.round(v - inner[i]) + 0); // no -0
      });
      assert.equal(hiddenBefore, 'none');
      assert.deepEqual(cover, [0, 0, 0, 0], 'the overlay covers the whole zone');
      await close();
    });

    it('opens the About dialog inside the window over a blurred backdrop', async () => {
      const opened = await openScene(viewport);
      const { page } = opened;
      const behind = () => page.evaluate(() => {
        const d = document.getElementById('about');
        const shown = [...document.body.children].filter((node) => {
          const b = node.getBoundingClientRect();
          return node !== d && b.width > 0 && b.height > 0;
        });
        // A region behind the dialog that can scroll draws its scroll bar over it (WebKit).
        const scrolling = [...document.body.querySelectorAll('*')].filter((node) => !d.contains(node) &&
          ['auto', 'scroll'].some((value) => [getComputedStyle(node).overflowX, getComputedStyle(node).overflowY].includes(value)));
        return {
          filters: [...new Set(shown.map((node) => getComputedStyle(node).filter))],
          scrolling: scrolling.map((node) => (node.id ? `#${node.id}` : `.${node.classList[0]}`)),
        };
      });
      await page.click('#help');
      await settle(page);
      await shoot(page, 'dialog');
      const dialog = await page.evaluate(() => {
        const d = document.getElementById('about');
        const b = d.getBoundingClientRect();
        const filtered = [];
        for (let node = d; node; node = node.parentElement) {
          if (getComputedStyle(node).filter !== 'none') filtered.push(node.tagName);
        }
        return {
          open: d.open,
          inside: b.left >= 0 && b.top >= 0 && b.right <= innerWidth && b.bottom <= innerHeight,
          width: b.width,
          filtered,
        };
      });
      assert.deepEqual(dialog, { open: true, inside: true, width: 560, filtered: [] }, 'the dialog itself stays sharp');
      assert.deepEqual(await behind(), { filters: ['blur(4px)'], scrolling: [] }, 'behind the open dialog');
      assert.deepEqual(await layoutProblems(page), []);
      // Its close button stays in view, and can be clicked, while the text scrolls.
      const close = await page.evaluate(() => {
        const d = document.getElementById('about');
        d.scrollTop = d.scrollHeight;
        const b = document.getElementById('close-about').getBoundingClientRect();
        const box = d.getBoundingClientRect();
        const hit = document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2);
        return { inView: b.top >= box.top && b.bottom <= box.bottom, hit: !!hit && !!hit.closest('#close-about') };
      });
      await shoot(page, 'dialog-scrolled');
      assert.deepEqual(close, { inView: true, hit: true });
      await page.keyboard.press('Escape');
      await settle(page);
      const closed = await behind();
      assert.deepEqual(closed.filters, ['none'], 'once the dialog is closed');
      assert.ok(closed.scrolling.includes('#queue-content'), `once the dialog is closed: ${closed.scrolling} scroll`);
      await assertClean(opened);
      await opened.close();
    });
  });
}

describe('messages', () => {
  // At the minimum size the box gives up height so that the column never scrolls (its scroll
  // bar would lie over the buttons and the drop zone's edge).
  for (const viewport of [DEFAULT, MINIMUM]) {
    it(`keeps a long message inside its box at ${sizeName(viewport)}, scrolling, with one line per line of text`, async () => {
      const { page, close } = await openScene(viewport);
      await page.click('#sample');
      const lines = Array.from({ length: 8 }, (_, i) => `clip_${i}.mov: The movie has no video track.`);
      await page.evaluate((text) => window.message(text, true), lines.join('\n'));
      await settle(page);
      await shoot(page, 'long-message');
      const box = await page.$eval('#message', (n) => ({
        height: n.getBoundingClientRect().height, scrolls: n.scrollHeight > n.clientHeight,
        lineHeight: parseFloat(getComputedStyle(n).lineHeight),
      }));
      assert.ok(box.height <= 90 && box.height >= 2 * box.lineHeight && box.scrolls, JSON.stringify(box));
      const rendered = await page.$eval('#message', (n) => Math.round(n.scrollHeight));
      assert.ok(rendered >= 8 * box.lineHeight, `eight lines need ${8 * box.lineHeight} px, got ${rendered}`);
      assert.deepEqual(await layoutProblems(page), []);
      await close();
    });
  }
});

describe('keyboard', () => {
  it('scrolls a focused row out from under the sticky table head', async () => {
    const opened = await openScene(MINIMUM);
    const { page } = opened;
    await importByButton(opened, Array.from({ length: 12 }, (_, i) => record(`clip_${i}.mov`)));
    const place = await page.evaluate(() => {
      const list = document.getElementById('queue-content');
      const head = document.querySelector('.table-head');
      const row = document.querySelectorAll('#movie-list > .movie-row')[5];
      // The row's top half lies under the head.
      const top = row.getBoundingClientRect().top - list.getBoundingClientRect().top + list.scrollTop;
      list.scrollTop = top - head.offsetHeight + row.offsetHeight / 2;
      const hidden = head.getBoundingClientRect().bottom - row.getBoundingClientRect().top;
      row.focus();
      return { hidden, row: row.getBoundingClientRect().top, head: head.getBoundingClientRect().bottom };
    });
    assert.ok(place.hidden > 30, `the row starts ${place.hidden} px under the head`);
    assert.ok(place.row >= place.head - 0.5, JSON.stringify(place));
    await opened.close();
  });
});

describe('text selection', () => {
  // A drag with the mouse across the first line of the element's text, from just inside its left
  // edge to its right.
  async function dragAcross(page, selector) {
    const box = await page.$eval(selector, (n) => {
      const r = n.getBoundingClientRect();
      return { left: r.left, right: r.right, y: r.top + Math.min(r.height / 2, 8) };
    });
    await page.mouse.move(box.left + 2, box.y);
    await page.mouse.down();
    await page.mouse.move(box.right - 2, box.y, { steps: 8 });
    await page.mouse.up();
    return page.evaluate(() => String(getSelection()));
  }

  const LABELS = ['.workspace-heading h1', '.queue-label', '.settings-title h2', '.section-label h3', '.table-head',
    '.switch-text strong', '.app-footer'];

  it('selects no interface label under a mouse drag or with Ctrl+A, but names, timecodes, messages and the About text', async () => {
    const opened = await openScene(DEFAULT);
    await fillQueue(opened);
    const { page } = opened;
    const dragged = {};
    for (const selector of LABELS) dragged[selector] = await dragAcross(page, selector);
    assert.deepEqual(dragged, Object.fromEntries(LABELS.map((s) => [s, ''])));
    await page.mouse.click(5, 60);
    await page.keyboard.press('Control+A');
    const all = await page.evaluate(() => String(getSelection()));
    const labels = ['Get your movies in sync', 'Movie queue', 'The setup', 'Timecode source', 'Write timecode'];
    assert.deepEqual(labels.filter((label) => all.includes(label)), []);

    // What a user may copy stays selectable.
    const row = `#movie-list > .movie-row[data-id="${MOVIES[2].id}"]`;
    const cases = [
      [`${row} .file-name`, 'B002_C001_1008.mp4'],
      [`${row} .file-meta`, ''],
      [`${row} .source-tc`, '09:42:18;20'],
      [`${row} .new-tc`, '09:42:18;20'],
      ['#message', 'notes.txt'],
    ];
    const found = {};
    for (const [selector] of cases) found[selector] = await dragAcross(page, selector);
    for (const [selector, text] of cases) {
      assert.ok(found[selector].length > 0 && found[selector].includes(text), `${selector}: ${JSON.stringify(found[selector])}`);
    }
    await page.click('#help');
    await settle(page);
    const about = await dragAcross(page, '#about h2 + p');
    assert.ok(about.length > 10, `the About text: ${JSON.stringify(about)}`);
    await opened.close();
  });
});

describe('responsive rules', () => {
  // [viewport, settings column, gap between the columns, toolbar height, first heading size, timecode columns]
  const CASES = [
    [MINIMUM, 350, 28, 60, '27px', [103, 113]],
    [{ width: 1280, height: 780 }, 350, 28, 60, '27px', [103, 113]],
    [DEFAULT, 350, 28, 76, '31px', [103, 113]],
    [WIDE, 380, 36, 76, '37px', [120, 130]],
  ];
  for (const [viewport, panel, gap, toolbar, heading, columns] of CASES) {
    it(`sizes the regions at ${sizeName(viewport)}`, async () => {
      const { page, close } = await openScene(viewport);
      await page.click('#sample');
      await settle(page);
      const got = await page.evaluate(() => {
        const b = (s) => document.querySelector(s).getBoundingClientRect();
        const head = [...document.querySelector('.table-head').children].map((c) => c.getBoundingClientRect().width);
        return {
          panel: b('.settings').width,
          gap: Math.round(b('.settings').left - b('#drop-zone').right),
          toolbar: b('.toolbar').height,
          heading: getComputedStyle(document.querySelector('h1')).fontSize,
          columns: [Math.round(head[1]), Math.round(head[2])],
          zone: Math.round(b('#drop-zone').width),
          layout: Math.round(b('.layout').width),
        };
      });
      assert.deepEqual({ panel: got.panel, gap: got.gap, toolbar: got.toolbar, heading: got.heading, columns: got.columns },
        { panel, gap, toolbar, heading, columns });
      // The workspace keeps the rest: at 1000 px that is 1000 − 2 × 32 − 28 − 350 = 558 px.
      assert.equal(got.zone, Math.min(viewport.width, 1600) - 64 - gap - panel);
      if (viewport.width >= 1450) assert.ok(got.layout <= 1600);
      await shoot(page, 'responsive');
      await close();
    });
  }
});

describe('states', () => {
  it('never displays an element given the hidden attribute, whatever its class sets', async () => {
    const { page, close } = await openScene(DEFAULT);
    await page.click('#sample');
    await page.$eval('#drop-zone', (n) => n.classList.add('dragging'));
    const shownAnyway = await page.evaluate(() => {
      const nodes = [...document.querySelectorAll('[id], #movie-list *, .drop-overlay')];
      return nodes.filter((node) => {
        node.setAttribute('hidden', '');
        const display = getComputedStyle(node).display;
        node.removeAttribute('hidden');
        return display !== 'none';
      }).map((n) => n.id || n.className.baseVal || n.className || n.localName);
    });
    assert.deepEqual(shownAnyway, []);
    await close();
  });

  it('runs no transition when the user asks for reduced motion', async () => {
    const read = (page) => page.evaluate(() => [
      getComputedStyle(document.getElementById('process')).transitionDuration,
      getComputedStyle(document.querySelector('.switch'), '::after').transitionDuration,
    ]);
    const normal = await openScene(DEFAULT);
    assert.deepEqual((await read(normal.page)).map((d) => d.split(',')[0]), ['0.15s', '0.15s']);
    await normal.page.emulateMedia({ reducedMotion: 'reduce' });
    assert.ok((await read(normal.page)).every((d) => d.split(', ').every((x) => x === '0s')));
    await normal.close();
  });

  it('draws the switch on and off, and the process button disabled at full strength', async () => {
    const { page, close } = await openScene(DEFAULT);
    const look = () => page.evaluate(() => {
      const knob = getComputedStyle(document.querySelector('.switch'), '::after');
      return {
        track: getComputedStyle(document.querySelector('.switch')).backgroundColor,
        knob: knob.backgroundColor,
        moved: new DOMMatrix(knob.transform === 'none' ? undefined : knob.transform).m41,
      };
    });
    assert.deepEqual(await look(), { track: 'rgb(166, 205, 143)', knob: 'rgb(33, 49, 25)', moved: 12 });
    await page.click('.switch-row');
    await settle(page);
    assert.equal(await page.$eval('#copy', (n) => n.checked), false);
    assert.deepEqual(await look(), { track: 'rgb(66, 75, 59)', knob: 'rgb(146, 158, 137)', moved: 0 });
    await shoot(page, 'copy-off');
    const process = await page.$eval('#process', (n) => [n.disabled, getComputedStyle(n).opacity]);
    assert.deepEqual(process, [true, '1']);
    await close();
  });
});
