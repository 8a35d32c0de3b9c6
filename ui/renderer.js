'use strict';
// The page's logic: the movie queue, selection, the timing editor, imports, batches and every
// text the page shows. It all works on one object, `state`: each user action and each answer of
// the core changes the state and then calls `render`, which derives the visible page from it.
// The settings panel's fields are written from the state and read into it in one place (the
// form section). The sections follow the flows as a user meets them: start-up, import, the queue
// and its selection, the timing editor, batches, the sample clips and the About dialog; then
// the rendering, and the wiring that starts it all.

// ---------------------------------------------------------------------------------------------
// State.

const timingKeys = ['source', 'start', 'mode', 'offset', 'direction', 'timezone'];

// The batch options, in the order the core receives them; the stored settings add "recursive".
const OPTION_KEYS = [...timingKeys, 'copy', 'destination', 'retain', 'rename', 'prefix', 'number'];

// The settings of a first start and of "reset"; the markup's fields start with the same values.
const DEFAULT_SETTINGS = Object.freeze({
  source: 'embedded', start: '01:00:00:00', mode: 'auto', offset: '00:00:00:00', direction: 'add',
  timezone: 'local', copy: true, destination: null, retain: true, rename: false, prefix: 'TC_',
  number: false, recursive: true,
});

const bridge = typeof desktop === 'undefined' ? undefined : desktop;

const state = {
  // The queue: queue entries in import order (the bridge reads it when a batch starts).
  movies: [],
  demo: false, // the queue holds the sample clips
  // The selection: ids of the selected movies, and the movie that anchors shift-click ranges.
  selected: new Set(),
  selectionAnchor: null,
  // The movie whose row holds the list's one Tab stop (the first row when it is gone).
  focusedMovie: null,
  // The settings as the panel shows them: the timing of the first selected movie (the defaults
  // while nothing is selected), the offset direction, the output options and folder (null: next
  // to each source), and the subfolder choice of imports.
  settings: { ...DEFAULT_SETTINGS },
  // The timing new imports take; the panel edits it while nothing is selected.
  defaultTiming: timingOf(DEFAULT_SETTINGS),
  settingsReady: false, // the start-up load of the settings has finished, well or not
  // Imports and batches.
  importing: false,
  running: false,
  batchProgress: 0, // of the whole batch, 0 to 1
  batchCompleted: false, // the last batch ended without being cancelled
  dragDepth: 0, // the page's own drag-enters on the drop zone less its drag-leaves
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
// Timing, targets and the batch options.

function valuesOf(source, keys) {
  const values = {};
  for (const key of keys) values[key] = source[key];
  return values;
}

function timingOf(value) {
  return valuesOf(value, timingKeys);
}

function targets() {
  return state.selected.size
    ? state.movies.filter((movie) => state.selected.has(movie.id))
    : state.movies.slice();
}

function options() {
  return valuesOf(state.settings, OPTION_KEYS);
}

// The movie's own timing over the panel's settings.
function preview(movie, settings = state.settings) {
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
// The settings form. Each field's id is the settings key it edits. `writeForm` shows
// `state.settings` in the panel, `readField` takes a user's edit of one field into the state,
// and `setFields` takes values from elsewhere (a movie's timing, the stored settings) as the
// fields hold them. Nothing else reads or writes the fields.

const FORM_FIELDS = ['source', 'start', 'mode', 'offset', 'timezone', 'copy', 'retain', 'rename',
  'prefix', 'number', 'recursive'];

const NO_DESTINATION_TEXT = 'Next to source / Tavrel Output';

const SOURCE_HINTS = {
  embedded: 'Use the timecode already in each movie.',
  creation: 'Use the time of day the movie was created.',
  modification: 'Subtract movie duration from its last modified time.',
  custom: 'Give every movie the same starting timecode.',
};

function readField(field) {
  state.settings[field.id] = field.type === 'checkbox' ? field.checked : field.value;
}

// A select keeps its value when given one it does not offer; a text field holds text without
// line breaks, as the element itself would.
function setFields(values) {
  for (const [key, value] of Object.entries(values)) {
    const field = $(key);
    if (field.type === 'checkbox') {
      state.settings[key] = Boolean(value);
    } else if (field.tagName === 'SELECT') {
      if ([...field.options].some((o) => o.value === value)) state.settings[key] = value;
    } else {
      state.settings[key] = value === null ? '' : String(value).replace(/[\r\n]/g, '');
    }
  }
}

// Writes a field only when it differs, so the caret stays where the user is typing.
function writeForm() {
  const settings = state.settings;
  for (const key of FORM_FIELDS) {
    const field = $(key);
    const property = field.type === 'checkbox' ? 'checked' : 'value';
    if (field[property] !== settings[key]) field[property] = settings[key];
  }
  markDirection(settings.direction);
  showDestination(settings.destination);
  showPanelTexts(settings);
}

// A field that hides the group below it shortens the panel; scrolled to its end, the panel would
// then pull everything above down, the field away from the pointer. The panel keeps room at its
// end instead (the style's --kept-room), and gives it back as it is scrolled up.
function keepInPlace(field, change) {
  const scroller = field.closest('.settings-scroll');
  const scrolled = scroller.scrollTop;
  change();
  setKeptRoom(scroller, roomToScroll(scroller, scrolled));
  scroller.scrollTop = scrolled;
}

// Room below what the panel shows holds nothing in place.
function trimKeptRoom(scroller) {
  const room = keptRoom(scroller);
  if (room > 0) setKeptRoom(scroller, Math.min(room, roomToScroll(scroller, scroller.scrollTop)));
}

// The room the panel's content needs below it to show the panel scrolled to `scrollTop`.
function roomToScroll(scroller, scrollTop) {
  const box = scroller.getBoundingClientRect();
  const contentEnd = scroller.lastElementChild.getBoundingClientRect().bottom - box.top - scroller.clientTop +
    scroller.scrollTop;
  if (scrollTop <= Math.max(0, contentEnd - scroller.clientHeight)) return 0;
  return Math.ceil(scrollTop + scroller.clientHeight - contentEnd);
}

function keptRoom(scroller) {
  return parseFloat(scroller.style.getPropertyValue('--kept-room')) || 0;
}

function setKeptRoom(scroller, room) {
  if (room > 0) scroller.style.setProperty('--kept-room', room + 'px');
  else scroller.style.removeProperty('--kept-room');
}

// The direction buttons are not form fields: the pressed one shows the direction.
function markDirection(direction) {
  for (const [id, value] of [['add-offset', 'add'], ['subtract-offset', 'subtract']]) {
    const button = $(id);
    button.classList.toggle('selected', direction === value);
    button.setAttribute('aria-pressed', String(direction === value));
  }
}

function showDestination(destination) {
  showText('destination-label', destination === null ? NO_DESTINATION_TEXT : destination);
  const label = $('destination-label');
  const title = destination === null ? '' : destination;
  if (label.title !== title) label.title = title;
}

function showPanelTexts({ source, copy, rename, prefix, number }) {
  $('custom-field').hidden = source !== 'custom';
  $('timezone-field').hidden = source !== 'creation' && source !== 'modification';
  showText('source-hint', SOURCE_HINTS[source] || '');
  showText('copy-hint', copy ? 'Originals stay untouched' : 'Replace source; keep an original backup beside it');
  showText('filename-hint', rename
    ? 'Example: ' + prefix + 'Clip_A' + (number ? '_001' : '') + '.mov'
    : 'Copies get “_TC” added to their filename.');
  $('copy-fields').hidden = !copy;
  $('rename-fields').hidden = !rename;
}

// ---------------------------------------------------------------------------------------------
// Start-up and the stored settings.

async function startUp() {
  updateSettings();
  if (bridge) {
    try {
      applySettings(await bridge.loadSettings());
    } catch (failure) {
      message('Could not restore settings: ' + failureText(failure), true);
    }
  }
  state.settingsReady = true;
  updateSettings();
  if (bridge) bridge.ready().catch((failure) => console.error(failureText(failure)));
}

function applySettings(stored) {
  const has = (key) => Object.prototype.hasOwnProperty.call(stored, key);
  const values = {};
  for (const key of ['source', 'start', 'mode', 'offset', 'timezone', 'prefix']) {
    if (has(key)) values[key] = stored[key];
  }
  for (const key of ['copy', 'retain', 'rename', 'number', 'recursive']) {
    if (has(key)) values[key] = stored[key] === true;
  }
  setFields(values);
  state.settings.destination = typeof stored.destination === 'string' && stored.destination !== ''
    ? stored.destination : null;
  const storedDirection = stored.direction === 'subtract' ? 'subtract' : 'add';
  state.defaultTiming = timingOf(Object.assign(options(), { direction: storedDirection }));
  setDirection(storedDirection, []);
}

// The batch options with the default timing, which the panel shows only while nothing is
// selected, and the subfolder choice; the keys keep the order of the settings file.
function settingsValue() {
  return Object.assign(options(), timingOf(state.defaultTiming), { recursive: state.settings.recursive });
}

function saveSettings() {
  if (!state.settingsReady || !bridge) return;
  bridge.saveSettings(settingsValue());
}

// ---------------------------------------------------------------------------------------------
// Import: picked files, a picked folder, drops on the window.

async function importPaths(paths) {
  if (!Array.isArray(paths) || !paths.length || state.running || state.importing) return;
  if (state.batchCompleted) startNewQueue();
  state.importing = true;
  message('Reading movie metadata…');
  render();
  try {
    if (!bridge) throw new Error('Open the Tavrel desktop app to import and process movies.');
    const result = await bridge.import(paths, state.settings.recursive);
    if (state.demo) leaveSampleMode();
    const added = appendImported(listOf(result.files));
    showImportSummary(listOf(result.errors), added);
  } catch (failure) {
    message(failureText(failure), true);
  }
  state.importing = false;
  render();
}

function startNewQueue() {
  emptyQueue();
  state.batchProgress = 0;
  syncSelection();
}

function listOf(value) {
  return Array.isArray(value) ? value : [];
}

function leaveSampleMode() {
  state.movies = [];
  state.selected.clear();
  state.demo = false;
  syncSelection();
}

// A file imported twice stays one row, with its first id.
function appendImported(records) {
  const queued = new Set(state.movies.map((movie) => movie.path));
  let added = 0;
  for (const record of records) {
    if (queued.has(record.path)) continue;
    queued.add(record.path);
    record.timing = Object.assign({}, state.defaultTiming);
    state.movies.push(record);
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
  state.dragDepth += 1;
  if (!state.running && !state.importing) $('drop-zone').classList.add('dragging');
}

function onDragLeave() {
  state.dragDepth -= 1;
  if (state.dragDepth > 0) return;
  state.dragDepth = 0;
  $('drop-zone').classList.remove('dragging');
}

// With a native host the host's own drop event carries the paths.
function onDrop(event) {
  event.preventDefault();
  state.dragDepth = 0;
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
// The queue and its selection.

function selectClip(movie, event, toggle = false) {
  if (state.running || state.importing) return;
  const { movies, selected } = state;
  const additive = event.ctrlKey || event.metaKey;
  const anchorIndex = movies.findIndex((m) => m.id === state.selectionAnchor);
  if (event.shiftKey && state.selectionAnchor !== null && anchorIndex >= 0) {
    if (!additive) selected.clear();
    const clickedIndex = movies.indexOf(movie);
    const from = Math.min(anchorIndex, clickedIndex);
    const to = Math.max(anchorIndex, clickedIndex);
    for (let i = from; i <= to; i += 1) selected.add(movies[i].id);
  } else {
    if (!toggle && !additive) selected.clear();
    if (selected.has(movie.id)) selected.delete(movie.id);
    else selected.add(movie.id);
    state.selectionAnchor = movie.id;
  }
  syncSelection();
}

// The panel shows the timing of the first selected movie, or the defaults.
function syncSelection() {
  const first = state.movies.find((movie) => state.selected.has(movie.id));
  const timing = first ? first.timing : state.defaultTiming;
  if (timing) showTiming(timing);
  updateSettings();
}

function showTiming(timing) {
  setFields(valuesOf(timing, ['source', 'start', 'mode', 'offset', 'timezone']));
  state.settings.direction = timing.direction;
}

function selectAll() {
  for (const movie of state.movies) state.selected.add(movie.id);
  syncSelection();
}

function deselect() {
  state.selected.clear();
  syncSelection();
}

function clearQueue() {
  emptyQueue();
  message('');
  syncSelection();
}

// No movies, no selection, no anchor; the sample mode and the last batch's completion end.
function emptyQueue() {
  state.movies = [];
  state.selected.clear();
  state.selectionAnchor = null;
  state.demo = false;
  state.batchCompleted = false;
}

function movieOfRow(row) {
  return row ? state.movies.find((movie) => String(movie.id) === row.dataset.id) : undefined;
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
    if (!state.running && !state.importing) selectAll();
    return;
  }
  const row = event.target.closest('.movie-row');
  const movie = movieOfRow(row);
  if (!movie || event.altKey) return;
  onRowKey(event, movie, event.target === row);
}

// Keys in a row: Space and Enter on the row itself toggle it; the arrows, Home and End move the
// focus between rows (Shift extending the selection as a shift-click does); Right reaches the
// row's button, Left comes back.
function onRowKey(event, movie, onRow) {
  if (onRow && (event.key === ' ' || event.key === 'Enter')) {
    event.preventDefault();
    selectClip(movie, event, true);
    return;
  }
  if (onRow && event.key === 'ArrowRight') {
    event.preventDefault();
    const action = renderCache.rows.get(movie).action;
    if (!action.disabled) action.focus();
    return;
  }
  if (!onRow && event.key === 'ArrowLeft') {
    event.preventDefault();
    focusRow(movie);
    return;
  }
  const target = movieAtKey(event.key, state.movies.indexOf(movie));
  if (!target) return;
  event.preventDefault();
  focusRow(target);
  if (event.shiftKey && target !== movie) extendSelection(movie, target, event);
}

function movieAtKey(key, index) {
  const { movies } = state;
  if (key === 'ArrowDown') return movies[Math.min(index + 1, movies.length - 1)];
  if (key === 'ArrowUp') return movies[Math.max(index - 1, 0)];
  if (key === 'Home') return movies[0];
  if (key === 'End') return movies[movies.length - 1];
  return undefined;
}

// Without an anchor the range starts at the row the focus left.
function extendSelection(from, to, event) {
  if (!state.movies.some((m) => m.id === state.selectionAnchor) && !state.running && !state.importing) {
    state.selectionAnchor = from.id;
  }
  selectClip(to, event);
}

// Moves the keyboard focus to a movie's row and scrolls it fully into view.
function focusRow(movie) {
  const view = renderCache.rows.get(movie);
  if (!view) return;
  view.row.focus({ preventScroll: true });
  revealRow(view.row);
}

// The sticky head covers the top of the scrolled queue: a row counts as visible only below it.
function revealRow(row) {
  const scroller = $('queue-content');
  const head = scroller.querySelector('.table-head').getBoundingClientRect();
  const box = scroller.getBoundingClientRect();
  const rowBox = row.getBoundingClientRect();
  const bottom = box.top + scroller.clientTop + scroller.clientHeight;
  if (rowBox.top < head.bottom) scroller.scrollTop -= head.bottom - rowBox.top;
  else if (rowBox.bottom > bottom) scroller.scrollTop += Math.min(rowBox.bottom - bottom, rowBox.top - head.bottom);
}

// Whatever takes the focus inside a row makes that row the list's Tab stop; a row reached by
// the keyboard (Tab or a key) is scrolled fully into view.
function onListFocus(event) {
  const row = event.target.closest('.movie-row');
  const movie = movieOfRow(row);
  if (!movie) return;
  state.focusedMovie = movie.id;
  placeTabStop(row);
  if (event.target === row && row.matches(':focus-visible')) revealRow(row);
}

function placeTabStop(row) {
  const previous = renderCache.tabStop;
  if (previous === row) return;
  if (previous) previous.tabIndex = -1;
  if (row) row.tabIndex = 0;
  renderCache.tabStop = row;
}

function isSelectAllKey(event) {
  return (event.ctrlKey || event.metaKey) && !event.altKey && !event.shiftKey && event.key.toLowerCase() === 'a';
}

function rowAction(movie) {
  if (state.running) return;
  if (movie.state === 'done') {
    if (bridge) bridge.reveal(movie.output).catch(() => {});
    return;
  }
  removeMovie(movie);
}

// The focus and the list's Tab stop move from a removed row to the next row, or the previous
// one; with the last row gone the focus stays in the emptied drop zone.
function removeMovie(movie) {
  const index = state.movies.indexOf(movie);
  const neighbour = state.movies[index + 1] || state.movies[index - 1];
  const view = renderCache.rows.get(movie);
  const hadFocus = Boolean(view) && view.row.contains(document.activeElement);
  state.movies = state.movies.filter((m) => m !== movie);
  state.selected.delete(movie.id);
  if (!state.movies.length) state.demo = false;
  if (state.focusedMovie === movie.id) state.focusedMovie = neighbour ? neighbour.id : null;
  syncSelection();
  if (!hadFocus) return;
  if (neighbour) focusRow(neighbour);
  else $('drop-zone').focus();
}

// ---------------------------------------------------------------------------------------------
// The timing editor: the panel's edits, the quick offsets, reset and the output folder.

// `changed`: the settings keys just edited; their timing keys go to every target.
function updateSettings(changed = []) {
  if (changed.length) applyChangedKeys(changed);
  writeForm();
  saveSettings();
  render();
}

function applyChangedKeys(changed) {
  const settings = state.settings;
  const timingChanges = changed.filter((key) => timingKeys.includes(key));
  for (const movie of targets()) {
    if (!movie.timing) movie.timing = Object.assign({}, state.defaultTiming);
    for (const key of timingChanges) movie.timing[key] = settings[key];
    clearMark(movie);
  }
  if (!state.selected.size) state.defaultTiming = timingOf(settings);
}

function setDirection(value, changed = ['direction']) {
  state.settings.direction = value;
  updateSettings(changed);
}

function zeroOffset() {
  state.settings.offset = '00:00:00:00';
  setDirection('add', ['offset', 'direction']);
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

// Every target moves by one of its own frames; nothing changes when one of them cannot.
function quickOffset(step) {
  const { movies, defaultTiming } = state;
  let changes;
  let defaultChange = null;
  try {
    changes = targets().map((movie) => ({
      movie, shift: shiftedOffset(movie.timing || defaultTiming, movie.rate, step),
    }));
    if (!state.selected.size) {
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
  if (defaultChange) state.defaultTiming = Object.assign({}, defaultTiming, defaultChange);
  syncSelection();
}

// Every movie and the defaults take the default timing; the anchor stays.
function resetSettings() {
  state.selected.clear();
  Object.assign(state.settings, DEFAULT_SETTINGS);
  setDirection('add', timingKeys.slice());
  message('');
}

async function chooseDestination() {
  if (!bridge) return;
  try {
    const folder = await bridge.destination();
    if (typeof folder !== 'string' || folder === '') return;
    state.settings.destination = folder;
    writeForm();
    saveSettings();
  } catch (failure) {
    message(failureText(failure), true);
  }
}

// ---------------------------------------------------------------------------------------------
// Batches: the start, progress events, cancel and the summary.

async function startBatch() {
  const { movies } = state;
  if (!bridge || state.demo || state.running || !movies.length) return;
  const settings = options();
  if (movies.some((movie) => preview(movie, settings).error !== undefined)) return;
  state.running = true;
  state.batchCompleted = false;
  state.batchProgress = 0;
  message('');
  movies.forEach(clearMark);
  // The write button is disabled while the batch runs and the cancel button hidden after it:
  // the keyboard focus moves from one to the other instead of falling back to the page.
  keepFocus('process', 'cancel', render);
  try {
    const reply = await bridge.process(movies.map((m) => m.id), settings, timingById());
    state.batchCompleted = !reply.cancelled;
    showBatchSummary(reply);
  } catch (failure) {
    message(failureText(failure), true);
  }
  state.running = false;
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
  for (const movie of state.movies) map[movie.id] = movie.timing;
  return map;
}

function showBatchSummary(reply) {
  const results = listOf(reply.results);
  const failed = results.filter((r) => r.state === 'error');
  const lines = [(reply.cancelled ? 'Batch cancelled. ' : '') +
    results.filter((r) => r.state === 'done').length + ' of ' + state.movies.length +
    ' movies written and verified.'];
  for (const result of failed) lines.push(nameOf(result.id) + ': ' + result.error);
  if (results.some((r) => r.state === 'done' && r.backup)) {
    lines.push('Original backups are saved beside the source files.');
  }
  message(lines.join('\n'), failed.length > 0);
}

function nameOf(id) {
  const movie = state.movies.find((m) => m.id === id);
  return movie ? movie.name : id;
}

function cancelBatch() {
  $('cancel').textContent = 'Cancelling…';
  if (bridge) bridge.cancel().catch((failure) => message(failureText(failure), true));
}

function applyProgress(payload) {
  const movie = state.movies.find((m) => m.id === payload.id);
  if (!movie) return;
  movie.state = payload.state;
  movie.progress = payload.progress;
  movie.error = payload.error;
  movie.output = payload.output;
  movie.timecodeResult = payload.timecode;
  const finished = payload.state === 'error' ? 1 : Number(payload.progress) || 0;
  const overall = (payload.index + finished) / payload.total;
  if (Number.isFinite(overall)) state.batchProgress = overall;
  render();
}

// ---------------------------------------------------------------------------------------------
// Sample clips and the About dialog.

const SAMPLE_CLIPS = [
  { name: 'A001_C003_1008.mov', rate: '24000/1001', timecode: '09:42:16:08', duration: 46,
    width: 3840, height: 2160, size: 1240000000, codec: 'prores' },
  { name: 'A001_C004_1008.mov', rate: '24000/1001', timecode: '09:44:02:12', duration: 78,
    width: 3840, height: 2160, size: 2100000000, codec: 'prores' },
  { name: 'B002_C001_1008.mp4', rate: '30000/1001', timecode: '09:42:18;20', duration: 63,
    width: 1920, height: 1080, size: 320000000, codec: 'h264' },
  { name: 'B002_C002_1008.mp4', rate: '30000/1001', timecode: '09:47:06;14', duration: 35,
    width: 1920, height: 1080, size: 184000000, codec: 'h264' },
];

function sampleMovies() {
  return SAMPLE_CLIPS.map((clip, i) => Object.assign({}, clip, {
    id: 'sample-' + i,
    path: 'Sample / ' + clip.name,
    created: '2026-10-08T15:42:16Z',
    modified: '2026-10-08T15:43:02Z',
    creationOrigin: 'Sample media metadata',
    timing: Object.assign({}, state.defaultTiming),
  }));
}

function showSamples() {
  state.batchCompleted = false;
  state.selected.clear();
  state.demo = true;
  state.movies = sampleMovies();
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
// Going round with Tab. Past its last stop the browser hands the focus to its own window, which
// in the desktop program has nothing else to focus and gives it back to the page with nothing in
// it focused: a stop that shows nothing and takes no key. The page goes round itself instead, in
// the open modal dialog or in the whole page.

const FOCUSABLE = 'a[href], button, input, select, textarea, [tabindex]';

// The elements Tab stops at, in order (the page sets no positive tabindex).
function tabStops() {
  const root = document.querySelector('dialog[open]:modal') || document;
  return [...root.querySelectorAll(FOCUSABLE)].filter((element) => element.tabIndex >= 0 &&
    !element.disabled && element.getClientRects().length > 0 &&
    getComputedStyle(element).visibility === 'visible');
}

// WebKitGTK names Shift+Tab's key (ISO_Left_Tab) "Unidentified"; its code is still "Tab".
function onTabKey(event) {
  const tab = event.key === 'Tab' || event.code === 'Tab';
  if (!tab || event.defaultPrevented || event.altKey || event.ctrlKey || event.metaKey) return;
  const stops = tabStops();
  if (stops.length === 0) return;
  const [first, last] = [stops[0], stops[stops.length - 1]];
  const focused = document.activeElement;
  const next = event.shiftKey ? (focused === first ? last : null) : (focused === last ? first : null);
  if (!next) return;
  event.preventDefault();
  next.focus();
}

// ---------------------------------------------------------------------------------------------
// Rendering. One pass computes every movie's preview once (for its row and for the count of
// movies that need attention) and brings the whole page, every row included, up to date.

function render() {
  const settings = state.settings;
  const previews = state.movies.map((movie) => preview(movie, settings));
  renderQueueHeader();
  renderRows(previews, settings);
  renderControls(previews);
  renderBatchPanel(previews);
  renderStatusLine();
}

function renderQueueHeader() {
  const { movies, selected } = state;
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
  return state.selected.size
    ? 'Editing selected movies. Output settings apply to the whole batch.'
    : 'Editing all movies and the defaults for new imports.';
}

function timingValue(movie, key) {
  return movie.timing ? movie.timing[key] : undefined;
}

function queueSizeText() {
  const { movies } = state;
  if (!movies.length) return 'Ready when you are.';
  let bytes = 0;
  let seconds = 0;
  for (const movie of movies) {
    bytes += Number(movie.size) || 0;
    seconds += Number(movie.duration) || 0;
  }
  return (state.demo ? 'SAMPLE CLIPS · ' : '') + readableSize(bytes) + ' · ' + duration(seconds) + ' total';
}

function renderControls(previews) {
  const { running, settingsReady } = state;
  const busy = running || state.importing;
  const empty = state.movies.length === 0;
  $('select-all').disabled = empty || busy;
  $('deselect').disabled = state.selected.size === 0 || busy;
  $('clear').disabled = empty || busy;
  for (const id of ['add-files', 'add-folder', 'browse', 'add-more', 'reset', 'recursive']) {
    $(id).disabled = busy || !settingsReady;
  }
  for (const control of panelControls()) control.disabled = running || !settingsReady;
  $('process').disabled = empty || previews.some((p) => p.error !== undefined) || busy || state.demo ||
    !bridge || !settingsReady;
}

// What the rendering keeps between passes: elements it made or looked up and texts it built,
// never page state.
const renderCache = {
  panelControls: null,
  rowTemplate: null,
  rows: new Map(), // queue entry -> { elements of its row, model it shows }
  tabStop: null, // the row that is the list's Tab stop
  importedTexts: new WeakMap(), // queue entry -> the texts of its row that the import fixed
};

function panelControls() {
  if (!renderCache.panelControls) {
    renderCache.panelControls = [...document.querySelectorAll(
      '.settings-scroll input, .settings-scroll select, .settings-scroll button')];
  }
  return renderCache.panelControls;
}

// Rows. Every pass derives every row's whole content from the state again, as plain data
// (`rowModel`). A movie's row elements are kept from one pass to the next and only the values
// that differ from the last pass are written, so the browser restyles and lays out only what
// changed, and keyboard focus stays on its row.

function buildRowTemplate() {
  // The list is one Tab stop (see placeTabStop); a row's own controls are reached by keys.
  const row = el('div', 'movie-row');
  row.tabIndex = -1;
  row.setAttribute('role', 'option');
  const details = el('div', 'movie-details');
  const check = el('input', 'clip-select');
  check.type = 'checkbox';
  check.tabIndex = -1;
  const fileIcon = el('div', 'file-icon');
  fileIcon.appendChild(icon('film'));
  const description = el('div', 'file-description');
  description.append(textCell('file-name'), textCell('file-meta'));
  details.append(check, fileIcon, description);
  const action = el('button', 'row-remove');
  action.type = 'button';
  action.tabIndex = -1;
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
  if (!renderCache.rowTemplate) renderCache.rowTemplate = buildRowTemplate();
  const row = renderCache.rowTemplate.cloneNode(true);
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
function importedTexts(movie) {
  let texts = renderCache.importedTexts.get(movie);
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
    renderCache.importedTexts.set(movie, texts);
  }
  return texts;
}

// Everything one row shows, derived from its movie.
function rowModel(movie, result, settings) {
  const texts = importedTexts(movie);
  const isSelected = state.selected.has(movie.id);
  const done = movie.state === 'done';
  const failed = result.error !== undefined;
  const source = movie.timing && movie.timing.source ? movie.timing.source : settings.source;
  let newTc = result.value;
  if (failed) newTc = source === 'embedded' && !movie.timecode ? 'No source TC' : 'Check settings';
  return {
    selected: isSelected,
    id: texts.id,
    label: texts.name,
    checkDisabled: state.running || state.importing,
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
    actionDisabled: state.running,
    reveal: done,
    actionIcon: done ? '#i-folder' : '#i-close',
    actionLabel: done ? texts.revealLabel : texts.removeLabel,
    progress: Number(movie.progress) || 0,
    progressHidden: movie.state !== 'processing',
  };
}

function metaText(movie, facts) {
  if (movie.state === 'done') return 'WRITTEN · ' + movie.timecodeResult;
  if (movie.state === 'error') return 'FAILED · hover for details';
  return facts;
}

// How each value of a row model reaches its element.
const ROW_WRITERS = {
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
  state.movies.forEach((movie, i) => {
    const view = renderCache.rows.get(movie) || newRowView();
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
  renderCache.rows = views;
  const focused = state.movies.find((movie) => movie.id === state.focusedMovie) || state.movies[0];
  placeTabStop(focused ? views.get(focused).row : null);
}

// The batch panel and the status line.

function renderBatchPanel(previews) {
  const { running } = state;
  const n = state.movies.length;
  const attention = previews.filter((p) => p.error !== undefined).length;
  showText('batch-label', batchLabel(n, attention));
  showText('batch-status', batchStatus(n, attention));
  showText('process-label', running ? 'Writing timecode…' : 'Write timecode');
  const bar = $('batch-progress');
  bar.hidden = !running;
  bar.value = state.batchProgress;
  const cancel = $('cancel');
  cancel.hidden = !running;
  if (!running) cancel.textContent = 'Cancel processing';
}

function batchLabel(n, attention) {
  if (state.running) {
    const finished = state.movies.filter((m) => m.state === 'done' || m.state === 'error').length;
    return 'Processing ' + Math.min(n, finished + 1) + ' of ' + n;
  }
  if (state.demo) return n + ' sample clips · preview only';
  if (n > 0 && attention > 0) return plural(n, 'movie') + ' · ' + attention + ' need attention';
  if (n > 0) return plural(n, 'movie') + ' ready to tavrel';
  return 'No movies added';
}

function batchStatus(n, attention) {
  if (state.running) return Math.round(state.batchProgress * 100) + '%';
  if (state.demo) return 'DEMO';
  if (attention > 0) return 'CHECK SOURCE';
  if (n > 0) return 'READY';
  return 'WAITING';
}

function renderStatusLine() {
  let text = 'Ready to tavrel';
  if (state.importing) text = 'Reading movie metadata…';
  else if (state.running) text = 'Tavrelling…';
  else if (state.demo) text = 'Sample preview · add your own movies to process';
  showText('app-status', text);
}

// ---------------------------------------------------------------------------------------------
// Wiring, once when the script runs.

function onClick(id, handler) {
  $(id).addEventListener('click', handler);
}

// An edit of a field applies at once, keystroke by keystroke.
function wirePanel() {
  const scroller = document.querySelector('.settings-scroll');
  scroller.addEventListener('input', (event) => {
    const field = event.target;
    if (!field.id || (field.tagName !== 'INPUT' && field.tagName !== 'SELECT')) return;
    if (FORM_FIELDS.includes(field.id)) readField(field);
    keepInPlace(field, () => updateSettings([field.id]));
  });
  scroller.addEventListener('scroll', () => trimKeptRoom(scroller));
  onClick('add-offset', () => setDirection('add'));
  onClick('subtract-offset', () => setDirection('subtract'));
  onClick('zero-offset', zeroOffset);
  for (const button of document.querySelectorAll('button[data-frames]')) {
    button.addEventListener('click', () => quickOffset(Number(button.dataset.frames)));
  }
  onClick('destination', chooseDestination);
  onClick('reset', resetSettings);
  $('recursive').addEventListener('change', (event) => {
    readField(event.target);
    saveSettings();
  });
}

function wireQueue() {
  onClick('select-all', selectAll);
  onClick('deselect', deselect);
  onClick('clear', clearQueue);
  const list = $('movie-list');
  list.addEventListener('click', onListClick);
  list.addEventListener('keydown', onListKey);
  list.addEventListener('focusin', onListFocus);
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
  document.addEventListener('keydown', onTabKey);
  window.addEventListener('pagehide', saveSettings);
}

wirePanel();
wireQueue();
wireDrops();
wireBatchAndDialog();
if (bridge) bridge.onProgress(applyProgress);
startUp();
