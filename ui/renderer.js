'use strict';
// The page's logic: the movie queue, selection, the timing editor, imports, batches and every
// text the page shows. Each user action changes the state below and then calls `render`, which
// derives the whole visible page from that state.

// ---------------------------------------------------------------------------------------------
// State. Plain data; `movies` is also read by the bridge when a batch starts.

var timingKeys = ['source', 'start', 'mode', 'offset', 'direction', 'timezone'];

var bridge = typeof desktop === 'undefined' ? undefined : desktop;
var movies = [];
var selected = new Set();
var selectionAnchor = null;
var defaultTiming = {
  source: 'embedded', start: '01:00:00:00', mode: 'auto',
  offset: '00:00:00:00', direction: 'add', timezone: 'local',
};
var direction = 'add';
var destination = null;
var running = false;
var importing = false;
var demo = false;
var batchProgress = 0;
var settingsReady = false;
var batchCompleted = false;
var dragDepth = 0;

var NO_DESTINATION_TEXT = 'Next to source / Tavrel Output';

var SAMPLE_CLIPS = [
  { name: 'A001_C003_1008.mov', rate: '24000/1001', timecode: '09:42:16:08', duration: 46,
    width: 3840, height: 2160, size: 1240000000, codec: 'prores' },
  { name: 'A001_C004_1008.mov', rate: '24000/1001', timecode: '09:44:02:12', duration: 78,
    width: 3840, height: 2160, size: 2100000000, codec: 'prores' },
  { name: 'B002_C001_1008.mp4', rate: '30000/1001', timecode: '09:42:18;20', duration: 63,
    width: 1920, height: 1080, size: 320000000, codec: 'h264' },
  { name: 'B002_C002_1008.mp4', rate: '30000/1001', timecode: '09:47:06;14', duration: 35,
    width: 1920, height: 1080, size: 184000000, codec: 'h264' },
];

var SOURCE_HINTS = {
  embedded: 'Use the timecode already in each movie.',
  creation: 'Use the time of day the movie was created.',
  modification: 'Subtract movie duration from its last modified time.',
  custom: 'Give every movie the same starting timecode.',
};

// ---------------------------------------------------------------------------------------------
// Small helpers.

function $(id) {
  return document.getElementById(id);
}

// Writes a text only when it changed, so an unchanged element is not laid out again.
function showText(id, text) {
  const node = $(id);
  if (node.textContent !== text) node.textContent = text;
}

function el(tag, className, text) {
  const node = document.createElement(tag);
  node.className = className || '';
  if (text !== undefined) node.textContent = text;
  return node;
}

function icon(name) {
  const ns = 'http://www.w3.org/2000/svg';
  const picture = document.createElementNS(ns, 'svg');
  picture.setAttribute('aria-hidden', 'true');
  const use = document.createElementNS(ns, 'use');
  use.setAttribute('href', '#i-' + name);
  picture.appendChild(use);
  return picture;
}

// The core rejects with plain text; page code throws Error objects.
function failureText(failure) {
  if (failure && typeof failure === 'object' && 'message' in failure) return String(failure.message);
  return String(failure);
}

function message(text, isError = false) {
  const line = $('message');
  line.textContent = text;
  line.classList.toggle('error', isError === true);
  line.hidden = text === '';
}

function plural(count, word) {
  return count + ' ' + word + (count === 1 ? '' : 's');
}

function twoDigits(value) {
  return String(value).padStart(2, '0');
}

function duration(seconds) {
  const whole = Math.floor(Number(seconds) || 0);
  return twoDigits(Math.floor(whole / 60)) + ':' + twoDigits(whole % 60);
}

// One decimal, halves rounded up; decimal units. Counting whole tenths keeps exact halves exact.
function readableSize(bytes) {
  const inGigabytes = bytes > 1e9;
  const tenths = Math.floor(bytes / (inGigabytes ? 1e8 : 1e5) + 0.5);
  return Math.floor(tenths / 10) + '.' + (tenths % 10) + (inGigabytes ? ' GB' : ' MB');
}

function fpsText(rate) {
  try {
    return String(Number(TC.rate(rate).fps.toFixed(3)));
  } catch (failure) {
    return String(rate);
  }
}

// ---------------------------------------------------------------------------------------------
// Timing, targets and the panel's options.

function timingOf(value) {
  const timing = {};
  for (const key of timingKeys) timing[key] = value[key];
  return timing;
}

function targets() {
  return selected.size ? movies.filter((movie) => selected.has(movie.id)) : movies.slice();
}

function options() {
  return {
    source: $('source').value,
    start: $('start').value,
    mode: $('mode').value,
    offset: $('offset').value,
    direction: direction,
    timezone: $('timezone').value,
    copy: $('copy').checked,
    destination: destination,
    retain: $('retain').checked,
    rename: $('rename').checked,
    prefix: $('prefix').value,
    number: $('number').checked,
  };
}

// `settings` lets one render pass read the panel once for every row.
function preview(movie, settings = options()) {
  try {
    return { value: TC.preview(movie, movie.timing ? Object.assign({}, settings, movie.timing) : settings) };
  } catch (failure) {
    return { error: failureText(failure) };
  }
}

function clearMark(movie) {
  movie.state = undefined;
  movie.error = undefined;
}

// ---------------------------------------------------------------------------------------------
// Selection.

function selectClip(movie, event, toggle = false) {
  if (running || importing) return;
  const additive = event.ctrlKey || event.metaKey;
  const anchorIndex = movies.findIndex((m) => m.id === selectionAnchor);
  if (event.shiftKey && selectionAnchor !== null && anchorIndex >= 0) {
    if (!additive) selected.clear();
    const clickedIndex = movies.indexOf(movie);
    const from = Math.min(anchorIndex, clickedIndex);
    const to = Math.max(anchorIndex, clickedIndex);
    for (let i = from; i <= to; i += 1) selected.add(movies[i].id);
  } else {
    if (!toggle && !additive) selected.clear();
    if (selected.has(movie.id)) selected.delete(movie.id);
    else selected.add(movie.id);
    selectionAnchor = movie.id;
  }
  syncSelection();
}

function showTiming(timing) {
  for (const key of ['source', 'start', 'mode', 'offset', 'timezone']) setField(key, timing[key]);
  direction = timing.direction;
}

// A select keeps its value when asked for one it does not offer.
function setField(id, value) {
  const field = $(id);
  if (field.tagName === 'SELECT' && ![...field.options].some((o) => o.value === value)) return;
  field.value = value;
}

function syncSelection() {
  const first = movies.find((movie) => selected.has(movie.id));
  const timing = first ? first.timing : defaultTiming;
  if (timing) showTiming(timing);
  updateSettings();
}

// ---------------------------------------------------------------------------------------------
// The settings panel.

function updateSettings(changed = []) {
  if (changed.length) applyChangedKeys(changed);
  markDirection();
  refreshPanel();
  saveSettings();
  render();
}

function applyChangedKeys(changed) {
  const settings = options();
  const timingChanges = changed.filter((key) => timingKeys.includes(key));
  for (const movie of targets()) {
    if (!movie.timing) movie.timing = Object.assign({}, defaultTiming);
    for (const key of timingChanges) movie.timing[key] = settings[key];
    clearMark(movie);
  }
  if (!selected.size) defaultTiming = timingOf(settings);
}

function markDirection() {
  for (const [id, value] of [['add-offset', 'add'], ['subtract-offset', 'subtract']]) {
    const button = $(id);
    button.classList.toggle('selected', direction === value);
    button.setAttribute('aria-pressed', String(direction === value));
  }
}

function refreshPanel() {
  const source = $('source').value;
  const rename = $('rename').checked;
  $('custom-field').hidden = source !== 'custom';
  $('timezone-field').hidden = source !== 'creation' && source !== 'modification';
  showText('source-hint', SOURCE_HINTS[source] || '');
  showText('copy-hint', $('copy').checked
    ? 'Originals stay untouched'
    : 'Replace source; keep an original backup beside it');
  showText('filename-hint', rename
    ? 'Example: ' + $('prefix').value + 'Clip_A' + ($('number').checked ? '_001' : '') + '.mov'
    : 'Copies get “_TC” added to their filename.');
  $('copy-fields').hidden = !$('copy').checked;
  $('rename-fields').hidden = !rename;
}

function setDirection(value, changed = ['direction']) {
  direction = value;
  markDirection();
  updateSettings(changed);
}

function showDestination() {
  const label = $('destination-label');
  label.textContent = destination === null ? NO_DESTINATION_TEXT : destination;
  label.title = destination === null ? '' : destination;
}

async function chooseDestination() {
  if (!bridge) return;
  try {
    const folder = await bridge.destination();
    if (typeof folder !== 'string' || folder === '') return;
    destination = folder;
    showDestination();
    saveSettings();
  } catch (failure) {
    message(failureText(failure), true);
  }
}

function zeroOffset() {
  $('offset').value = '00:00:00:00';
  setDirection('add', ['offset', 'direction']);
}

function resetSettings() {
  selected.clear();
  for (const [id, value] of [['source', 'embedded'], ['start', '01:00:00:00'],
    ['offset', '00:00:00:00'], ['mode', 'auto'], ['timezone', 'local'], ['prefix', 'TC_']]) {
    $(id).value = value;
  }
  for (const [id, value] of [['copy', true], ['recursive', true], ['retain', true],
    ['rename', false], ['number', false]]) {
    $(id).checked = value;
  }
  destination = null;
  showDestination();
  setDirection('add', timingKeys.slice());
  message('');
}

function selectAll() {
  for (const movie of movies) selected.add(movie.id);
  syncSelection();
}

function deselect() {
  selected.clear();
  syncSelection();
}

function clearQueue() {
  movies = [];
  selected.clear();
  selectionAnchor = null;
  demo = false;
  batchCompleted = false;
  message('');
  syncSelection();
}

// Offset of one timing moved by `step` frames at `rate`, crossing zero into the other direction.
function shiftedOffset(timing, rate, step) {
  let frames = TC.parse(timing.offset, rate, false);
  if (timing.direction === 'subtract') frames = -frames;
  frames += step;
  return {
    offset: TC.format(Math.abs(frames), rate, false),
    direction: frames < 0 ? 'subtract' : 'add',
  };
}

function quickOffset(step) {
  let changes;
  let defaultChange = null;
  try {
    changes = targets().map((movie) => ({
      movie, shift: shiftedOffset(movie.timing || defaultTiming, movie.rate, step),
    }));
    if (!selected.size) {
      defaultChange = shiftedOffset(defaultTiming, movies.length ? movies[0].rate : '24/1', step);
    }
  } catch (failure) {
    message(failureText(failure), true);
    return;
  }
  for (const { movie, shift } of changes) {
    movie.timing = Object.assign({}, movie.timing || defaultTiming, shift);
    clearMark(movie);
  }
  if (defaultChange) defaultTiming = Object.assign({}, defaultTiming, defaultChange);
  syncSelection();
}

// ---------------------------------------------------------------------------------------------
// Settings storage.

function applySettings(settings) {
  const has = (key) => Object.prototype.hasOwnProperty.call(settings, key);
  for (const key of ['source', 'start', 'mode', 'offset', 'timezone', 'prefix']) {
    if (has(key)) setField(key, settings[key]);
  }
  for (const key of ['copy', 'retain', 'rename', 'number', 'recursive']) {
    if (has(key)) $(key).checked = settings[key] === true;
  }
  destination = typeof settings.destination === 'string' && settings.destination !== ''
    ? settings.destination : null;
  showDestination();
  const savedDirection = settings.direction === 'subtract' ? 'subtract' : 'add';
  defaultTiming = timingOf(Object.assign(options(), { direction: savedDirection }));
  setDirection(savedDirection, []);
}

// The panel's output options with the default timing, which the panel shows only while nothing
// is selected; the keys keep the order of the settings file.
function settingsValue() {
  return Object.assign(options(), timingOf(defaultTiming), { recursive: $('recursive').checked });
}

function saveSettings() {
  if (!settingsReady || !bridge) return;
  bridge.saveSettings(settingsValue());
}

async function startUp() {
  defaultTiming = timingOf(options());
  updateSettings();
  if (bridge) {
    try {
      applySettings(await bridge.loadSettings());
    } catch (failure) {
      message('Could not restore settings: ' + failureText(failure), true);
    }
  }
  settingsReady = true;
  updateSettings();
  if (bridge) bridge.ready().catch((failure) => console.error(failureText(failure)));
}

// ---------------------------------------------------------------------------------------------
// Rendering. One pass reads the panel once, computes every movie's preview once (for its row
// and for the count of movies that need attention) and brings every row up to date.

function render() {
  const settings = options();
  const previews = movies.map((movie) => preview(movie, settings));
  renderQueueHeader();
  renderRows(previews, settings);
  renderControls(previews);
  renderBatchPanel(previews);
  renderStatusLine();
}

function renderQueueHeader() {
  const empty = movies.length === 0;
  showText('count', String(movies.length));
  showText('selection-count', selected.size
    ? selected.size + ' selected · timecode edits apply to selection'
    : 'Timecode edits apply to all movies');
  showText('selection-hint', selectionHint());
  $('empty').hidden = !empty;
  $('queue-content').hidden = empty;
  showText('queue-size', queueSizeText());
}

function selectionHint() {
  const list = targets();
  const mixed = timingKeys.filter((key) => list.some((movie) =>
    timingValue(movie, key) !== timingValue(list[0], key)));
  if (mixed.length) {
    return 'Mixed ' + mixed.join(', ') + '. Only the field you change is applied to the selection.';
  }
  return selected.size
    ? 'Editing selected movies. Output settings apply to the whole batch.'
    : 'Editing all movies and the defaults for new imports.';
}

function timingValue(movie, key) {
  return movie.timing ? movie.timing[key] : undefined;
}

function queueSizeText() {
  if (!movies.length) return 'Ready when you are.';
  let bytes = 0;
  let seconds = 0;
  for (const movie of movies) {
    bytes += Number(movie.size) || 0;
    seconds += Number(movie.duration) || 0;
  }
  return (demo ? 'SAMPLE CLIPS · ' : '') + readableSize(bytes) + ' · ' + duration(seconds) + ' total';
}

function renderControls(previews) {
  const busy = running || importing;
  const empty = movies.length === 0;
  $('select-all').disabled = empty || busy;
  $('deselect').disabled = selected.size === 0 || busy;
  $('clear').disabled = empty || busy;
  for (const id of ['add-files', 'add-folder', 'browse', 'add-more', 'reset', 'recursive']) {
    $(id).disabled = busy || !settingsReady;
  }
  for (const control of panelControls()) control.disabled = running || !settingsReady;
  $('process').disabled = empty || previews.some((p) => p.error !== undefined) || busy || demo ||
    !bridge || !settingsReady;
}

var panelControlList = null;

function panelControls() {
  if (!panelControlList) {
    panelControlList = [...document.querySelectorAll(
      '.settings-scroll input, .settings-scroll select, .settings-scroll button')];
  }
  return panelControlList;
}

// ---------------------------------------------------------------------------------------------
// Rows. Every pass derives every row's whole content from the state again, as plain data
// (`rowModel`). A movie's row elements are kept from one pass to the next and only the values
// that differ from the last pass are written, so the browser restyles and lays out only what
// changed, and keyboard focus stays on its row.

var rowTemplate = null;
var rowViews = new Map(); // queue entry -> { elements of its row, model it shows }

function buildRowTemplate() {
  const row = el('div', 'movie-row');
  row.tabIndex = 0;
  row.setAttribute('role', 'option');
  const details = el('div', 'movie-details');
  const check = el('input', 'clip-select');
  check.type = 'checkbox';
  const fileIcon = el('div', 'file-icon');
  fileIcon.appendChild(icon('film'));
  const description = el('div', 'file-description');
  description.append(textCell('file-name'), textCell('file-meta'));
  details.append(check, fileIcon, description);
  const action = el('button', 'row-remove');
  action.type = 'button';
  action.appendChild(icon('close'));
  const progress = el('progress', 'row-progress');
  progress.max = 1;
  row.append(details, textCell('source-tc'), textCell('new-tc'), action, progress);
  return row;
}

// A cell whose text is changed in place (its text node's data), so a new text does not replace
// the node: the browser then only lays out the text again.
function textCell(className) {
  const cell = el('div', className);
  cell.appendChild(document.createTextNode(''));
  return cell;
}

function newRowView() {
  if (!rowTemplate) rowTemplate = buildRowTemplate();
  const row = rowTemplate.cloneNode(true);
  const [details, source, newTc, action, progress] = row.children;
  const [check, fileIcon, description] = details.children;
  const [name, meta] = description.children;
  return {
    row, check, name, meta, source, newTc, action, progress,
    fileIcon: fileIcon.querySelector('use'), actionIcon: action.querySelector('use'),
    model: {},
  };
}

// The texts of a row that follow from what the import read, which never changes afterwards;
// made once per movie, so a pass builds only the texts that can change.
var movieTexts = new WeakMap();

function importedTexts(movie) {
  let texts = movieTexts.get(movie);
  if (!texts) {
    texts = {
      id: String(movie.id),
      name: String(movie.name),
      path: String(movie.path),
      checkLabel: 'Select ' + movie.name,
      facts: duration(movie.duration) + ' · ' + fpsText(movie.rate) + ' fps · ' + movie.width + ' × ' + movie.height,
      factsTitle: 'Codec: ' + movie.codec + ' · Creation: ' + movie.creationOrigin,
      removeLabel: 'Remove ' + movie.name,
      revealLabel: 'Show output for ' + movie.name,
    };
    movieTexts.set(movie, texts);
  }
  return texts;
}

// Everything one row shows, derived from its movie.
function rowModel(movie, result, settings) {
  const texts = importedTexts(movie);
  const isSelected = selected.has(movie.id);
  const done = movie.state === 'done';
  const failed = result.error !== undefined;
  const source = movie.timing && movie.timing.source ? movie.timing.source : settings.source;
  let newTc = result.value;
  if (failed) newTc = source === 'embedded' && !movie.timecode ? 'No source TC' : 'Check settings';
  return {
    selected: isSelected,
    id: texts.id,
    label: texts.name,
    checkDisabled: running || importing,
    checkLabel: texts.checkLabel,
    icon: done ? '#i-check' : '#i-film',
    name: texts.name,
    path: texts.path,
    meta: metaText(movie, texts.facts),
    metaTitle: movie.error || texts.factsTitle,
    source: movie.timecode || '—',
    newTc,
    newTcError: failed,
    newTcTitle: movie.error || result.error || 'Timecode after applying the current settings',
    actionDisabled: running,
    reveal: done,
    actionIcon: done ? '#i-folder' : '#i-close',
    actionLabel: done ? texts.revealLabel : texts.removeLabel,
    progress: Number(movie.progress) || 0,
    progressHidden: movie.state !== 'processing',
  };
}

// How each value of a row model reaches its element.
var ROW_WRITERS = {
  selected: (v, x) => {
    v.row.classList.toggle('selected', x);
    v.row.setAttribute('aria-selected', String(x));
  },
  id: (v, x) => { v.row.dataset.id = x; },
  label: (v, x) => v.row.setAttribute('aria-label', x),
  checkDisabled: (v, x) => { v.check.disabled = x; },
  checkLabel: (v, x) => v.check.setAttribute('aria-label', x),
  icon: (v, x) => v.fileIcon.setAttribute('href', x),
  name: (v, x) => { v.name.firstChild.data = x; },
  path: (v, x) => { v.name.title = x; },
  meta: (v, x) => { v.meta.firstChild.data = x; },
  metaTitle: (v, x) => { v.meta.title = x; },
  source: (v, x) => { v.source.firstChild.data = x; },
  newTc: (v, x) => { v.newTc.firstChild.data = x; },
  newTcError: (v, x) => v.newTc.classList.toggle('error', x),
  newTcTitle: (v, x) => { v.newTc.title = x; },
  actionDisabled: (v, x) => { v.action.disabled = x; },
  reveal: (v, x) => v.action.classList.toggle('row-reveal', x),
  actionIcon: (v, x) => v.actionIcon.setAttribute('href', x),
  actionLabel: (v, x) => v.action.setAttribute('aria-label', x),
  progress: (v, x) => { v.progress.value = x; },
  progressHidden: (v, x) => { v.progress.hidden = x; },
};

function fillRow(view, model) {
  const previous = view.model;
  for (const key in model) {
    if (model[key] !== previous[key]) ROW_WRITERS[key](view, model[key]);
  }
  view.model = model;
  // A click flips the box itself, so it is compared with the element, not the last model.
  if (view.check.checked !== model.selected) view.check.checked = model.selected;
}

// Rows in queue order: kept rows move only when their place changed; rows of movies that
// left the queue are dropped.
function renderRows(previews, settings) {
  const list = $('movie-list');
  const views = new Map();
  let cursor = list.firstElementChild;
  movies.forEach((movie, i) => {
    const view = rowViews.get(movie) || newRowView();
    views.set(movie, view);
    fillRow(view, rowModel(movie, previews[i], settings));
    if (view.row === cursor) cursor = cursor.nextElementSibling;
    else list.insertBefore(view.row, cursor);
  });
  while (cursor) {
    const stale = cursor;
    cursor = cursor.nextElementSibling;
    stale.remove();
  }
  rowViews = views;
}

function metaText(movie, facts) {
  if (movie.state === 'done') return 'WRITTEN · ' + movie.timecodeResult;
  if (movie.state === 'error') return 'FAILED · hover for details';
  return facts;
}

function movieOfRow(row) {
  return row ? movies.find((movie) => String(movie.id) === row.dataset.id) : undefined;
}

function onListClick(event) {
  const row = event.target.closest('.movie-row');
  const movie = movieOfRow(row);
  if (!movie) return;
  if (event.target.closest('.row-remove')) {
    rowAction(movie);
  } else if (event.target.closest('.clip-select')) {
    selectClip(movie, event, true);
  } else if (!event.target.closest('button, input, select, textarea')) {
    selectClip(movie, event, false);
  }
}

function onListKey(event) {
  if (isSelectAllKey(event)) {
    // The list's own select-all, not the page's text.
    event.preventDefault();
    if (!running && !importing) selectAll();
    return;
  }
  if (event.key !== ' ' && event.key !== 'Enter') return;
  if (!event.target.classList.contains('movie-row')) return;
  const movie = movieOfRow(event.target);
  if (!movie) return;
  event.preventDefault();
  selectClip(movie, event, true);
}

function isSelectAllKey(event) {
  return (event.ctrlKey || event.metaKey) && !event.altKey && !event.shiftKey && event.key.toLowerCase() === 'a';
}

function rowAction(movie) {
  if (running) return;
  if (movie.state === 'done') {
    if (bridge) bridge.reveal(movie.output).catch(() => {});
    return;
  }
  removeMovie(movie);
}

function removeMovie(movie) {
  movies = movies.filter((m) => m !== movie);
  selected.delete(movie.id);
  if (!movies.length) demo = false;
  syncSelection();
}

// ---------------------------------------------------------------------------------------------
// Batch panel and status line.

function renderBatchPanel(previews) {
  const n = movies.length;
  const attention = previews.filter((p) => p.error !== undefined).length;
  showText('batch-label', batchLabel(n, attention));
  showText('batch-status', batchStatus(n, attention));
  showText('process-label', running ? 'Writing timecode…' : 'Write timecode');
  const bar = $('batch-progress');
  bar.hidden = !running;
  bar.value = batchProgress;
  const cancel = $('cancel');
  cancel.hidden = !running;
  if (!running) cancel.textContent = 'Cancel processing';
}

function batchLabel(n, attention) {
  if (running) {
    const finished = movies.filter((m) => m.state === 'done' || m.state === 'error').length;
    return 'Processing ' + Math.min(n, finished + 1) + ' of ' + n;
  }
  if (demo) return n + ' sample clips · preview only';
  if (n > 0 && attention > 0) return plural(n, 'movie') + ' · ' + attention + ' need attention';
  if (n > 0) return plural(n, 'movie') + ' ready to tavrel';
  return 'No movies added';
}

function batchStatus(n, attention) {
  if (running) return Math.round(batchProgress * 100) + '%';
  if (demo) return 'DEMO';
  if (attention > 0) return 'CHECK SOURCE';
  if (n > 0) return 'READY';
  return 'WAITING';
}

function renderStatusLine() {
  let text = 'Ready to tavrel';
  if (importing) text = 'Reading movie metadata…';
  else if (running) text = 'Tavrelling…';
  else if (demo) text = 'Sample preview · add your own movies to process';
  showText('app-status', text);
}

// ---------------------------------------------------------------------------------------------
// Import: picked files, a picked folder, drops on the window.

function startNewQueue() {
  movies = [];
  selected.clear();
  selectionAnchor = null;
  demo = false;
  batchProgress = 0;
  batchCompleted = false;
  syncSelection();
}

async function importPaths(paths) {
  if (!Array.isArray(paths) || !paths.length || running || importing) return;
  if (batchCompleted) startNewQueue();
  importing = true;
  message('Reading movie metadata…');
  render();
  try {
    if (!bridge) throw new Error('Open the Tavrel desktop app to import and process movies.');
    const result = await bridge.import(paths, $('recursive').checked);
    if (demo) leaveSampleMode();
    const added = appendImported(listOf(result.files));
    showImportSummary(listOf(result.errors), added);
  } catch (failure) {
    message(failureText(failure), true);
  }
  importing = false;
  render();
}

function listOf(value) {
  return Array.isArray(value) ? value : [];
}

function leaveSampleMode() {
  movies = [];
  selected.clear();
  demo = false;
  syncSelection();
}

// A file imported twice stays one row, with its first id.
function appendImported(records) {
  const queued = new Set(movies.map((movie) => movie.path));
  let added = 0;
  for (const record of records) {
    if (queued.has(record.path)) continue;
    queued.add(record.path);
    record.timing = Object.assign({}, defaultTiming);
    movies.push(record);
    added += 1;
  }
  return added;
}

function showImportSummary(errors, added) {
  if (errors.length) {
    message(errors.map((e) => e.name + ': ' + e.message).join('\n'), true);
  } else if (added) {
    message(plural(added, 'movie') + ' added. Review the new timecode before processing.');
  } else {
    message('No new supported movies found.');
  }
}

async function pick(kind) {
  if (!bridge) {
    message('Launch the desktop app to choose files. Sample preview is available below.', true);
    return;
  }
  try {
    await importPaths(await bridge.pick(kind));
  } catch (failure) {
    message(failureText(failure), true);
  }
}

function onDragEnter(event) {
  event.preventDefault();
  dragDepth += 1;
  if (!running && !importing) $('drop-zone').classList.add('dragging');
}

function onDragLeave() {
  dragDepth -= 1;
  if (dragDepth > 0) return;
  dragDepth = 0;
  $('drop-zone').classList.remove('dragging');
}

// With a native host the host's own drop event carries the paths.
function onDrop(event) {
  event.preventDefault();
  dragDepth = 0;
  $('drop-zone').classList.remove('dragging');
  if (!bridge) message('Launch the desktop app to import dropped files.', true);
}

function onDropZoneKey(event) {
  if (event.target !== event.currentTarget) return;
  if (event.key !== 'Enter' && event.key !== ' ') return;
  event.preventDefault();
  pick('files');
}

// ---------------------------------------------------------------------------------------------
// Batches.

async function startBatch() {
  if (!bridge || demo || running || !movies.length) return;
  const settings = options();
  if (movies.some((movie) => preview(movie, settings).error !== undefined)) return;
  running = true;
  batchCompleted = false;
  batchProgress = 0;
  message('');
  movies.forEach(clearMark);
  // The write button is disabled while the batch runs and the cancel button hidden after it:
  // the keyboard focus moves from one to the other instead of falling back to the page.
  keepFocus('process', 'cancel', render);
  try {
    const reply = await bridge.process(movies.map((m) => m.id), settings, timingById());
    batchCompleted = !reply.cancelled;
    showBatchSummary(reply);
  } catch (failure) {
    message(failureText(failure), true);
  }
  running = false;
  keepFocus('cancel', 'process', render);
}

// Runs the change; when the element `from` had the focus, the element `to` takes it after.
function keepFocus(from, to, change) {
  const focused = document.activeElement === $(from);
  change();
  if (focused) $(to).focus();
}

function timingById() {
  const map = {};
  for (const movie of movies) map[movie.id] = movie.timing;
  return map;
}

function showBatchSummary(reply) {
  const results = listOf(reply.results);
  const failed = results.filter((r) => r.state === 'error');
  const lines = [(reply.cancelled ? 'Batch cancelled. ' : '') +
    results.filter((r) => r.state === 'done').length + ' of ' + movies.length +
    ' movies written and verified.'];
  for (const result of failed) lines.push(nameOf(result.id) + ': ' + result.error);
  if (results.some((r) => r.state === 'done' && r.backup)) {
    lines.push('Original backups are saved beside the source files.');
  }
  message(lines.join('\n'), failed.length > 0);
}

function nameOf(id) {
  const movie = movies.find((m) => m.id === id);
  return movie ? movie.name : id;
}

function cancelBatch() {
  $('cancel').textContent = 'Cancelling…';
  if (bridge) bridge.cancel().catch((failure) => message(failureText(failure), true));
}

function applyProgress(payload) {
  const movie = movies.find((m) => m.id === payload.id);
  if (!movie) return;
  movie.state = payload.state;
  movie.progress = payload.progress;
  movie.error = payload.error;
  movie.output = payload.output;
  movie.timecodeResult = payload.timecode;
  const finished = payload.state === 'error' ? 1 : Number(payload.progress) || 0;
  const overall = (payload.index + finished) / payload.total;
  if (Number.isFinite(overall)) batchProgress = overall;
  render();
}

// ---------------------------------------------------------------------------------------------
// Sample clips and the About dialog.

function sampleMovies() {
  return SAMPLE_CLIPS.map((clip, i) => Object.assign({}, clip, {
    id: 'sample-' + i,
    path: 'Sample / ' + clip.name,
    created: '2026-10-08T15:42:16Z',
    modified: '2026-10-08T15:43:02Z',
    creationOrigin: 'Sample media metadata',
    timing: Object.assign({}, defaultTiming),
  }));
}

function showSamples() {
  batchCompleted = false;
  selected.clear();
  demo = true;
  movies = sampleMovies();
  message('Sample preview only. Try a source or offset to see the timecodes change. ' +
    'Add your own movies to process.');
  render();
}

function openAbout() {
  const dialog = $('about');
  if (!dialog.open) dialog.showModal();
}

// A click on the backdrop reaches the dialog element itself, outside its box.
function onAboutClick(event) {
  const dialog = $('about');
  if (event.target !== dialog) return;
  const box = dialog.getBoundingClientRect();
  const inside = event.clientX >= box.left && event.clientX <= box.right &&
    event.clientY >= box.top && event.clientY <= box.bottom;
  if (!inside) dialog.close();
}

function openNotices() {
  if (bridge) bridge.thirdPartyNotices().catch(() => {});
}

// ---------------------------------------------------------------------------------------------
// Wiring, once when the script runs.

function onClick(id, handler) {
  $(id).addEventListener('click', handler);
}

function wirePanel() {
  document.querySelector('.settings-scroll').addEventListener('input', (event) => {
    const field = event.target;
    if (field.id && (field.tagName === 'INPUT' || field.tagName === 'SELECT')) updateSettings([field.id]);
  });
  onClick('add-offset', () => setDirection('add'));
  onClick('subtract-offset', () => setDirection('subtract'));
  onClick('zero-offset', zeroOffset);
  for (const button of document.querySelectorAll('button[data-frames]')) {
    button.addEventListener('click', () => quickOffset(Number(button.dataset.frames)));
  }
  onClick('destination', chooseDestination);
  onClick('reset', resetSettings);
  $('recursive').addEventListener('change', saveSettings);
}

function wireQueue() {
  onClick('select-all', selectAll);
  onClick('deselect', deselect);
  onClick('clear', clearQueue);
  const list = $('movie-list');
  list.addEventListener('click', onListClick);
  list.addEventListener('keydown', onListKey);
  for (const id of ['add-files', 'browse', 'add-more']) onClick(id, () => pick('files'));
  onClick('add-folder', () => pick('folder'));
  onClick('sample', showSamples);
}

function wireDrops() {
  document.addEventListener('dragover', (event) => event.preventDefault());
  document.addEventListener('drop', (event) => event.preventDefault());
  const zone = $('drop-zone');
  zone.addEventListener('dragenter', onDragEnter);
  zone.addEventListener('dragleave', onDragLeave);
  zone.addEventListener('drop', onDrop);
  zone.addEventListener('keydown', onDropZoneKey);
}

function wireBatchAndDialog() {
  onClick('process', startBatch);
  onClick('cancel', cancelBatch);
  onClick('help', openAbout);
  onClick('close-about', () => $('about').close());
  onClick('about', onAboutClick);
  onClick('third-party', openNotices);
  window.addEventListener('pagehide', saveSettings);
}

wirePanel();
wireQueue();
wireDrops();
wireBatchAndDialog();
if (bridge) bridge.onProgress(applyProgress);
startUp();
