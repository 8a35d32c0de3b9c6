// A copy of the program whose engine waits before some of its runs, so that a test can act
// while an import or a batch is under way. The program finds its engine beside itself, so the
// copy gets a stand-in that waits, then runs the real engine.
"use strict";
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");

// waits: the shell `case` branches on the engine's command ($1) and input ($2) that sleep.
// Returns the copy's folder; its program is "tavrel" in it.
function programWithSlowEngine(waits) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "tavrel-slow-"));
  fs.mkdirSync(path.join(folder, "bin"));
  fs.copyFileSync(process.env.TAVREL_BINARY, path.join(folder, "tavrel"));
  fs.chmodSync(path.join(folder, "tavrel"), 0o755);
  const engine = path.join(path.dirname(process.env.TAVREL_BINARY), "bin", "tavrel-engine");
  fs.writeFileSync(
    path.join(folder, "bin", "tavrel-engine"),
    `#!/bin/sh\ncase "$1 $(basename "$2")" in\n${waits}\nesac\nexec '${engine}' "$@"\n`,
    { mode: 0o755 },
  );
  return folder;
}

module.exports = { programWithSlowEngine };
