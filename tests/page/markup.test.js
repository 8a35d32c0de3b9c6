'use strict';
// The document as it stands before any script runs (JavaScript off): head, regions in order,
// every id with its element, classes, initial state and fixed text, the icon sprite, and the
// page's own content-security policy element, which alone must admit the page and refuse the rest.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startSession } = require('./support/session');
const { UI_ROOT } = require('./support/server');

const MINUS = '\u2212';
const POLICY_ELEMENT = "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; " +
  'connect-src ipc: ipc://localhost';

// Every id of the page: element, classes, and what it holds before any script runs.
// `text` is the whitespace-normalised text; `symbol` the sprite symbol it shows.
const IDS = {
  'help': { tag: 'button', classes: ['icon-button'], text: '?', attrs: { 'aria-label': 'About Tavrel' } },
  'count': { classes: ['count'], text: '0' },
  'clear': { tag: 'button', classes: ['text-button'], text: 'Clear all' },
  'add-folder': { tag: 'button', classes: ['secondary', 'small'], text: 'Folder', symbol: 'folder' },
  'add-files': { tag: 'button', classes: ['secondary', 'small'], text: 'Add movies', symbol: 'plus' },
  'selection-count': { text: 'Timecode edits apply to all movies' },
  'select-all': { tag: 'button', text: 'Select all' },
  'deselect': { tag: 'button', text: 'Deselect' },
  'drop-zone': {
    classes: ['queue-container'], notClasses: ['dragging'],
    attrs: { tabindex: '0', role: 'region', 'aria-label': 'Drop MOV or MP4 movies here' },
  },
  'empty': { classes: ['empty-state'] },
  'browse': { tag: 'button', classes: ['primary', 'browse'], text: 'Choose movies', symbol: 'plus' },
  'sample': { tag: 'button', classes: ['sample-button'], text: 'Explore with sample clips \u2197' },
  'queue-content': {},
  'movie-list': { text: '', attrs: { role: 'listbox', 'aria-label': 'Movies', 'aria-multiselectable': 'true' } },
  'add-more': { tag: 'button', classes: ['add-more'], text: 'Drop more movies here, or browse', symbol: 'plus' },
  'recursive': { tag: 'input', type: 'checkbox', checked: true },
  'queue-size': { text: 'Ready when you are.' },
  'message': { classes: ['message'], notClasses: ['error'], text: '', attrs: { role: 'status', 'aria-live': 'polite' } },
  'reset': { tag: 'button', text: 'Reset' },
  'selection-hint': { tag: 'p', classes: ['selection-hint'], text: '' },
  'source': { tag: 'select', value: 'embedded' },
  'source-hint': { classes: ['hint'], text: 'Use the timecode already in each movie.' },
  'custom-field': {},
  'start': {
    tag: 'input', type: 'text', classes: ['time-input'], value: '01:00:00:00',
    attrs: { maxlength: '11', spellcheck: 'false', 'aria-describedby': 'start-help' },
  },
  'start-help': { text: 'HH : MM : SS : FF \u00b7 same start for every clip' },
  'timezone-field': {},
  'timezone': { tag: 'select', value: 'local' },
  'mode': { tag: 'select', classes: ['compact-select'], value: 'auto' },
  'add-offset': {
    tag: 'button', classes: ['selected'], text: '+', attrs: { 'aria-label': 'Add offset', 'aria-pressed': 'true' },
  },
  'subtract-offset': {
    tag: 'button', notClasses: ['selected'], text: MINUS,
    attrs: { 'aria-label': 'Subtract offset', 'aria-pressed': 'false' },
  },
  'offset': {
    tag: 'input', type: 'text', classes: ['time-input'], value: '00:00:00:00',
    attrs: { maxlength: '11', spellcheck: 'false', 'aria-label': 'Timecode offset' },
  },
  'zero-offset': { tag: 'button', text: 'Zero offset' },
  'copy': { tag: 'input', type: 'checkbox', checked: true, attrs: { role: 'switch' } },
  'copy-hint': { text: 'Originals stay untouched' },
  'copy-fields': {},
  'destination': { tag: 'button', classes: ['destination'], text: 'Next to source / Tavrel Output\u2197', symbol: 'folder' },
  'destination-label': { text: 'Next to source / Tavrel Output' },
  'retain': { tag: 'input', type: 'checkbox', classes: ['checkbox', 'setting-check'], checked: true, onLabel: true },
  'rename': { tag: 'input', type: 'checkbox', classes: ['checkbox', 'setting-check'], checked: false, onLabel: true },
  'rename-fields': {},
  'prefix': { tag: 'input', type: 'text', value: 'TC_', attrs: { maxlength: '100', placeholder: 'TC_' } },
  'number': { tag: 'input', type: 'checkbox', checked: false },
  'filename-hint': { classes: ['hint'], text: 'Copies get \u201c_TC\u201d added to their filename.' },
  'batch-label': { text: 'No movies added' },
  'batch-status': { text: 'WAITING' },
  'batch-progress': { tag: 'progress', value: 0, attrs: { max: '1' } },
  'process': { tag: 'button', classes: ['primary', 'process-button'], text: 'Write timecode', symbol: 'arrow' },
  'process-label': { text: 'Write timecode' },
  'cancel': { tag: 'button', classes: ['text-button', 'cancel'], text: 'Cancel processing' },
  'process-note': { classes: ['process-note'], text: 'Preview first. Process when you\u2019re ready.', symbol: 'check' },
  'app-status': { text: 'Ready to tavrel' },
  'about': { tag: 'dialog' },
  'close-about': { tag: 'button', classes: ['icon-button'], attrs: { 'aria-label': 'Close help' }, symbol: 'close' },
  'third-party': { tag: 'button', text: 'Third-party licenses & source' },
};

const SYMBOLS = ['plus', 'folder', 'arrow', 'film', 'upload', 'check', 'close', 'shield', 'sliders'];
const HIDDEN_AT_START = ['queue-content', 'custom-field', 'timezone-field', 'rename-fields', 'batch-progress',
  'cancel', 'message'];
const DISABLED_AT_START = ['clear', 'process'];

const OPTIONS = {
  source: [['embedded', 'Source timecode'], ['creation', 'Creation time'],
    ['modification', `Modification time ${MINUS} duration`], ['custom', 'Custom start time']],
  timezone: [['local', 'Local time'], ['utc', 'UTC']],
  mode: [['auto', 'Match source'], ['non-drop', 'Non-drop frame'], ['drop', 'Drop frame']],
};

const FIELD_LABELS = {
  source: 'Start with', start: 'Starting timecode', timezone: 'Read timestamps as', mode: 'Counting',
  prefix: 'Filename prefix', recursive: 'Include subfolders', retain: 'Retain subfolder structure',
  rename: 'Rename clips', number: 'Add sequence number \u00b7 001, 002\u2026',
};

// Regions and elements in document order, each with the region that must hold it.
const DOCUMENT_ORDER = [
  ['svg.sprite', 'body'],
  ['header.titlebar[data-tavrel-drag-region]', 'body'],
  ['.titlebar .window-name', '.titlebar'], ['.titlebar .title-note', '.titlebar'],
  ['.app-shell', 'body'],
  ['header.toolbar', '.app-shell'], ['.brand', '.toolbar'], ['img.brand-mark', '.brand'], ['.version', '.brand'],
  ['.toolbar-right', '.toolbar'], ['.local-badge', '.toolbar-right'], ['#help', '.toolbar-right'],
  ['.layout', '.app-shell'],
  ['section.workspace[aria-label="Movie queue"]', '.layout'],
  ['.workspace-heading', '.workspace'], ['.workspace-heading .eyebrow', '.workspace-heading'],
  ['.workspace-heading h1', '.workspace-heading'], ['.workspace-heading .subtitle', '.workspace-heading'],
  ['.queue-toolbar', '.workspace'], ['.queue-label', '.queue-toolbar'], ['#count', '.queue-label'],
  ['.queue-actions', '.queue-toolbar'], ['#clear', '.queue-actions'], ['#add-folder', '.queue-actions'],
  ['#add-files', '.queue-actions'],
  ['.selection-toolbar', '.workspace'], ['#selection-count', '.selection-toolbar'],
  ['#select-all', '.selection-toolbar'], ['#deselect', '.selection-toolbar'],
  ['#drop-zone', '.workspace'],
  ['#empty', '#drop-zone'], ['.drop-illustration', '#empty'], ['.ghost-card.back', '.drop-illustration'],
  ['.ghost-card.front', '.drop-illustration'], ['.drop-plus', '.drop-illustration'], ['#empty h2', '#empty'],
  ['#empty > p:not(.format-note)', '#empty'], ['#browse', '#empty'], ['.format-note', '#empty'], ['#sample', '#empty'],
  ['#queue-content', '#drop-zone'], ['.table-head', '#queue-content'], ['#movie-list', '#queue-content'],
  ['#add-more', '#queue-content'],
  ['.drop-overlay', '#drop-zone'],
  ['.queue-footnote', '.workspace'], ['.queue-footnote label.checkbox', '.queue-footnote'],
  ['#recursive', '.queue-footnote'], ['#queue-size', '.queue-footnote'],
  ['#message', '.workspace'],
  ['.workflow-note', '.workspace'], ['.workflow-note strong', '.workflow-note'], ['.workflow-note p', '.workflow-note'],
  ['.note-tag', '.workflow-note'],
  ['aside.settings[aria-label="Timecode settings"]', '.layout'],
  ['.settings-title', '.settings'], ['.settings-title h2', '.settings-title'], ['#reset', '.settings-title'],
  ['#selection-hint', '.settings'],
  ['.settings-scroll', '.settings'],
  ['#source', '.settings-scroll'], ['#source-hint', '.settings-scroll'], ['#custom-field', '.settings-scroll'],
  ['#start', '#custom-field'], ['#start-help', '#custom-field'],
  ['#timezone-field', '.settings-scroll'], ['#timezone', '#timezone-field'],
  ['.field-row', '.settings-scroll'], ['#mode', '.field-row'],
  ['.offset-row', '.settings-scroll'], ['.direction[aria-label="Offset direction"]', '.offset-row'],
  ['#add-offset', '.direction'], ['#subtract-offset', '.direction'], ['#offset', '.offset-row'],
  ['.quick-offsets', '.settings-scroll'], ['[data-frames="-1"]', '.quick-offsets'],
  ['[data-frames="1"]', '.quick-offsets'], ['#zero-offset', '.quick-offsets'],
  ['.settings-section.output-section', '.settings-scroll'],
  ['.switch-row', '.output-section'], ['.switch-row strong', '.switch-row'], ['#copy-hint', '.switch-row'],
  ['#copy', '.switch-row'], ['.switch', '.switch-row'],
  ['#copy-fields', '.output-section'], ['#destination', '#copy-fields'], ['#destination-label', '#destination'],
  ['#retain', '#copy-fields'], ['#rename', '#copy-fields'], ['#rename-fields', '#copy-fields'],
  ['#prefix', '#rename-fields'], ['#number', '#rename-fields'], ['#filename-hint', '#copy-fields'],
  ['.process-panel', '.settings'], ['.batch-summary', '.process-panel'], ['#batch-label', '.batch-summary'],
  ['#batch-status', '.batch-summary'], ['#batch-progress', '.process-panel'], ['#process', '.process-panel'],
  ['#process-label', '#process'], ['#cancel', '.process-panel'], ['#process-note', '.process-panel'],
  ['footer.app-footer', '.app-shell'], ['.status-dot', '.app-footer'], ['#app-status', '.app-footer'],
  ['.footer-version', '.app-footer'],
  ['dialog#about', 'body'], ['#close-about', '#about'], ['#about .eyebrow', '#about'], ['#about h2', '#about'],
  ['#third-party', '#about p.hint'],
];

// Fixed texts outside the id table (whitespace-normalised).
const TEXTS = [
  ['.window-name', 'Tavrel'],
  ['.title-note', 'THE TIMECODE UTILITY'],
  ['.brand', 'Tavrel / 01'],
  ['.local-badge', 'Movies stay local.'],
  ['.workspace-heading .eyebrow', 'A LITTLE TIMECODE. A LOT LESS FRICTION.'],
  ['.workspace-heading h1', 'Get your movies in sync.'],
  ['.workspace-heading h1 > span', '.'],
  ['.subtitle', 'Drop them in. Set the time. Keep things moving.'],
  ['.queue-label', 'Movie queue 0'],
  ['.ghost-card.front', 'MOV'],
  ['.drop-plus', '+'],
  ['#empty h2', 'A fresh start for your footage.'],
  ['#empty p', 'Drop movies or a folder hereand we\u2019ll take it from there.'],
  ['.format-note', 'MOV \u00b7 MP4 \u00b7 M4V'],
  ['#sample > span', '\u2197'],
  ['.drop-overlay', 'Drop to add to your queue'],
  ['.workflow-note strong', 'Your picture stays picture-perfect.'],
  ['.workflow-note p', 'Timecode metadata only. Video and audio are copied without re-encoding.'],
  ['.note-tag', 'LOSSLESS'],
  ['.settings-title h2', 'The setup'],
  ['#timezone-field .hint', 'Creation uses media metadata, then file creation date.'],
  ['.offset-row + .hint', 'Hours : minutes : seconds : frames'],
  ['[data-frames="-1"]', `${MINUS}1 frame`],
  ['[data-frames="1"]', '+1 frame'],
  ['.optional', 'OPTIONAL'],
  ['.switch-row strong', 'Save a new copy'],
  ['.app-footer', 'Ready to tavrel MADE FOR THE CUT. Tavrel v0.5.0'],
  ['.footer-version', 'v0.5.0'],
  ['#about .eyebrow', 'TAVREL / QUICK GUIDE'],
  ['#about h2', 'Tavrel.'],
];

const SECTIONS = [['01', 'Timecode source'], ['02', 'Dial in an offset'], ['03', 'Make it yours']];

// The About dialog's paragraphs; the ones whose wording is free are checked for their fixed parts.
const ABOUT = [
  { is: 'Select a row, use its checkbox, or Shift-click a range. Timecode settings apply to selected movies; ' +
    'deselect to edit all. Output settings apply to the batch.' },
  { is: 'Tavrel sets, shifts, and embeds timecode in your movie files.' },
  { is: 'Add MOV, MP4 or M4V movies. Choose embedded timecode, a timestamp, or a custom start, then adjust the ' +
    'offset. Each row previews the result at that movie\u2019s own frame rate.' },
  { is: 'Counting: Match source preserves embedded drop-frame notation; timestamp and custom sources default to ' +
    'non-drop. Drop frame is available at 29.97 and 59.94 fps. Offsets are elapsed frame counts; timecode wraps ' +
    'at 24 hours.', bold: 'Counting:' },
  { is: 'Output: Your settings are remembered between launches, including the copy/replace choice and output ' +
    'folder. Reset restores the original defaults, including saving a new copy. Existing output files are never ' +
    'overwritten. Turning copies off replaces each source after verification and keeps an original backup beside ' +
    'it. Re-import a replaced source before processing it again.', bold: 'Output:' },
  { endsWith: ' Existing media bytes, audio, cover art, chapters and camera metadata\u2014including DJI djmd/dbgi ' +
    'tracks\u2014are retained. Originals remain available as source files or backups. This first version supports ' +
    'self-contained, nonfragmented MOV/MP4/M4V files with one constant-frame-rate video and a simple untrimmed ' +
    'timeline. Unsupported layouts are rejected. Test a copy in your editing app before using a batch in ' +
    'production.', contains: 'without re-encoding.' },
  { contains: ' No movies leave this computer. ', endsWith: 'Third-party licenses & source', hint: true },
];

let session;
let page;

before(async () => {
  session = await startSession();
  ({ page } = await session.open({ javaScriptEnabled: false, host: false }));
});
after(() => session.close());

// Collects, in one pass inside the page, what the tests compare.
function readIds() {
  return page.evaluate((symbolsOf) => {
    const norm = (s) => s.replace(/\s+/g, ' ').trim();
    const out = {};
    for (const node of document.querySelectorAll('[id]')) {
      const attrs = {};
      for (const a of node.attributes) attrs[a.name] = a.value;
      const use = node.querySelector(':scope > svg > use');
      out[node.id] = {
        tag: node.localName,
        classes: [...node.classList],
        onLabelClasses: node.closest('label') ? [...node.closest('label').classList] : [],
        text: norm(node.textContent),
        attrs,
        type: node.type,
        value: 'value' in node ? node.value : undefined,
        checked: node.checked,
        disabled: node.disabled === true,
        hidden: node.hasAttribute('hidden'),
        open: node.open,
        symbol: symbolsOf && use ? use.getAttribute('href') : null,
      };
    }
    return out;
  }, true);
}

// The desktop build embeds ui/ as it is, so it holds the page's files and nothing else.
const PAGE_FILES = ['brand/app-icon.png', 'brand/tavrel-mark.png', 'index.html', 'native-bridge.js', 'renderer.js',
  'styles.css', 'timecode.js'];

describe('page folder', () => {
  it('holds exactly the page\'s files', () => {
    const files = fs.readdirSync(UI_ROOT, { recursive: true })
      .filter((f) => fs.statSync(path.join(UI_ROOT, f)).isFile())
      .map((f) => f.split(path.sep).join('/'))
      .sort();
    assert.deepEqual(files, PAGE_FILES);
  });
});

describe('head', () => {
  it('holds, in order, charset, viewport, the policy element, title, stylesheet and the three deferred scripts', async () => {
    const head = await page.evaluate(() => [...document.head.children].map((n) => ({
      tag: n.localName,
      attrs: Object.fromEntries([...n.attributes].map((a) => [a.name, a.value])),
      text: n.textContent,
    })));
    assert.deepEqual(head, [
      { tag: 'meta', attrs: { charset: 'UTF-8' }, text: '' },
      { tag: 'meta', attrs: { name: 'viewport', content: 'width=device-width, initial-scale=1' }, text: '' },
      { tag: 'meta', attrs: { 'http-equiv': 'Content-Security-Policy', content: POLICY_ELEMENT }, text: '' },
      { tag: 'title', attrs: {}, text: 'Tavrel' },
      { tag: 'link', attrs: { rel: 'stylesheet', href: 'styles.css' }, text: '' },
      { tag: 'script', attrs: { src: 'native-bridge.js', defer: '' }, text: '' },
      { tag: 'script', attrs: { src: 'timecode.js', defer: '' }, text: '' },
      { tag: 'script', attrs: { src: 'renderer.js', defer: '' }, text: '' },
    ]);
    assert.deepEqual(await page.evaluate(() => [document.documentElement.lang, document.characterSet,
      document.compatMode]), ['en', 'UTF-8', 'CSS1Compat']);
  });

  it('has no inline script, style or event handler anywhere', async () => {
    const inline = await page.evaluate(() => ({
      scripts: [...document.scripts].filter((s) => !s.src).length,
      styles: document.querySelectorAll('style').length,
      styled: [...document.querySelectorAll('[style]')].map((n) => n.outerHTML.slice(0, 60)),
      handlers: [...document.querySelectorAll('*')].flatMap((n) =>
        [...n.attributes].filter((a) => a.name.startsWith('on')).map((a) => `${n.localName} ${a.name}`)),
      javascriptUrls: [...document.querySelectorAll('[href^="javascript:"], [src^="javascript:"]')].length,
    }));
    assert.deepEqual(inline, { scripts: 0, styles: 0, styled: [], handlers: [], javascriptUrls: 0 });
  });
});

describe('body', () => {
  it('places every region and element in document order inside its region', async () => {
    const problems = await page.evaluate((order) => {
      const all = [...document.querySelectorAll('*')];
      const found = [];
      let last = -1;
      for (const [selector, container] of order) {
        const matches = document.querySelectorAll(selector);
        if (matches.length !== 1) { found.push(`${selector}: ${matches.length} matches`); continue; }
        const node = matches[0];
        if (!node.parentElement.closest(container)) found.push(`${selector} outside ${container}`);
        const at = all.indexOf(node);
        if (at <= last) found.push(`${selector} out of order`);
        last = Math.max(last, at);
      }
      return found;
    }, DOCUMENT_ORDER);
    assert.deepEqual(problems, []);
  });

  it('has exactly the ids of the page and of the sprite symbols', async () => {
    const ids = Object.keys(await readIds()).sort();
    assert.deepEqual(ids, [...Object.keys(IDS), ...SYMBOLS.map((s) => `i-${s}`)].sort());
  });

  it('gives every id its element, classes, attributes, text and symbol', async () => {
    const seen = await readIds();
    for (const [id, want] of Object.entries(IDS)) {
      const got = seen[id];
      if (want.tag) assert.equal(got.tag, want.tag, `${id} element`);
      if (want.type) assert.equal(got.type, want.type, `${id} type`);
      const classes = want.onLabel ? got.onLabelClasses : got.classes;
      for (const c of want.classes || []) assert.ok(classes.includes(c), `${id} has class ${c}`);
      for (const c of want.notClasses || []) assert.ok(!got.classes.includes(c), `${id} lacks class ${c}`);
      for (const [name, value] of Object.entries(want.attrs || {})) {
        assert.equal(got.attrs[name], value, `${id} [${name}]`);
      }
      if ('text' in want) assert.equal(got.text, want.text, `${id} text`);
      if ('value' in want) assert.equal(String(got.value), String(want.value), `${id} value`);
      if ('checked' in want) assert.equal(got.checked, want.checked, `${id} checked`);
      assert.equal(got.symbol, want.symbol ? `#i-${want.symbol}` : null, `${id} symbol`);
    }
  });

  it('starts with the empty state shown, the listed parts hidden, two buttons disabled and the dialog closed', async () => {
    const seen = await readIds();
    const ids = Object.keys(IDS);
    assert.deepEqual(ids.filter((id) => seen[id].hidden).sort(), [...HIDDEN_AT_START].sort());
    assert.deepEqual(ids.filter((id) => seen[id].disabled), DISABLED_AT_START);
    assert.equal(seen.about.open, false);
    const shown = await page.evaluate(() => ['empty', 'copy-fields', 'drop-zone'].map((id) =>
      getComputedStyle(document.getElementById(id)).display));
    assert.ok(shown.every((d) => d !== 'none'), shown.join());
  });

  it('offers the options of every select in order, the first of them chosen', async () => {
    const options = await page.evaluate((ids) => Object.fromEntries(ids.map((id) => [id,
      [...document.getElementById(id).options].map((o) => [o.value, o.textContent])])), Object.keys(OPTIONS));
    assert.deepEqual(options, OPTIONS);
  });

  it('labels the fields with their texts', async () => {
    const labels = await page.evaluate((ids) => Object.fromEntries(ids.map((id) => [id,
      [...document.getElementById(id).labels].map((l) => l.textContent.replace(/\s+/g, ' ').trim()).join('|')])),
    Object.keys(FIELD_LABELS));
    assert.deepEqual(labels, FIELD_LABELS);
  });

  it('shows the fixed texts, with typographic quotes, the minus sign and the ellipsis', async () => {
    const got = await page.evaluate((selectors) => selectors.map((s) => {
      const node = document.querySelector(s);
      return node ? node.textContent.replace(/\s+/g, ' ').trim() : `(no ${s})`;
    }), TEXTS.map(([s]) => s));
    assert.deepEqual(got, TEXTS.map(([, text]) => text));
    assert.equal(await page.$eval('.version', (n) => n.textContent), ' / 01');
    assert.equal(await page.$eval('#empty p', (n) => n.querySelectorAll('br').length), 1);
    assert.deepEqual(await page.$$eval('[data-frames]', (ns) => ns.map((n) => n.dataset.frames)), ['-1', '1']);
    assert.deepEqual(await page.$$eval('.table-head > *', (ns) => ns.map((n) => n.textContent)),
      ['FILE / DETAILS', 'SOURCE TC', 'NEW TIMECODE', '']);
    assert.deepEqual(await page.$$eval('.settings-section .section-label', (ns) => ns.map((n) =>
      [n.querySelector('.step').textContent, n.querySelector('h3').textContent])), SECTIONS);
    assert.equal(await page.$eval('.workspace-heading h1', (n) => n.localName), 'h1');
  });

  it('shows the brand mark at 38 × 38 with an empty alternative, from its 128 × 128 picture', async () => {
    await page.waitForFunction(() => document.querySelector('.brand-mark').complete);
    const mark = await page.$eval('.brand-mark', (img) => ({
      src: img.getAttribute('src'), alt: img.getAttribute('alt'), hidden: img.getAttribute('aria-hidden'),
      shown: [img.width, img.height], natural: [img.naturalWidth, img.naturalHeight],
    }));
    assert.deepEqual(mark, { src: 'brand/tavrel-mark.png', alt: '', hidden: 'true', shown: [38, 38], natural: [128, 128] });
  });

  it('writes the About dialog in its order: close button, eyebrow, heading, seven paragraphs', async () => {
    const about = await page.$eval('#about', (d) => ({
      first: d.firstElementChild.id,
      paragraphs: [...d.querySelectorAll(':scope > p:not(.eyebrow)')].map((p) => ({
        text: p.textContent.replace(/\s+/g, ' ').trim(),
        bold: p.querySelector('strong') ? p.querySelector('strong').textContent : null,
        hint: p.classList.contains('hint'),
      })),
    }));
    assert.equal(about.first, 'close-about');
    assert.equal(about.paragraphs.length, ABOUT.length);
    ABOUT.forEach((want, i) => {
      const got = about.paragraphs[i];
      if (want.is) assert.equal(got.text, want.is, `paragraph ${i + 1}`);
      if (want.contains) assert.ok(got.text.includes(want.contains), `paragraph ${i + 1}: ${got.text}`);
      if (want.endsWith) assert.ok(got.text.endsWith(want.endsWith.trim()), `paragraph ${i + 1}: ${got.text}`);
      assert.equal(got.bold, want.bold || null, `paragraph ${i + 1} bold`);
      assert.equal(got.hint, want.hint === true, `paragraph ${i + 1} hint`);
    });
  });
});

describe('icon sprite', () => {
  it('holds every symbol, 24 units square, in a picture hidden from assistive technology and drawn with no size', async () => {
    const sprite = await page.$eval('svg.sprite', (svg) => ({
      hidden: svg.getAttribute('aria-hidden'),
      box: [svg.getBoundingClientRect().width, svg.getBoundingClientRect().height],
      symbols: [...svg.querySelectorAll('symbol')].map((s) => [s.id, s.getAttribute('viewBox')]),
      painted: [...svg.querySelectorAll('symbol *')].filter((n) => n.hasAttribute('fill') || n.hasAttribute('style')).length,
    }));
    assert.deepEqual(sprite, {
      hidden: 'true', box: [0, 0],
      symbols: SYMBOLS.map((s) => [`i-${s}`, '0 0 24 24']),
      painted: 0,
    });
  });

  it('shows symbols only by reference to the sprite, each one that exists', async () => {
    const refs = await page.$$eval('svg:not(.sprite) use', (uses) => uses.map((u) => u.getAttribute('href')));
    assert.ok(refs.length > 0);
    for (const ref of refs) assert.ok(SYMBOLS.map((s) => `#i-${s}`).includes(ref), ref);
    const places = await page.evaluate(() => ({
      film: document.querySelector('.ghost-card.front use').getAttribute('href'),
      upload: document.querySelector('.drop-overlay use').getAttribute('href'),
      shield: document.querySelector('.workflow-note use').getAttribute('href'),
      sliders: document.querySelector('.settings-title use').getAttribute('href'),
    }));
    assert.deepEqual(places, { film: '#i-film', upload: '#i-upload', shield: '#i-shield', sliders: '#i-sliders' });
  });
});

describe('the page\'s own policy element', () => {
  // The shell's header is stripped, so only the document's own policy governs the page.
  let own;
  before(async () => {
    own = await session.open({
      host: {},
      beforeLoad: (p) => p.route('**/index.html', async (route) => {
        const response = await route.fetch();
        const headers = { ...response.headers() };
        delete headers['content-security-policy'];
        await route.fulfill({ response, headers });
      }),
    });
    await own.page.waitForLoadState('load');
  });

  it('admits the page\'s own files and the data: pictures of the stylesheet', async () => {
    const { page: p } = own;
    assert.equal(await p.evaluate(() => document.querySelector('meta[http-equiv]') !== null), true);
    // Checked boxes and select arrows draw data: pictures; the dialog is shown too.
    await p.evaluate(() => {
      document.getElementById('rename-fields').hidden = false;
      document.getElementById('about').showModal();
    });
    await p.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    const image = await p.evaluate(() => getComputedStyle(document.getElementById('source')).backgroundImage);
    assert.match(image, /^url\("data:image\/svg\+xml/);
    assert.deepEqual(await own.policyViolations(), []);
    assert.deepEqual(own.problems.pageErrors, []);
  });

  it('refuses inline script, inline style and any connection outside the shell\'s channel', async () => {
    const { page: p } = own;
    const outcome = await p.evaluate(async () => {
      const script = document.createElement('script');
      script.textContent = 'window.__inlineRan = true;';
      document.body.appendChild(script);
      const style = document.createElement('style');
      style.textContent = 'body { color: red; }';
      document.head.appendChild(style);
      const fetched = await fetch(location.origin + '/styles.css').then(() => 'fetched', () => 'refused');
      await new Promise((r) => setTimeout(r, 50));
      return { ran: window.__inlineRan === true, styled: getComputedStyle(document.body).color === 'rgb(255, 0, 0)', fetched };
    });
    assert.deepEqual(outcome, { ran: false, styled: false, fetched: 'refused' });
    const directives = (await own.policyViolations()).map((v) => v.directive).sort();
    assert.deepEqual(directives, ['connect-src', 'script-src-elem', 'style-src-elem']);
  });
});
