// Import and copy-mode batch through the real program: the automation build started by
// WebKitWebDriver, each command called through the shell's primitives as the page calls it and
// timed on the page's clock from the call to its answer.
//   node program_bench.js <automation build of tavrel> <import folder> <batch folder> <runs>
"use strict";
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { Driver } = require("../../tests/e2e/lib/webdriver");
const { timedInvoke, untilPageReady } = require("./program_calls");

const importSummary = `(value) => ({ ids: value.files.map((movie) => movie.id), errors: value.errors.slice(0, 1),
                                     errorCount: value.errors.length })`;
const batchSummary = `(value) => ({ count: value.results.length, failed: value.results.filter((r) => r.state !== "done").slice(0, 1) })`;

async function importFolder(driver, folder) {
  const answer = await timedInvoke(driver, "import_movies", { paths: [folder], recursive: true }, importSummary);
  if (!answer.ok) throw new Error(`import failed: ${answer.error}`);
  if (answer.value.errorCount) throw new Error(`import errors: ${JSON.stringify(answer.value.errors[0])}`);
  return answer;
}

async function runBatch(driver, ids) {
  const timecodes = Object.fromEntries(ids.map((id) => [id, "01:00:00:00"]));
  const answer = await timedInvoke(driver, "process_movies", { ids, options: { copy: true }, timecodes }, batchSummary);
  if (!answer.ok) throw new Error(`batch failed: ${answer.error}`);
  if (answer.value.failed.length) throw new Error(`batch result: ${JSON.stringify(answer.value.failed[0])}`);
  return answer;
}

function line(what, count, times) {
  const sorted = [...times].sort((a, b) => a - b);
  const median = sorted[sorted.length >> 1];
  const best = sorted[0];
  console.log(
    `${what}: ${count} movies, median ${(median / 1000).toFixed(2)} s ` +
      `(${((count * 1000) / median).toFixed(0)} movies/s, ${(median / count).toFixed(2)} ms/movie); ` +
      `best ${(best / 1000).toFixed(2)} s (${((count * 1000) / best).toFixed(0)} movies/s); ${times.length} runs`,
  );
}

(async () => {
  const [binary, importDir, batchDir, runs = "3"] = process.argv.slice(2);
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "tavrel-bench-"));
  const driver = await Driver.start({ env: { ...process.env, XDG_CONFIG_HOME: home, HOME: home } });
  try {
    await driver.newSession(binary, ["--automation"]);
    await driver.setScriptTimeout(600000);
    await untilPageReady(driver);

    const importTimes = [];
    let imported = 0;
    for (let run = 0; run < Number(runs); run += 1) {
      const answer = await importFolder(driver, importDir);
      imported = answer.value.ids.length;
      importTimes.push(answer.ms);
    }
    line("program import", imported, importTimes);

    const batchTimes = [];
    let processed = 0;
    for (let run = 0; run < Number(runs); run += 1) {
      fs.rmSync(path.join(batchDir, "Tavrel Output"), { recursive: true, force: true });
      const { value } = await importFolder(driver, batchDir);
      const answer = await runBatch(driver, value.ids);
      processed = answer.value.count;
      batchTimes.push(answer.ms);
    }
    line("program copy-mode batch", processed, batchTimes);
  } finally {
    await driver.stop();
    fs.rmSync(home, { recursive: true, force: true });
  }
})().catch((failure) => {
  console.error(failure);
  process.exit(1);
});
