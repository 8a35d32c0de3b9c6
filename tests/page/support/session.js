'use strict';
// One server and one browser per test file; a fresh browser context per opened page.
const { startServer } = require('./server');
const { launchBrowser } = require('./browser');
const { FakeHost } = require('./fake-host');

// Records what the page reports as wrong: policy violations, uncaught errors, console errors.
function watchProblems(page) {
  const problems = { pageErrors: [], consoleErrors: [] };
  page.on('pageerror', (e) => problems.pageErrors.push(e.message));
  page.on('console', (m) => { if (m.type() === 'error') problems.consoleErrors.push(m.text()); });
  return problems;
}

function recordPolicyViolations() {
  window.__policyViolations = [];
  document.addEventListener('securitypolicyviolation', (e) => {
    window.__policyViolations.push({ directive: e.violatedDirective, blocked: e.blockedURI });
  });
}

async function startSession() {
  const server = await startServer();
  const browser = await launchBrowser();
  const contexts = new Set();

  // options: host (FakeHost options, or false for a page without native host; default {}),
  // viewport ({ width, height }, default 1280×940), javaScriptEnabled (default true),
  // path (default 'index.html'), beforeLoad (async (page) => {}, e.g. to route requests),
  // context (further playwright browser-context options, e.g. { userAgent }), waitUntil (what
  // page.goto waits for, default 'load'; 'commit' for a page whose files the test holds back).
  async function open(options = {}) {
    const context = await browser.newContext({
      viewport: options.viewport || { width: 1280, height: 940 },
      javaScriptEnabled: options.javaScriptEnabled !== false,
      ...(options.context || {}),
    });
    contexts.add(context);
    const page = await context.newPage();
    const problems = watchProblems(page);
    await page.addInitScript(recordPolicyViolations);
    const host = options.host === false ? null : new FakeHost(options.host || {});
    if (host) await host.install(page);
    if (options.beforeLoad) await options.beforeLoad(page);
    await page.goto(server.url + (options.path || 'index.html'), { waitUntil: options.waitUntil || 'load' });
    return {
      page, host, problems,
      policyViolations: () => page.evaluate(() => window.__policyViolations),
      close: async () => { contexts.delete(context); await context.close(); },
    };
  }

  async function close() {
    for (const c of contexts) await c.close().catch(() => {});
    await browser.close();
    await server.close();
  }

  return { url: server.url, browser, open, close };
}

module.exports = { startSession };
