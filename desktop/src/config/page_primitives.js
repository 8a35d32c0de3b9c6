// The shell's page primitives: command calls, event subscriptions and window moves from the
// page's drag regions. Runs before any script of the page, in the main frame of its own pages.
(() => {
  "use strict";
  const channel = window.webkit.messageHandlers.tavrel;
  const post = channel.postMessage.bind(channel);
  const calls = new Map();
  // Names this page in its calls: an answer for an earlier page of the view, whose calls were
  // numbered from 1 as well, never settles a call of this one.
  const page = Array.from(crypto.getRandomValues(new Uint32Array(4)), (part) => part.toString(16)).join("-");
  const listeners = new Map();
  let lastCall = 0;
  let lastListener = 0;

  // A call is a message that WebKit does not answer; the shell settles it later by its number.
  // The call itself travels as JSON text: what JSON cannot carry fails here instead of leaving
  // the call unanswered.
  function invoke(command, args) {
    return new Promise((resolve, reject) => {
      const call = ++lastCall;
      let text;
      try {
        text = JSON.stringify({ command: String(command), args: args === undefined ? {} : args });
      } catch (failure) {
        reject(failure instanceof Error ? failure.message : failure);
        return;
      }
      calls.set(call, { resolve, reject });
      post({ page, call, text });
    });
  }

  // The shell calls this with the answer's data as arguments, never as script text.
  function settle(toPage, call, outcome, text) {
    if (toPage !== page) return;
    const pending = calls.get(call);
    if (!pending) return;
    calls.delete(call);
    if (outcome === "value") pending.resolve(JSON.parse(text));
    else pending.reject(text);
  }

  async function listen(event, handler) {
    const id = ++lastListener;
    listeners.set(id, handler);
    try {
      await invoke("shell:event|listen", { event, handler: id });
    } catch (failure) {
      listeners.delete(id);
      throw failure;
    }
    return () => {
      if (!listeners.delete(id)) return Promise.resolve(null);
      return invoke("shell:event|unlisten", { event, eventId: id });
    };
  }

  // The shell calls this with the event's data as arguments, never as script text.
  function deliver(listener, event, payloadText) {
    const handler = listeners.get(listener);
    if (!handler) return;
    try {
      handler({ event, id: listener, payload: JSON.parse(payloadText) });
    } catch (failure) {
      console.error(failure);
    }
  }

  // A press anywhere inside a drag region, on its texts too, moves the window.
  document.addEventListener("mousedown", (press) => {
    if (press.button !== 0 || !(press.target instanceof Element)) return;
    if (!press.target.closest("[data-tavrel-drag-region]")) return;
    press.preventDefault();
    invoke("shell:window|start_dragging", {}).catch((failure) => console.error(failure));
  });

  const shell = { invoke, listen };
  Object.defineProperty(shell, Symbol.for("tavrel.deliver"), { value: deliver });
  Object.defineProperty(shell, Symbol.for("tavrel.settle"), { value: settle });
  Object.defineProperty(window, "__TAVREL_SHELL__", { value: Object.freeze(shell), enumerable: true });
})();
