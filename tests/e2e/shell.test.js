// The shell as the page meets it: pages from the program's own scheme under the configured
// policy, the capability, commands reaching the core, settings on disk, the window on screen.
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const crypto = require("node:crypto");
const fs = require("node:fs");
const path = require("node:path");
const { execFileSync } = require("node:child_process");
const { Program } = require("./lib/program");
const { sleep } = require("./lib/webdriver");
const x11 = require("./lib/x11");

const primitives = fs.readFileSync(path.join(__dirname, "../../desktop/src/config/page_primitives.js"));
const shellHash = `'sha256-${crypto.createHash("sha256").update(primitives).digest("base64")}'`;
const expectedPolicy =
  `default-src 'self'; script-src 'self' ${shellHash}; style-src 'self'; img-src 'self' data:; ` +
  "connect-src ipc: ipc://localhost; object-src 'none'; frame-src 'none'; media-src 'none'";

const appIcon = path.join(__dirname, "../../ui/brand/app-icon.png");

let program;
before(async () => {
  program = await Program.launch();
});
after(async () => {
  await program?.quit();
});

test("the page comes from the tavrel scheme with the frozen shell global", async () => {
  assert.equal(await program.driver.url(), "tavrel://app/index.html");
  assert.deepEqual(
    await program.driver.execute(
      `window.__TAVREL_SHELL__ = {};
       return { frozen: Object.isFrozen(window.__TAVREL_SHELL__), keys: Object.keys(window.__TAVREL_SHELL__).sort() };`,
    ),
    { frozen: true, keys: ["invoke", "listen"] },
  );
});

test("an inline script is refused by the served policy header", async () => {
  const outcome = await program.driver.executeAsync(`
    const done = arguments[arguments.length - 1];
    const violations = [];
    document.addEventListener("securitypolicyviolation",
      (event) => violations.push({ directive: event.effectiveDirective, policy: event.originalPolicy }));
    const script = document.createElement("script");
    script.textContent = "window.__inlineRan = true;";
    document.head.appendChild(script);
    setTimeout(() => done({ ran: window.__inlineRan === true, violations }), 500);`);
  assert.equal(outcome.ran, false);
  assert.ok(
    outcome.violations.some((v) => v.directive === "script-src-elem" || v.directive === "script-src"),
    JSON.stringify(outcome.violations),
  );
  assert.ok(outcome.violations.some((v) => v.policy === expectedPolicy), JSON.stringify(outcome.violations));
});

test("page files load from the table and a path outside it fails", async () => {
  const loads = await program.driver.executeAsync(`
    const done = arguments[arguments.length - 1];
    const load = (src) => new Promise((resolve) => {
      const image = new Image();
      image.onload = () => resolve("loaded");
      image.onerror = () => resolve("failed");
      image.src = src;
    });
    Promise.all(["brand/tavrel-mark.png", "brand/missing.png", "brand/tavrel-mark.PNG"].map(load)).then(done);`);
  assert.deepEqual(loads, ["loaded", "failed", "failed"]);
});

test("the view neither navigates away nor opens windows", async () => {
  await program.driver.execute(`location.href = "file:///etc/hostname";`);
  await sleep(500);
  assert.equal(await program.driver.url(), "tavrel://app/index.html");
  assert.equal(await program.driver.execute(`return window.open("tavrel://app/index.html") === null;`), true);
  await sleep(300);
  assert.equal(x11.programWindows().length, 1);
});

test("the capability allows listening and window drags and refuses other shell commands", async () => {
  assert.deepEqual(await program.invoke("shell:window|start_dragging", {}), { ok: true, value: null });
  await program.record("progress");
  for (const command of ["shell:window|set_size", "shell:event|emit", "shell:path|resolve"]) {
    assert.deepEqual(await program.invoke(command, {}), {
      ok: false,
      error: `${command} not allowed by capability local-ui`,
      type: "string",
    });
  }
});

test("program commands reach the core; unknown names are refused", async () => {
  const settings = await program.invoke("load_settings", {});
  assert.equal(settings.ok, true);
  assert.equal(settings.value.prefix, "TC_");
  const unsendable = await program.driver.executeAsync(`
    const done = arguments[arguments.length - 1];
    window.__TAVREL_SHELL__.invoke("load_settings", { size: 1n }).then(
      () => done("resolved"), (error) => done(typeof error));`);
  assert.equal(unsendable, "string");
  // JSON.stringify writes a lone surrogate as an escape the core's JSON reader refuses.
  assert.deepEqual(await program.invoke("load_settings", { text: "\ud800" }), {
    ok: false,
    error: "A command call needs a command name",
    type: "string",
  });
  assert.deepEqual(await program.invoke("Cancel", {}), { ok: false, error: "Command Cancel not found", type: "string" });
  assert.deepEqual(await program.invoke("reveal", {}), {
    ok: false,
    error: "invalid args `file` for command `reveal`: command reveal missing required key file",
    type: "string",
  });
});

test("saved settings reach the disk and come back", async () => {
  const current = (await program.invoke("load_settings", {})).value;
  const changed = { ...current, prefix: "E2E_", copy: false, unknownKey: 1 };
  assert.deepEqual(await program.invoke("save_settings", { value: changed }), { ok: true, value: null });
  const onDisk = JSON.parse(fs.readFileSync(program.settingsFile(), "utf8"));
  assert.equal(onDisk.prefix, "E2E_");
  assert.equal(onDisk.copy, false);
  assert.equal("unknownKey" in onDisk, false);
  assert.deepEqual((await program.invoke("load_settings", {})).value, onDisk);
});

test("the window carries the application icon", { skip: !fs.existsSync(appIcon) && "the page has no icon" }, () => {
  const icons = execFileSync("xprop", ["-id", program.window, "_NET_WM_ICON"], { encoding: "utf8" });
  assert.match(icons, /Icon \(32 x 32\)/);
});

test("a screenshot of the window", async () => {
  const file = await program.saveScreenshot("e2e-window.png");
  assert.ok(fs.statSync(file).size > 10000);
});
