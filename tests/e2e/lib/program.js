// The desktop program under test: the automation build started by WebKitWebDriver with a
// configuration folder of its own, and the page-side helpers every end-to-end test uses.
"use strict";
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { Driver, sleep } = require("./webdriver");
const { makeMovie } = require("./movies");
const x11 = require("./x11");

const binary = process.env.TAVREL_BINARY;
const artifacts = process.env.TAVREL_E2E_ARTIFACTS || path.resolve(__dirname, "../../../build");

async function until(condition, what, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await condition();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

class Program {
  // Starts the program and waits until its page is loaded with the shell's primitives; `env`
  // adds to the program's environment.
  static async launch({ program = binary, env = {} } = {}) {
    if (!program) throw new Error("TAVREL_BINARY names the automation build of the program");
    const home = fs.mkdtempSync(path.join(os.tmpdir(), "tavrel-e2e-"));
    const configHome = path.join(home, "config");
    fs.mkdirSync(configHome);
    const driver = await Driver.start({ env: { ...process.env, ...env, XDG_CONFIG_HOME: configHome, HOME: home } });
    const started = new Program(driver, home, configHome);
    try {
      await driver.newSession(program, ["--automation"]);
      await driver.setScriptTimeout(120000);
      await until(
        () => driver.execute("return document.readyState === 'complete' && !!window.__TAVREL_SHELL__"),
        "the page",
      );
      started.window = await until(() => x11.programWindows()[0], "the program's window");
    } catch (failure) {
      await started.quit();
      throw failure;
    }
    return started;
  }

  constructor(driver, home, configHome) {
    this.driver = driver;
    this.home = home;
    this.configHome = configHome;
    this.window = null;
  }

  // Calls a command through the shell's injected primitives, as the page's bridge does.
  // Resolves with {ok: true, value} or {ok: false, error} (the rejection as the page sees it).
  invoke(command, args) {
    return this.driver.executeAsync(
      `const [command, args, done] = arguments;
       window.__TAVREL_SHELL__.invoke(command, args).then(
         (value) => done({ ok: true, value }),
         (error) => done({ ok: false, error, type: typeof error }));`,
      [command, args],
    );
  }

  // Starts a call without waiting for its answer; settled() reads it later.
  start(command, args) {
    return this.driver.execute(
      `const [command, args] = arguments;
       const calls = (window.__e2eCalls ??= []);
       const call = { done: false };
       calls.push(call);
       window.__TAVREL_SHELL__.invoke(command, args).then(
         (value) => Object.assign(call, { done: true, ok: true, value }),
         (error) => Object.assign(call, { done: true, ok: false, error }));
       return calls.length - 1;`,
      [command, args],
    );
  }

  async settled(call, timeoutMs = 60000) {
    return until(async () => {
      const state = await this.driver.execute("return window.__e2eCalls[arguments[0]];", [call]);
      return state.done ? state : null;
    }, `the answer of call ${call}`, timeoutMs);
  }

  // Records every delivery of these events in the page.
  async record(...events) {
    const answer = await this.driver.executeAsync(
      `const events = arguments[0], done = arguments[arguments.length - 1];
       window.__e2eEvents ??= [];
       Promise.all(events.map((name) => window.__TAVREL_SHELL__.listen(name, (event) => window.__e2eEvents.push(event))))
         .then(() => done({ ok: true }), (error) => done({ ok: false, error: String(error) }));`,
      [events],
    );
    if (!answer.ok) throw new Error(answer.error);
  }

  events(name) {
    return this.driver.execute(
      "return (window.__e2eEvents || []).filter((event) => !arguments[0] || event.event === arguments[0]);",
      [name ?? null],
    );
  }

  waitForEvent(name, predicate = () => true, timeoutMs = 15000) {
    return until(async () => (await this.events(name)).find(predicate), `event ${name}`, timeoutMs);
  }

  settingsFile() {
    return path.join(this.configHome, "Tavrel", "settings.json");
  }

  // Asks for a window whose page area is `size` and waits until the page has it.
  async resizeView(size) {
    await this.driver.setWindowRect(size);
    return until(async () => {
      const inner = await this.driver.execute("return [innerWidth, innerHeight];");
      return inner[0] === size.width && inner[1] === size.height ? inner : null;
    }, `a ${size.width}×${size.height} view`);
  }

  // Drawn without compositing, the view answers a screenshot only once it draws again, which a
  // settled page never does: the page is made to draw once more after the request (an opacity
  // change of a thousandth, undone).
  async saveScreenshot(name) {
    const file = path.join(artifacts, name);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    await this.driver.execute(`const body = document.body;
      body.style.opacity = "0.999";
      setTimeout(() => { body.style.opacity = ""; }, 100);`);
    fs.writeFileSync(file, await this.driver.screenshot());
    return file;
  }

  // Imports `count` copies of one small movie through the page's import flow, from a folder of
  // their own, and waits until the queue shows at least that many rows.
  async importCopiesOfAMovie(count) {
    const folder = path.join(this.home, `movies-${count}`);
    fs.mkdirSync(folder);
    const first = makeMovie(path.join(folder, "A000_C001.mov"));
    for (let i = 1; i < count; i += 1) fs.copyFileSync(first, path.join(folder, `A${String(i).padStart(3, "0")}_C001.mov`));
    await this.driver.execute("importPaths(arguments[0]);", [[folder]]);
    await until(
      () => this.driver.execute("return document.querySelectorAll('#movie-list > .movie-row').length >= arguments[0];", [count]),
      `${count} rows`,
      60000,
    );
  }

  // Whether the program's window still exists.
  isOpen() {
    return x11.programWindows().includes(this.window);
  }

  async quit() {
    await this.driver.stop();
    fs.rmSync(this.home, { recursive: true, force: true });
  }
}

module.exports = { Program, until };
