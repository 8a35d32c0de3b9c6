// The soak's driver: measures where the page's controls are (automation build, WebDriver), then
// works the delivered program with real X input only, as a user does, for the given minutes.
"use strict";
const { execFileSync, spawn } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { Program, until } = require("../e2e/lib/program");
const { sleep } = require("../e2e/lib/webdriver");
const x11 = require("../e2e/lib/x11");
const { makeMovie, makeLargeMovie } = require("../e2e/lib/movies");

const minutes = Number(process.argv[2] || 60);
const report = process.env.TAVREL_SOAK_REPORT;
const sizes = [
  { width: 1280, height: 940 },
  { width: 1000, height: 620 },
];
const controls = ["#add-files", "#add-folder", "#select-all", "#deselect", "#clear", "#offset", "#zero-offset",
  "#process", "#cancel", "#help", "#close-about", "#source", "#copy", "#movie-list > .movie-row:first-child"];
const windowAt = { x: 40, y: 40 };

const random = (low, high) => low + Math.random() * (high - low);
const pick = (items) => items[Math.floor(Math.random() * items.length)];
const log = (line) => {
  const text = `${new Date().toISOString()} ${line}`;
  console.log(text);
  fs.appendFileSync(path.join(report, "soak.log"), `${text}\n`);
};

// Page coordinates of every control at each window size, and where the page's origin lies
// inside the X window (the same in both builds).
async function measureControls(clips) {
  const program = await Program.launch();
  try {
    x11.xdotool("windowmove", program.window, String(windowAt.x), String(windowAt.y));
    await program.invoke("import_movies", { paths: [clips], recursive: false });
    const layouts = {};
    for (const size of sizes) {
      x11.xdotool("windowsize", "--sync", program.window, String(size.width), String(size.height));
      await sleep(1000);
      await program.driver.execute(`window.__soakPointer = null;
        addEventListener("mousemove", (e) => { window.__soakPointer = { x: e.clientX, y: e.clientY }; });`);
      const frame = x11.windowGeometry(program.window);
      const probe = { x: frame.x + 300, y: frame.y + 300 };
      x11.xdotool("mousemove", String(probe.x), String(probe.y));
      await sleep(200);
      x11.xdotool("mousemove", String(probe.x + 1), String(probe.y + 1));
      const client = await until(() => program.driver.execute("return window.__soakPointer;"), "a pointer move");
      const origin = { x: probe.x + 1 - client.x - frame.x, y: probe.y + 1 - client.y - frame.y };
      const rects = await program.driver.execute(
        `const cancel = document.getElementById("cancel"), about = document.getElementById("about");
         cancel.hidden = false; about.showModal();
         const rects = {};
         for (const selector of arguments[0]) {
           const element = document.querySelector(selector);
           const box = element && element.getBoundingClientRect();
           if (box && box.width > 0) rects[selector] = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
         }
         cancel.hidden = true; about.close();
         return rects;`,
        [controls],
      );
      layouts[`${size.width}x${size.height}`] = { origin, rects };
    }
    return layouts;
  } finally {
    await program.quit();
  }
}

class Soak {
  constructor(layouts, work) {
    this.layouts = layouts;
    this.work = work;
    this.size = sizes[0];
    this.operations = 0;
    this.idlePauses = 0;
    this.crashes = [];
    this.memory = [];
    this.child = null;
  }

  start() {
    const cores = fs.mkdtempSync(path.join(report, "run-"));
    this.cores = cores;
    this.child = spawn(process.env.TAVREL_SOAK_PROGRAM, [], {
      cwd: cores,
      env: { ...process.env, HOME: this.work.home, XDG_CONFIG_HOME: path.join(this.work.home, "config") },
      stdio: ["ignore", "ignore", fs.openSync(path.join(cores, "stderr.txt"), "a")],
    });
    this.exited = new Promise((resolve) => this.child.once("exit", (code, signal) => resolve({ code, signal })));
    this.child.exitState = null;
    this.exited.then((state) => { this.child && (this.child.exitState = state); });
  }

  async ready() {
    this.window = await until(() => x11.programWindows()[0], "the program's window", 30000);
    await sleep(1500);
    x11.xdotool("windowmove", this.window, String(windowAt.x), String(windowAt.y));
    this.resize(sizes[0]);
    await sleep(500);
  }

  alive() {
    return this.child && this.child.exitState === null;
  }

  resize(size) {
    this.size = size;
    x11.xdotool("windowsize", "--sync", this.window, String(size.width), String(size.height));
  }

  rss() {
    try {
      const status = fs.readFileSync(`/proc/${this.child.pid}/status`, "utf8");
      return Number(/VmRSS:\s+(\d+)/.exec(status)[1]) / 1024;
    } catch {
      return null;
    }
  }

  async click(selector) {
    const layout = this.layouts[`${this.size.width}x${this.size.height}`];
    const at = layout.rects[selector];
    if (!at) return false;
    const frame = x11.windowGeometry(this.window);
    x11.xdotool("mousemove", String(Math.round(frame.x + layout.origin.x + at.x)),
      String(Math.round(frame.y + layout.origin.y + at.y)), "click", "1");
    this.operations += 1;
    await sleep(random(400, 1200));
    return true;
  }

  async keys(key) {
    x11.xdotool("key", key);
    this.operations += 1;
    await sleep(random(400, 900));
  }

  async idle(low = 10, high = 30) {
    this.idlePauses += 1;
    await sleep(random(low, high) * 1000);
  }

  // A file or folder dialog: sometimes left open a while, then the folder pasted into its
  // location and everything in it chosen, or dismissed.
  async dialog(button, title) {
    await this.click(button);
    const dialog = await until(() => x11.windowsNamed(title)[0], `the dialog "${title}"`, 15000).catch(() => null);
    if (!dialog) return;
    if (Math.random() < 0.5) await this.idle(10, 20);
    x11.xdotool("windowfocus", "--sync", dialog);
    if (Math.random() < 0.15) return this.keys("Escape");
    // xclip stays to serve the clipboard: its output streams must not be waited for.
    execFileSync("xclip", ["-selection", "clipboard"], { input: `${this.work.clips}/`, stdio: ["pipe", "ignore", "ignore"] });
    // One key at a time, each given the time a person leaves: the paste arrives asynchronously.
    // From the home folder, not the recent files, so that the location is taken as a folder.
    for (const key of ["alt+Home", "ctrl+l", "ctrl+v", "Delete", "Return"]) await this.keys(key);
    await sleep(1000);
    // A folder chooser has chosen the folder by now; a file chooser shows its files.
    if (x11.windowsNamed(title)[0]) {
      await this.keys("ctrl+a");
      await this.keys("Return");
    }
    await sleep(2000);
    await this.closeDialogs();
  }

  // A dialog the keys did not close would take every later step's input.
  async closeDialogs() {
    for (const title of ["Open Files", "Choose Folder"]) {
      for (let tries = 0; tries < 5; tries += 1) {
        const dialog = x11.windowsNamed(title)[0];
        if (!dialog) break;
        if (tries === 0) log(`the "${title}" dialog stayed open; closing it`);
        x11.xdotool("windowfocus", "--sync", dialog);
        await this.keys("Escape");
      }
    }
  }

  async typeOffset() {
    await this.click("#offset");
    x11.xdotool("key", "ctrl+a");
    x11.xdotool("type", "--delay", String(Math.round(random(80, 200))), pick(["00000100", "01000000", "00001005"]));
    this.operations += 1;
    await sleep(random(500, 1500));
  }

  async batch() {
    fs.rmSync(path.join(this.work.clips, "Tavrel Output"), { recursive: true, force: true });
    await this.click("#process");
    if (Math.random() < 0.4) {
      await sleep(random(100, 800));
      await this.click("#cancel");
    }
    await sleep(6000);
  }

  async about() {
    await this.click("#help");
    await sleep(random(1000, 3000));
    if (Math.random() < 0.5) await this.keys("Escape");
    else await this.click("#close-about");
  }

  async select() {
    await this.click(pick(["#select-all", "#deselect", "#movie-list > .movie-row:first-child"]));
  }

  async resizeWindow() {
    this.resize(pick(sizes));
    this.operations += 1;
    await sleep(1000);
  }

  async step() {
    await this.closeDialogs();
    const actions = [
      () => this.dialog("#add-files", "Open Files"),
      () => this.dialog("#add-folder", "Choose Folder"),
      () => this.typeOffset(),
      () => this.select(),
      () => this.batch(),
      () => this.about(),
      () => this.resizeWindow(),
      () => this.click("#zero-offset"),
      () => this.click("#clear"),
    ];
    // Now and then the user looks away.
    if (Math.random() < 0.06) await this.idle();
    else await pick(actions)();
  }

  // The backtrace of the crash from the core file the program left in its folder.
  backtrace() {
    const core = fs.readdirSync(this.cores).find((name) => name.startsWith("core"));
    if (!core) return "(no core file)";
    try {
      return execFileSync("gdb", ["-q", "-batch", "-ex", "bt 30", process.env.TAVREL_SOAK_PROGRAM,
        path.join(this.cores, core)], { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] });
    } catch (failure) {
      return `gdb failed: ${failure.message}`;
    }
  }
}

async function main() {
  fs.mkdirSync(report, { recursive: true });
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "tavrel-soak-"));
  const clips = path.join(home, "clips");
  fs.mkdirSync(path.join(home, "config"), { recursive: true });
  fs.mkdirSync(clips);
  for (let k = 0; k < 8; k += 1) makeMovie(path.join(clips, `clip ${k}.mov`), { seconds: 0.4 });
  makeLargeMovie(path.join(clips, "long take.mov"), { seconds: 4 });

  const layouts = await measureControls(clips);
  const soak = new Soak(layouts, { home, clips });
  const began = Date.now();
  const deadline = began + minutes * 60000;
  soak.start();
  await soak.ready();
  const startRss = soak.rss();
  let lastSample = 0;
  log(`soak of ${minutes} min started; program ${soak.child.pid}, resident ${startRss?.toFixed(1)} MB`);
  while (Date.now() < deadline) {
    try {
      await soak.step();
    } catch (failure) {
      log(`step failed: ${failure.message}`);
    }
    await sleep(random(300, 1500));
    if (!soak.alive()) {
      await soak.exited;
      await sleep(1000);
      const trace = soak.backtrace();
      soak.crashes.push({ at: new Date().toISOString(), exit: soak.child.exitState, trace });
      log(`CRASH ${JSON.stringify(soak.child.exitState)}\n${trace}`);
      soak.start();
      await soak.ready();
    }
    if (Date.now() - lastSample > 60000) {
      lastSample = Date.now();
      soak.memory.push({ minute: Math.round((Date.now() - began) / 60000), rss: soak.rss() });
      if (soak.memory.length % 10 === 1) {
        execFileSync("import", ["-window", "root", path.join(report, `screen-${soak.memory.at(-1).minute}.png`)]);
      }
      log(`minute ${soak.memory.at(-1).minute}: ${soak.operations} operations, ${soak.idlePauses} idle pauses, resident ${soak.memory.at(-1).rss?.toFixed(1)} MB`);
    }
  }
  const endRss = soak.rss();
  soak.child.kill("SIGTERM");
  const summary = {
    minutes: Math.round((Date.now() - began) / 60000),
    operations: soak.operations,
    idlePauses: soak.idlePauses,
    crashes: soak.crashes.length,
    residentMbStart: startRss,
    residentMbEnd: endRss,
    memory: soak.memory,
  };
  fs.writeFileSync(path.join(report, "summary.json"), JSON.stringify(summary, null, 2));
  log(`soak ended: ${JSON.stringify({ ...summary, memory: undefined })}`);
  fs.rmSync(home, { recursive: true, force: true });
  process.exit(soak.crashes.length === 0 ? 0 : 1);
}

main().catch((failure) => {
  console.error(failure);
  process.exit(2);
});
