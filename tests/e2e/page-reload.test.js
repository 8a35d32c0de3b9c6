// The page loaded again under a running program: after a reload, or after its web process was
// killed (as an out-of-memory kill or a fault in WebKit would end it). The window gets a working
// page back, a batch the old page started is cancelled as its Cancel would (at once when the web
// process ends, however long the new one takes to start), and the new page says what happened.
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { execFileSync } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { Program, until } = require("./lib/program");
const { sleep } = require("./lib/webdriver");
const { makeMovie } = require("./lib/movies");
const { programWithSlowEngine } = require("./lib/slow-engine");
const frame = require("./lib/window-frame");
const x11 = require("./lib/x11");

const RESTARTED = "The page stopped unexpectedly and was loaded again.";
const RELOADED = "The page was loaded again.";
const MOVIES = 6;
// What the new page says of a batch of MOVIES that was cancelled with some written.
const cancelledAfter = (written) =>
  `The running batch was cancelled. Movies already written are kept. ${written} of ${MOVIES} movies written and verified.`;

// A program whose engine takes two seconds over each write (three over the second movie, so that
// a test acting once it started knows the first alone is written), so that a batch of the movies
// runs for thirteen seconds, and three seconds to describe a movie named "late ...".
let layout;
let slowProgram;
let sources;
before(() => {
  // The wait holds none of the engine's streams, so a cancel ends the run at once.
  layout = programWithSlowEngine(
    '  "write take 1.mov") sleep 3 </dev/null >/dev/null 2>&1;;\n' +
      '  "write "*) sleep 2 </dev/null >/dev/null 2>&1;;\n  "probe late"*) sleep 3 </dev/null >/dev/null 2>&1;;',
  );
  slowProgram = path.join(layout, "tavrel");
  const first = makeMovie(path.join(layout, "take 0.mov"), { seconds: 0.2 });
  sources = [first];
  for (let k = 1; k < MOVIES; k += 1) {
    sources.push(path.join(layout, `take ${k}.mov`));
    fs.copyFileSync(first, sources[k]);
  }
});
after(() => {
  if (layout) fs.rmSync(layout, { recursive: true, force: true });
});

// How the page's last script arrives: at once, or late, as a busy machine serves it, after the
// bridge has listened for the news of a page loaded again.
const arrivals = [
  { name: "", env: {} },
  { name: ", its last script late", env: { TAVREL_AUTOMATION_LATE_PAGE_FILE: "renderer.js:400" } },
];

const programPid = (program) => Number(x11.xdotool("getwindowpid", program.window));

// The program's WebKit web process, a child of the program; none between the end of one and
// the start of the next.
function webProcessOf(program) {
  const children = execFileSync("ps", ["--ppid", programPid(program), "-o", "pid=,comm="], { encoding: "utf8" });
  const line = children.split("\n").find((entry) => /\bWebKitWebProc/.test(entry));
  return line ? Number(line.trim().split(/\s+/)[0]) : null;
}

// The page's message line once a loaded page shows one.
function messageLine(program, timeoutMs = 20000) {
  return until(() => program.driver.execute(`
    const line = document.readyState === "complete" && window.__TAVREL_SHELL__ && document.getElementById("message");
    return line && !line.hidden ? { text: line.textContent, error: line.classList.contains("error") } : null;`),
  "the new page's message", timeoutMs);
}

function screenArea(area) {
  return execFileSync("import", ["-window", "root", "-crop", `${area.width}x${area.height}+${area.x}+${area.y}`, "png:-"]);
}

// How a fresh page shows the text as an error in its message line: the screen area and its picture.
async function messageAsShown(text) {
  const program = await Program.launch();
  try {
    const box = await program.driver.execute(`
      message(arguments[0], true);
      const box = document.getElementById("message").getBoundingClientRect();
      return { x: Math.floor(box.left), y: Math.floor(box.top), width: Math.ceil(box.width), height: Math.ceil(box.height) };`,
    [text]);
    await sleep(500);
    const area = { ...box, ...(await frame.screenPoint(program, box)) };
    return { area, picture: screenArea(area) };
  } finally {
    await program.quit();
    // Gone before the next program starts, which is found by its window.
    await until(() => x11.programWindows().length === 0, "the window to close");
  }
}

function samePicture(a, b) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "tavrel-shot-"));
  try {
    fs.writeFileSync(path.join(folder, "a.png"), a);
    fs.writeFileSync(path.join(folder, "b.png"), b);
    execFileSync("compare", ["-metric", "AE", "-fuzz", "10%", path.join(folder, "a.png"), path.join(folder, "b.png"), "null:"],
      { stdio: "pipe" });
    return true;
  } catch {
    return false; // compare exits 1 when the pictures differ
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

// After its web process was killed WebKitWebDriver ends the session, so the restarted page is
// seen as a user sees it: on the screen, its message line as a fresh page draws the same text.
function showsOnScreen(expected, timeoutMs = 20000) {
  return until(() => samePicture(screenArea(expected.area), expected.picture), "the message on the screen", timeoutMs);
}

// Starts a batch of every source in copy mode; resolves once its first movie is written and the
// second is under way.
async function startBatch(program) {
  await program.record("progress");
  const imported = await program.invoke("import_movies", { paths: sources, recursive: false });
  assert.equal(imported.ok, true, imported.error);
  const ids = imported.value.files.map((movie) => movie.id);
  const timecodes = Object.fromEntries(ids.map((id) => [id, "02:00:00:00"]));
  program.start("process_movies", { ids, options: { copy: true, destination: path.join(program.home, "out") }, timecodes });
  await program.waitForEvent("progress", (event) => event.payload.id === ids[1]);
}

function outputs(program) {
  const folder = path.join(program.home, "out");
  return fs.existsSync(folder) ? fs.readdirSync(folder).filter((name) => name.endsWith(".mov")) : [];
}

// The engine's hidden outputs in the output folder.
function hiddenOutputs(program) {
  const folder = path.join(program.home, "out");
  return fs.existsSync(folder) ? fs.readdirSync(folder).filter((name) => name.startsWith(".tavrel-")) : [];
}

// The program's engines that run: the stand-in's shell and the real engine carry its name.
function engines(program) {
  const children = execFileSync("ps", ["--ppid", programPid(program), "-o", "comm="], { encoding: "utf8" });
  return children.split("\n").filter((name) => name.trim() === "tavrel-engine");
}

// Stops the program's next web process the moment it appears, as a machine too busy to start it
// would hold it; answers its process id.
function stopNextWebProcess(program, killed, timeoutMs = 10000) {
  const deadline = Date.now() + timeoutMs;
  const parent = programPid(program);
  while (Date.now() < deadline) {
    for (const task of fs.readdirSync(`/proc/${parent}/task`)) {
      let children = "";
      try {
        children = fs.readFileSync(`/proc/${parent}/task/${task}/children`, "utf8");
      } catch {
        continue; // the thread ended meanwhile
      }
      for (const pid of children.split(" ").filter(Boolean).map(Number)) {
        if (pid === killed) continue;
        let name = "";
        try {
          name = fs.readFileSync(`/proc/${pid}/comm`, "utf8");
        } catch {
          continue;
        }
        if (!/^WebKitWebProc/.test(name)) continue;
        process.kill(pid, "SIGSTOP");
        return pid;
      }
    }
  }
  throw new Error("timed out waiting for a new web process");
}

// No batch goes on writing: the outputs stay as they are and the window closes when asked.
async function batchHasStopped(program) {
  const written = outputs(program).length;
  assert.ok(written < MOVIES, `all ${written} movies were written: the batch was not cancelled`);
  x11.requestClose(program.window);
  await until(() => !program.isOpen(), "the window to close", 5000);
  assert.deepEqual(outputs(program).length, written);
}

test("after its web process was killed with no batch the page is back and says so", async () => {
  const expected = await messageAsShown(RESTARTED);
  const program = await Program.launch({ program: slowProgram });
  const pid = programPid(program);
  try {
    const killed = webProcessOf(program);
    assert.ok(killed, "no web process among the program's children");
    process.kill(killed, "SIGKILL");
    await until(() => (webProcessOf(program) ?? killed) !== killed, "a new web process");
    await showsOnScreen(expected);
    await frame.saveScreen("page-restarted.png");
    x11.requestClose(program.window);
    await until(() => !program.isOpen(), "the window to close", 5000);
  } finally {
    // The driver let go of the program when its page ended.
    if (program.isOpen()) process.kill(pid, "SIGKILL");
    await program.quit();
  }
});

for (const arrival of arrivals) {
  test(`a batch stops when its web process is killed, while the new one is held from starting${arrival.name}`, async () => {
    const expected = await messageAsShown(`${RESTARTED} ${cancelledAfter(1)}`);
    const program = await Program.launch({ program: slowProgram, env: arrival.env });
    const pid = programPid(program);
    let stopped = null;
    try {
      await startBatch(program);
      const killed = webProcessOf(program);
      assert.ok(killed, "no web process among the program's children");
      const written = outputs(program);
      assert.equal(written.length, 1);
      process.kill(killed, "SIGKILL");
      const killedAt = Date.now();
      stopped = stopNextWebProcess(program, killed);
      // Within 2 s of the kill no engine runs, and while the new page cannot start, the batch
      // writes nothing more: each movie takes the engine 2 s, so a batch going on would show.
      await until(() => engines(program).length === 0, "the engine to end", 2000);
      assert.ok(Date.now() - killedAt < 2000);
      while (Date.now() - killedAt < 6000) {
        assert.deepEqual(engines(program), [], "an engine runs while the new page is held");
        assert.deepEqual(outputs(program), written, "a movie was written while the new page was held");
        await sleep(100);
      }
      assert.deepEqual(hiddenOutputs(program), [], "the cancelled movie's engine output is left");
      await frame.saveScreen(`page-held${arrival.name ? "-late" : ""}.png`);
      process.kill(stopped, "SIGCONT");
      stopped = null;
      // The new page says what became of the batch, as a fresh page shows the same text.
      await showsOnScreen(expected);
      await frame.saveScreen(`page-restarted-batch${arrival.name ? "-late" : ""}.png`);
      await batchHasStopped(program);
    } finally {
      if (stopped) process.kill(stopped, "SIGCONT");
      if (program.isOpen()) process.kill(pid, "SIGKILL");
      await program.quit();
    }
  });
}

for (const arrival of arrivals) {
  test(`after a reload during a batch the page says the batch was cancelled${arrival.name}`, async () => {
    const program = await Program.launch({ program: slowProgram, env: arrival.env });
    try {
      await startBatch(program);
      await program.driver.sessionRequest("POST", "/refresh", {});
      const line = await messageLine(program);
      assert.deepEqual(line, { text: `${RELOADED} ${cancelledAfter(1)}`, error: true });
      await batchHasStopped(program);
    } finally {
      await program.quit();
    }
  });
}

test("an answer for the page before a reload never settles a call of the new page", async () => {
  const program = await Program.launch({ program: slowProgram });
  try {
    const late = path.join(layout, "late take.mov");
    fs.copyFileSync(sources[0], late);
    const clips = Array.from({ length: 100 }, (_, k) => path.join(program.home, `clip ${k}.mov`));
    for (const clip of clips) fs.copyFileSync(sources[0], clip);
    // The old page numbers a few calls, then posts one more as it goes: its answer comes late.
    for (let k = 0; k < 20; k += 1) assert.equal((await program.invoke("load_settings", {})).ok, true);
    await program.driver.execute(
      `addEventListener("pagehide", () => __TAVREL_SHELL__.invoke("import_movies", { paths: [arguments[0]], recursive: false }));`,
      [late],
    );
    await program.driver.sessionRequest("POST", "/refresh", {});
    // The new page's calls, numbered from 1 as well, wait behind the late import meanwhile.
    await program.driver.execute(
      `window.__imports = arguments[0].map((clip) => {
         const call = { done: false };
         __TAVREL_SHELL__.invoke("import_movies", { paths: [clip], recursive: false }).then(
           (value) => Object.assign(call, { done: true, names: value.files.map((file) => file.name) }),
           (error) => Object.assign(call, { done: true, error }));
         return call;
       });`,
      [clips],
    );
    const answers = await until(async () => {
      const calls = await program.driver.execute("return window.__imports;");
      return calls.every((call) => call.done) && calls;
    }, "the new page's answers", 60000);
    assert.deepEqual(answers.map((call) => call.names), clips.map((clip) => [path.basename(clip)]));
  } finally {
    await program.quit();
  }
});

// The visible tooltip windows on the display.
function tooltipWindows() {
  let windows;
  try {
    windows = x11.xdotool("search", "--onlyvisible", "--name", ".").split("\n").filter(Boolean);
  } catch {
    return [];
  }
  return windows.filter((window) => {
    try {
      return execFileSync("xprop", ["-id", window, "_NET_WM_WINDOW_TYPE"], { encoding: "utf8" }).includes("_TOOLTIP");
    } catch {
      return false; // gone meanwhile
    }
  });
}

test("a tooltip of the page before a reload does not stay over the new page", async () => {
  const program = await Program.launch();
  try {
    const point = await program.driver.execute(`
      const heading = document.querySelector("h1");
      heading.title = "A tooltip of the old page";
      const box = heading.getBoundingClientRect();
      return { x: Math.round(box.left + 40), y: Math.round(box.top + box.height / 2) };`);
    const at = await frame.screenPoint(program, point);
    x11.xdotool("mousemove", String(at.x - 5), String(at.y));
    await sleep(200);
    x11.xdotool("mousemove", String(at.x), String(at.y));
    await until(() => tooltipWindows().length > 0, "the tooltip");
    await program.driver.sessionRequest("POST", "/refresh", {});
    await until(() => tooltipWindows().length === 0, "the tooltip to go", 3000);
    // The new page's own tooltips still show.
    await program.driver.execute(`document.querySelector("h1").title = "A tooltip of the new page";`);
    x11.xdotool("mousemove", String(at.x - 5), String(at.y));
    await sleep(200);
    x11.xdotool("mousemove", String(at.x), String(at.y));
    await until(() => tooltipWindows().length > 0, "the new page's tooltip");
  } finally {
    await program.quit();
  }
});
