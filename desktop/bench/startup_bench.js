// Start-up time of the desktop program: from asking WebKitWebDriver for a session (which starts
// the automation build) until a command of the page has been answered by the core.
//   node startup_bench.js <automation build of tavrel> <runs>
"use strict";
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { Driver, sleep } = require("../../tests/e2e/lib/webdriver");

async function once(binary) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "tavrel-bench-"));
  const driver = await Driver.start({ env: { ...process.env, XDG_CONFIG_HOME: home } });
  try {
    const started = process.hrtime.bigint();
    await driver.newSession(binary, ["--automation"]);
    for (;;) {
      const answered = await driver.executeAsync(
        `const done = arguments[arguments.length - 1];
         if (document.readyState !== "complete" || !window.__TAVREL_SHELL__) { done(false); return; }
         window.__TAVREL_SHELL__.invoke("load_settings", {}).then(() => done(true), () => done(false));`,
      );
      if (answered) break;
      await sleep(5);
    }
    return Number(process.hrtime.bigint() - started) / 1e6;
  } finally {
    await driver.stop();
    fs.rmSync(home, { recursive: true, force: true });
  }
}

(async () => {
  const [binary, runs = "5"] = process.argv.slice(2);
  const times = [];
  for (let run = 0; run < Number(runs); run += 1) times.push(await once(binary));
  times.sort((a, b) => a - b);
  console.log(`start to first answered command: median ${times[times.length >> 1].toFixed(0)} ms ` +
              `(min ${times[0].toFixed(0)}, max ${times.at(-1).toFixed(0)}, ${times.length} runs)`);
})().catch((failure) => {
  console.error(failure);
  process.exit(1);
});
