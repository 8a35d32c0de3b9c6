'use strict';
// The page's one door to the native core: `desktop` calls the core's commands and hands back
// promises, and the standing subscriptions pass the window's events to the renderer. Without a
// native host (the page opened in a plain browser) nothing is built.
(function () {
  const TIMING_KEYS = ['source', 'start', 'mode', 'offset', 'direction', 'timezone'];

  const isHost = (candidate) => Boolean(candidate) &&
    typeof candidate.invoke === 'function' && typeof candidate.listen === 'function';

  // The alternative host comes first; the desktop program only ever injects the shell's.
  function chooseHost() {
    if (isHost(window.__TAVREL_NATIVE__)) {
      return { host: window.__TAVREL_NATIVE__, dragPrefix: 'native', alternative: true };
    }
    if (isHost(window.__TAVREL_SHELL__)) {
      return { host: window.__TAVREL_SHELL__, dragPrefix: 'tavrel', alternative: false };
    }
    return null;
  }

  const chosen = chooseHost();
  if (!chosen) return;
  const { host, dragPrefix, alternative } = chosen;

  const call = (command, args = {}) => host.invoke(command, args);

  function timingOf(options, entry) {
    const timing = { ...options };
    if (!entry) return timing;
    for (const key of TIMING_KEYS) if (key in entry) timing[key] = entry[key];
    return timing;
  }

  function entryFor(timingById, id) {
    return timingById && Object.prototype.hasOwnProperty.call(timingById, id) ? timingById[id] : undefined;
  }

  // The texts the rows show, for the movies of the renderer's queue among ids, in queue order.
  // Throws the first preview failure, so a batch with a movie the page cannot label is never sent.
  function timecodeMap(ids, options, timingById) {
    const wanted = new Set(ids);
    const timecodes = {};
    for (const movie of state.movies) {
      if (!wanted.has(movie.id)) continue;
      timecodes[movie.id] = TC.preview(movie, timingOf(options, entryFor(timingById, movie.id)));
    }
    return timecodes;
  }

  function onProgress(callback) {
    let end = null;
    host.listen('progress', (event) => callback(event.payload)).then((unlisten) => { end = unlisten; });
    return () => { if (end) end(); };
  }

  window.desktop = Object.freeze({
    platform: navigator.userAgent.includes('Mac') ? 'darwin' : 'win32',
    ready: () => (alternative ? call('ui_ready') : Promise.resolve()),
    loadSettings: () => call('load_settings'),
    saveSettings: (value) => call('save_settings', { value }).catch((error) => {
      console.error('Settings were not saved:', error);
    }),
    pick: (kind) => call('pick', { kind }),
    destination: () => call('destination'),
    import: (paths, recursive) => call('import_movies', { paths, recursive }),
    process: async (ids, options, timingById) =>
      call('process_movies', { ids, options, timecodes: timecodeMap(ids, options, timingById) }),
    cancel: () => call('cancel'),
    reveal: (file) => call('reveal', { file }),
    thirdPartyNotices: () => call('third_party_notices'),
    filePath: () => '',
    onProgress,
  });

  // The handlers below call into the scripts after this one (`message`, `importPaths`), which a
  // busy machine may not have run yet when an event comes (the shell's news for a page loaded
  // again waits for its listener and comes at once): until they all have, events wait, in order.
  let laterScriptsRun = false;
  const waitingEvents = [];
  document.addEventListener('DOMContentLoaded', () => {
    laterScriptsRun = true;
    for (const deliver of waitingEvents.splice(0)) deliver();
  }, { once: true });
  const listen = (event, handler) => host.listen(event, (received) => {
    if (laterScriptsRun) handler(received);
    else waitingEvents.push(() => handler(received));
  });

  const dropZoneClasses = () => document.getElementById('drop-zone').classList;

  listen('close-blocked', () => message('Cancel processing before closing Tavrel.', true));
  listen(`${dragPrefix}://drag-drop`, (event) => importPaths(event.payload.paths));
  listen(`${dragPrefix}://drag-enter`, () => dropZoneClasses().add('dragging'));
  listen(`${dragPrefix}://drag-leave`, () => dropZoneClasses().remove('dragging'));
  listen(`${dragPrefix}://drag-drop`, () => dropZoneClasses().remove('dragging'));
  // The shell's news for a page it loaded again: the old one ended and a batch may have been cancelled.
  if (!alternative) listen('tavrel://page-reloaded', (event) => message(event.payload, true));
})();
