// Start-up failures as a user meets them: the program's own texts on standard error and a
// failing exit status, before any window exists.
"use strict";
const { test } = require("node:test");
const assert = require("node:assert/strict");
const { spawnSync } = require("node:child_process");

function start(env) {
  return spawnSync(process.env.TAVREL_BINARY, [], { env, encoding: "utf8", timeout: 30000 });
}

test("without a display the program cannot start and says so", () => {
  const { DISPLAY, WAYLAND_DISPLAY, ...env } = process.env;
  const run = start(env);
  assert.notEqual(run.status, 0);
  assert.equal(run.stderr.trim().split("\n").at(-1), "Tavrel could not start: cannot open the display");
});

test("without a configuration folder the set-up step ends the program with its text", () => {
  const { XDG_CONFIG_HOME, HOME, ...env } = process.env;
  const run = start(env);
  assert.notEqual(run.status, 0);
  assert.equal(run.stderr.trim().split("\n").at(-1), "Application data directory is unavailable");
});
