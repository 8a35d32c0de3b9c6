'use strict';
// A fake native host for page tests: installed before any page script as the host the desktop
// program provides, the shell's `__TAVREL_SHELL__` (or, with global: 'native', as the alternative
// host `__TAVREL_NATIVE__`), it answers commands from a script, records every call, and lets the
// test send events.

// The settings the core answers on a first start.
const DEFAULT_SETTINGS = Object.freeze({
  source: 'embedded', start: '01:00:00:00', mode: 'auto', offset: '00:00:00:00',
  direction: 'add', timezone: 'local', copy: true, destination: null, retain: true,
  rename: false, prefix: 'TC_', number: false, recursive: true,
});

const DEFAULT_ANSWERS = {
  ui_ready: { result: null },
  load_settings: { result: DEFAULT_SETTINGS },
  save_settings: { result: null },
};

// Runs inside the page before its scripts. Only data crosses into it (no closures).
function installInPage({ globalName, answers, heldEvents, waitingEvents }) {
  const state = {
    calls: [],
    answers,
    pending: {},          // command -> held calls waiting for resolve/reject
    subscriptions: [],    // every listen, in order: { id, event, handler, active }
    heldListens: {},      // event -> listens whose promise waits for release
    heldEvents: new Set(heldEvents),
    waitingEvents,        // event -> payload sent to its first subscription once in place
    delivered: [],        // waiting events sent so far
  };
  const snapshot = (v) => (v === undefined ? undefined : JSON.parse(JSON.stringify(v)));

  function nextAnswer(command) {
    const a = state.answers[command];
    if (Array.isArray(a)) return a.length > 1 ? a.shift() : a[0];
    return a;
  }

  function invoke(command, args) {
    state.calls.push({ command, args: snapshot(args), argCount: arguments.length });
    const a = nextAnswer(command);
    if (!a) return Promise.reject(`fake host: no answer scripted for ${command}`);
    if (a.hold) {
      return new Promise((resolve, reject) => {
        (state.pending[command] = state.pending[command] || []).push({ resolve, reject });
      });
    }
    if ('error' in a) return Promise.reject(a.error);
    return Promise.resolve(snapshot(a.result));
  }

  function listen(event, handler) {
    const sub = { id: state.subscriptions.length + 1, event, handler, active: false };
    state.subscriptions.push(sub);
    const establish = () => {
      sub.active = true;
      if (Object.prototype.hasOwnProperty.call(state.waitingEvents, event)) {
        const payload = state.waitingEvents[event];
        delete state.waitingEvents[event];
        // As the shell does: the answer to the listen first, the event in a message of its own.
        setTimeout(() => {
          state.delivered.push(event);
          sub.handler({ event, id: sub.id, payload });
        });
      }
      return () => { sub.active = false; };
    };
    if (!state.heldEvents.has(event)) return Promise.resolve().then(establish);
    return new Promise((resolve) => {
      (state.heldListens[event] = state.heldListens[event] || []).push(() => resolve(establish()));
    });
  }

  window.__fakeHost = state;
  const host = { invoke, listen };
  Object.defineProperty(window, globalName, {
    value: globalName === '__TAVREL_SHELL__' ? Object.freeze(host) : host,
    configurable: false, writable: false, enumerable: false,
  });
}

class FakeHost {
  // options: { global: 'shell' (default) | 'native', answers: { command: answer | [answers...] },
  //            holdListen: [event names whose subscription stays pending until releaseListen],
  //            waitingEvents: { event: payload } sent once, to the first subscription, as soon as
  //            it is in place, as the shell sends the news it held for a page loaded again }
  // An answer is { result: value }, { error: 'text' } or { hold: true } (settled later by
  // resolve/reject). A list is used one answer per call; its last answer repeats.
  constructor(options = {}) {
    this.kind = options.global || 'shell';
    this.globalName = this.kind === 'shell' ? '__TAVREL_SHELL__' : '__TAVREL_NATIVE__';
    this.dragPrefix = this.kind === 'shell' ? 'tavrel' : 'native';
    this.answers = { ...DEFAULT_ANSWERS, ...(options.answers || {}) };
    this.heldEvents = options.holdListen || [];
    this.waitingEvents = options.waitingEvents || {};
    this.page = null;
  }

  async install(page) {
    this.page = page;
    await page.addInitScript(installInPage, {
      globalName: this.globalName, answers: this.answers, heldEvents: this.heldEvents,
      waitingEvents: this.waitingEvents,
    });
  }

  // Every command call so far, in order: [{ command, args, argCount }].
  calls() {
    return this.page.evaluate(() => window.__fakeHost.calls);
  }

  async callsOf(command) {
    return (await this.calls()).filter((c) => c.command === command);
  }

  waitForCall(command, count = 1) {
    return this.page.waitForFunction(
      ([c, n]) => window.__fakeHost.calls.filter((x) => x.command === c).length >= n,
      [command, count]);
  }

  // Answers later calls of a command differently.
  setAnswer(command, answer) {
    return this.page.evaluate(([c, a]) => { window.__fakeHost.answers[c] = a; }, [command, answer]);
  }

  // Settles the oldest held call of a command.
  resolve(command, value = null) {
    return this.page.evaluate(([c, v]) => window.__fakeHost.pending[c].shift().resolve(v),
      [command, value]);
  }

  reject(command, text) {
    return this.page.evaluate(([c, t]) => window.__fakeHost.pending[c].shift().reject(t),
      [command, text]);
  }

  // Every listen so far, in order: [{ event, active }].
  subscriptions() {
    return this.page.evaluate(() =>
      window.__fakeHost.subscriptions.map(({ event, active }) => ({ event, active })));
  }

  // Lets the held subscriptions to an event take effect.
  releaseListen(event) {
    return this.page.evaluate(async (e) => {
      for (const release of window.__fakeHost.heldListens[e] || []) release();
      window.__fakeHost.heldListens[e] = [];
      await Promise.resolve();
    }, event);
  }

  // Sends an event to its active handlers in subscription order, as the host does;
  // resolves to the number of handlers called.
  emit(event, payload = null) {
    return this.page.evaluate(([e, p]) => {
      const subs = window.__fakeHost.subscriptions.filter((s) => s.active && s.event === e);
      for (const s of subs) s.handler({ event: e, id: s.id, payload: p });
      return subs.length;
    }, [event, payload]);
  }

  // The window's drag events: 'enter', 'leave' or 'drop'.
  drag(kind, paths = []) {
    const payload = kind === 'leave' ? null : { paths, position: { x: 10, y: 10 } };
    return this.emit(`${this.dragPrefix}://drag-${kind}`, payload);
  }
}

module.exports = { FakeHost, DEFAULT_SETTINGS };
