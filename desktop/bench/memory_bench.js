// Resident memory of the real program over a long session of copy-mode batches: the automation
// build started by WebKitWebDriver, one import, then the same movies written again and again.
//   node memory_bench.js <automation build of tavrel> <movie folder> <writes>
"use strict";
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { Driver } = require("../../tests/e2e/lib/webdriver");
const { timedInvoke, untilPageReady } = require("./program_calls");

function residentKb(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, "utf8");
  return Number(/^VmRSS:\s+(\d+)/m.exec(status)[1]);
}

function childrenOf(pid) {
  return fs
    .readdirSync(`/proc/${pid}/task`)
    .flatMap((task) => fs.readFileSync(`/proc/${pid}/task/${task}/children`, "utf8").trim().split(/\s+/))
    .filter(Boolean)
    .map(Number);
}

const commandName = (pid) => fs.readFileSync(`/proc/${pid}/comm`, "utf8").trim();

(async () => {
  const [binary, folder, writes = "3000"] = process.argv.slice(2);
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "tavrel-bench-"));
  const driver = await Driver.start({ env: { ...process.env, XDG_CONFIG_HOME: home, HOME: home } });
  try {
    await driver.newSession(binary, ["--automation"]);
    await driver.setScriptTimeout(600000);
    await untilPageReady(driver);
    const [program] = childrenOf(driver.child.pid);
    const imported = await timedInvoke(driver, "import_movies", { paths: [folder], recursive: false },
                                       "(value) => value.files.map((movie) => movie.id)");
    if (!imported.ok) throw new Error(`import failed: ${imported.error}`);
    const ids = imported.value;
    const timecodes = Object.fromEntries(ids.map((id) => [id, "01:00:00:00"]));
    const samples = [];
    for (let written = 0; written < Number(writes); ) {
      fs.rmSync(path.join(folder, "Tavrel Output"), { recursive: true, force: true });
      const batch = await timedInvoke(driver, "process_movies", { ids, options: { copy: true }, timecodes },
                                      "(value) => value.results.filter((result) => result.state === 'done').length");
      if (!batch.ok || batch.value !== ids.length) throw new Error(`batch failed: ${batch.error || batch.value}`);
      written += batch.value;
      const web = childrenOf(program).map((pid) => `${commandName(pid)} ${residentKb(pid)} kB`).join(", ");
      samples.push({ written, kb: residentKb(program) });
      console.log(`${written} writes: program ${samples.at(-1).kb} kB; ${web}`);
    }
    // The first half warms up (the web engine's heaps, the allocator's arenas); the second should stay flat.
    const from = samples[Math.floor(samples.length / 2)];
    const to = samples.at(-1);
    console.log(`program growth from ${from.written} to ${to.written} writes: ${((to.kb - from.kb) / (to.written - from.written)).toFixed(2)} kB per write`);
  } finally {
    await driver.stop();
    fs.rmSync(home, { recursive: true, force: true });
  }
})().catch((failure) => {
  console.error(failure);
  process.exit(1);
});
