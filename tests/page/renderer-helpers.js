'use strict';
// Shared steps of the renderer's browser tests: movie records as the core sends them, opening
// the page once its settings are loaded, importing through the page's own controls, and reading
// back what the page shows.
const assert = require('node:assert/strict');

// A `MovieRecord` as the import answers it; `fields` override the defaults.
function record(name, fields = {}) {
  return {
    id: `id-${name}`,
    name,
    path: `/clips/${name}`,
    size: 500000000,
    duration: 10,
    rate: '25/1',
    width: 1920,
    height: 1080,
    codec: 'h264',
    timecode: '10:00:00:00',
    creationOrigin: 'Media metadata',
    created: '2026-10-08T15:42:16.000Z',
    modified: '2026-10-08T15:43:02.000Z',
    relativeDir: '',
    ...fields,
  };
}

function importResult(files, errors = []) {
  return { errors, files };
}

// The page shows "Add movies" enabled once its settings are loaded and while no import or
// batch runs.
async function waitIdle(page) {
  await page.waitForFunction(() => !document.getElementById('add-files').disabled);
}

// Opens the page under the fake host (false: without a native host) and waits until start-up
// has finished.
async function openReady(session, host = {}, more = {}) {
  const opened = await session.open({ host, ...more });
  await waitIdle(opened.page);
  return opened;
}

// Imports records through "Add movies": the dialog answers their paths, the core the records.
async function importByButton({ page, host }, files, errors = []) {
  await host.setAnswer('pick', { result: files.map((f) => f.path) });
  await host.setAnswer('import_movies', { result: importResult(files, errors) });
  const before = (await host.callsOf('import_movies')).length;
  await page.click('#add-files');
  await host.waitForCall('import_movies', before + 1);
  await waitIdle(page);
}

// What one row shows.
function readRows(page) {
  return page.$$eval('#movie-list > .movie-row', (rows) => rows.map((row) => {
    const q = (sel) => row.querySelector(sel);
    const action = q('.row-remove');
    return {
      id: row.dataset.id,
      name: q('.file-name').textContent,
      nameTitle: q('.file-name').title,
      meta: q('.file-meta').textContent,
      metaTitle: q('.file-meta').title,
      icon: q('.file-icon use').getAttribute('href'),
      source: q('.source-tc').textContent,
      newTc: q('.new-tc').textContent,
      newTcError: q('.new-tc').classList.contains('error'),
      newTcTitle: q('.new-tc').title,
      selected: row.classList.contains('selected'),
      ariaSelected: row.getAttribute('aria-selected'),
      checked: q('.clip-select').checked,
      checkDisabled: q('.clip-select').disabled,
      action: action.getAttribute('aria-label'),
      actionIcon: action.querySelector('use').getAttribute('href'),
      reveal: action.classList.contains('row-reveal'),
      actionDisabled: action.disabled,
      progressShown: !q('.row-progress').hidden,
      progress: q('.row-progress').value,
    };
  }));
}

async function column(page, key) {
  return (await readRows(page)).map((r) => r[key]);
}

// Text content of elements by id.
function texts(page, ids) {
  return page.evaluate((list) => Object.fromEntries(list.map((id) => {
    const node = document.getElementById(id);
    return [id, node.tagName === 'INPUT' || node.tagName === 'SELECT' ? node.value : node.textContent];
  })), ids);
}

function flags(page, ids, flag) {
  return page.evaluate(([list, f]) => Object.fromEntries(
    list.map((id) => [id, document.getElementById(id)[f]])), [ids, flag]);
}

async function messageLine(page) {
  return page.evaluate(() => {
    const line = document.getElementById('message');
    return { text: line.textContent, error: line.classList.contains('error'), hidden: line.hidden };
  });
}

// The last settings value the page sent to the core.
async function lastSaved(host) {
  const saves = await host.callsOf('save_settings');
  assert.ok(saves.length > 0, 'no save_settings call');
  return saves[saves.length - 1].args.value;
}

// Types into a panel field the way a user replaces its text.
async function typeInto(page, selector, text) {
  await page.fill(selector, '');
  await page.type(selector, text);
}

function rowSelector(id) {
  return `#movie-list > .movie-row[data-id="${id}"]`;
}

function assertNoPageErrors(problems) {
  assert.deepEqual(problems.pageErrors, []);
}

module.exports = {
  record, importResult, openReady, waitIdle, importByButton, readRows, column, texts, flags,
  messageLine, lastSaved, typeInto, rowSelector, assertNoPageErrors,
};
