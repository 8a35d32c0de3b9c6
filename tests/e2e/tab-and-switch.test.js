// Two things a user meets with the keyboard and the pointer in the real window: Tab goes round
// the page with no stop where nothing shows the focus (WebKit hands the focus to the window
// past the last stop, and only a program started without WebDriver shows that), and "Save a new
// copy" stays under the pointer when turning it off shortens the settings panel.
"use strict";
const { test } = require("node:test");
const assert = require("node:assert/strict");
const { spawn } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { Program, until } = require("./lib/program");
const { sleep } = require("./lib/webdriver");
const frame = require("./lib/window-frame");
const screen = require("./lib/screen");
const x11 = require("./lib/x11");

// The shown window of a process, by its id.
function windowOf(pid) {
  try {
    return x11.xdotool("search", "--onlyvisible", "--pid", String(pid), "--name", "^Tavrel$").split("\n")[0];
  } catch {
    return null; // xdotool exits 1 when nothing matches
  }
}

// Under WebDriver: the number of Tab stops of the page (every one with a focused element), and
// where "?" lies in the window, with room for its focus ring.
async function tabStopsAndHelp() {
  const program = await Program.launch();
  try {
    await program.driver.execute("document.getElementById('help').focus();");
    x11.xdotool("windowfocus", "--sync", program.window);
    let stops = 0;
    for (;;) {
      x11.xdotool("key", "Tab");
      stops += 1;
      const focused = await until(() => program.driver.execute(
        "return document.activeElement === document.body ? null : document.activeElement.id || 'unnamed';"),
      "a focused element at every stop", 3000);
      if (focused === "help") break;
      assert.ok(stops < 60, "Tab never came back to \"?\"");
    }
    const box = await program.driver.execute(`
      const box = document.getElementById("help").getBoundingClientRect();
      return { x: Math.floor(box.left) - 5, y: Math.floor(box.top) - 5, width: Math.ceil(box.width) + 10, height: Math.ceil(box.height) + 10 };`);
    const at = await frame.screenPoint(program, box);
    const window = x11.windowGeometry(program.window);
    return { stops, help: { x: at.x - window.x, y: at.y - window.y, width: box.width, height: box.height } };
  } finally {
    await program.quit();
    await until(() => x11.programWindows().length === 0, "the window to close");
  }
}

test("Tab goes from the last stop straight to \"?\" in the program as a user starts it", async () => {
  const { stops, help } = await tabStopsAndHelp();
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "tavrel-e2e-"));
  const child = spawn(process.env.TAVREL_BINARY, [], {
    env: { ...process.env, HOME: home, XDG_CONFIG_HOME: path.join(home, "config") },
    stdio: "ignore",
  });
  try {
    const window = await until(() => windowOf(child.pid), "the program's window");
    x11.xdotool("windowfocus", "--sync", window);
    x11.xdotool("mousemove", "0", "0");
    const origin = x11.windowGeometry(window);
    const helpArea = () => screen.greyRegion({ ...help, x: origin.x + help.x, y: origin.y + help.y });
    await until(() => screen.sharpestEdge(helpArea()) > 40, "the page drawn with its \"?\"");
    await sleep(500);
    const press = async (key) => {
      x11.xdotool("key", key);
      await sleep(200);
    };
    const unfocused = helpArea();
    await press("Tab"); // the first stop of a page where nothing has the focus yet
    const focused = helpArea();
    assert.ok(screen.largestDifference(unfocused, focused) > 60, "\"?\" shows no focus");
    const showsFocus = () => screen.largestDifference(helpArea(), focused) < 30;
    for (const key of ["Tab", "shift+Tab"]) {
      for (let k = 1; k < stops; k += 1) await press(key);
      assert.equal(showsFocus(), false, `"?" has the focus after ${stops - 1} presses of ${key}`);
      await press(key);
      await until(showsFocus, `"?" to have the focus after ${stops} presses of ${key}, one per stop`, 2000);
    }
    await frame.saveScreen("tab-round-help.png");
  } finally {
    child.kill();
    await new Promise((resolve) => (child.exitCode === null ? child.once("exit", resolve) : resolve()));
    fs.rmSync(home, { recursive: true, force: true });
  }
});

for (const size of [{ width: 1000, height: 620 }, { width: 1280, height: 940 }]) {
  test(`turning off "Save a new copy" leaves the switch under the pointer at ${size.width}×${size.height}`, async () => {
    const program = await Program.launch();
    try {
      await program.resizeView(size);
      const switchBox = () => program.driver.execute(`
        const box = document.querySelector(".switch-row .switch").getBoundingClientRect();
        return { x: box.left, y: box.top };`);
      await program.driver.execute(`
        const scroller = document.querySelector(".settings-scroll");
        scroller.scrollTop = scroller.scrollHeight;`);
      await sleep(300);
      const before = await switchBox();
      const at = await frame.screenPoint(program, { x: Math.round(before.x + 14), y: Math.round(before.y + 8) });
      for (const copy of [false, true]) {
        x11.xdotool("mousemove", String(at.x), String(at.y), "click", "1");
        await until(() => program.driver.execute("return document.getElementById('copy').checked === arguments[0];", [copy]),
          `"Save a new copy" ${copy ? "on" : "off"}`);
        assert.deepEqual(await switchBox(), before);
        await frame.saveScreen(`copy-${copy ? "on" : "off"}-${size.width}x${size.height}.png`);
      }
    } finally {
      await program.quit();
    }
  });
}
