'use strict';
// The in-page half of the render benchmark, shared by the Chromium run (fake host) and the
// WebKitGTK run (the real program). Runs inside the page: each round causes one render pass,
// as after a keystroke in the offset field or a progress event of a batch, and returns the time
// of the script work alone and of the script work plus the style and layout it causes. Every
// row, in view or not, shows its new content when the pass ends.

// Both runs' queues cycle through these frame rates, each with a start timecode it allows.
const RATES = [['24000/1001', '01:00:00:00'], ['25/1', '10:00:00:00'], ['30000/1001', '09:42:18;20'],
  ['60000/1001', '23:59:59;59'], ['50/1', '00:00:10:00']];

// `shellListener` is the shell's listener number of the page's progress subscription; without
// it the event comes through the fake host.
function measure({ rounds, kind, shellListener }) {
  const field = document.getElementById('offset');
  const list = document.getElementById('movie-list');
  const progressSender = () => {
    if (shellListener === undefined || shellListener === null) {
      const progress = window.__fakeHost.subscriptions.find((s) => s.active && s.event === 'progress');
      return (payload) => progress.handler({ event: 'progress', id: progress.id, payload });
    }
    const deliver = window.__TAVREL_SHELL__[Symbol.for('tavrel.deliver')];
    return (payload) => deliver(shellListener, 'progress', JSON.stringify(payload));
  };
  const sendProgress = kind === 'keystroke' ? null : progressSender();
  const ids = [...list.children].map((row) => row.dataset.id);
  const act = kind === 'keystroke'
    ? (i) => {
      field.value = `00:00:0${i % 10}:0${i % 7}`;
      field.dispatchEvent(new InputEvent('input', { bubbles: true, data: String(i % 7) }));
    }
    : (i) => sendProgress({
      id: ids[i % ids.length], index: i % ids.length, total: ids.length,
      state: 'processing', progress: (i % 10) / 10 });
  const script = [];
  const withLayout = [];
  for (let i = 0; i < rounds; i += 1) {
    const start = performance.now();
    act(i);
    const afterScript = performance.now();
    void list.getBoundingClientRect().height; // forces the style and layout of the new rows
    void document.body.offsetHeight;
    script.push(afterScript - start);
    withLayout.push(performance.now() - start);
  }
  return { script, withLayout, rows: list.children.length };
}

function summary(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return `median ${at(0.5).toFixed(2)} ms, p95 ${at(0.95).toFixed(2)} ms, worst ${sorted[sorted.length - 1].toFixed(2)} ms`;
}

function report(title, result) {
  console.log(`${title}, ${result.rows} rows:`);
  console.log(`  script            ${summary(result.script)}`);
  console.log(`  script + layout   ${summary(result.withLayout)}`);
}

module.exports = { measure, summary, report, RATES };
