// The window under a window manager (openbox, started here on the test display): the manager
// draws no title bar of its own, the page's strip moves the window and a double click on it
// maximises and restores it, GTK's window buttons over the strip work, and the edges resize.
"use strict";
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { execFileSync, spawn } = require("node:child_process");
const { Program, until } = require("./lib/program");
const { sleep } = require("./lib/webdriver");
const x11 = require("./lib/x11");
const frame = require("./lib/window-frame");

let manager;
let program;

function rootHasManager() {
  return /window id #/.test(execFileSync("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"], { encoding: "utf8" }));
}

before(async () => {
  manager = spawn("openbox", ["--sm-disable"], { stdio: "ignore" });
  await until(rootHasManager, "the window manager");
  program = await Program.launch();
});
after(async () => {
  await program?.quit();
  if (manager && manager.exitCode === null) {
    const ended = new Promise((resolve) => manager.once("exit", resolve));
    manager.kill();
    await ended;
  }
});

function windowProperty(name) {
  return execFileSync("xprop", ["-id", program.window, name], { encoding: "utf8" });
}

const maximised = () => /_NET_WM_STATE_MAXIMIZED_VERT.*_NET_WM_STATE_MAXIMIZED_HORZ|_NET_WM_STATE_MAXIMIZED_HORZ.*_NET_WM_STATE_MAXIMIZED_VERT/.test(windowProperty("_NET_WM_STATE"));
const hidden = () => /_NET_WM_STATE_HIDDEN/.test(windowProperty("_NET_WM_STATE"));

async function clickPage(point, clicks = 1) {
  const at = await frame.screenPoint(program, point);
  x11.xdotool("mousemove", String(at.x), String(at.y));
  await sleep(100);
  x11.xdotool("click", "--repeat", String(clicks), "--delay", "80", "1");
}

// The window buttons' centres, from the right end of the strip.
async function windowButton(name) {
  const width = await program.driver.execute("return innerWidth;");
  return { x: width - { close: 20, maximise: 60, minimise: 100 }[name], y: 19 };
}

test("the manager draws no title bar or frame of its own", async () => {
  await frame.saveScreen("window-openbox.png");
  assert.match(windowProperty("_NET_FRAME_EXTENTS"), /= 0, 0, 0, 0/);
});

test("the strip moves the window from its texts", async () => {
  await frame.placeWindow(program, { x: 100, y: 60 });
  for (const target of [".window-name", ".title-note", { x: 120, y: 20 }]) {
    await frame.dragStrip(program, target, { x: 40, y: 30 });
  }
});

test("a double click on the strip maximises the window and another restores it", async () => {
  const before = x11.windowGeometry(program.window);
  await clickPage({ x: 120, y: 20 }, 2);
  await until(maximised, "the window maximised");
  const screen = x11.windowGeometry(execFileSync("xdotool", ["getactivewindow"], { encoding: "utf8" }).trim());
  await frame.saveScreen("window-openbox-maximised.png");
  assert.deepEqual([screen.width, screen.height], [1920, 1080]);
  await sleep(600);
  await clickPage({ x: 120, y: 20 }, 2);
  await until(() => !maximised(), "the window restored");
  await until(() => x11.windowGeometry(program.window).width === before.width, "the window's size back");
});

test("the window buttons maximise, restore and minimise", async () => {
  await clickPage(await windowButton("maximise"));
  await until(maximised, "the window maximised by its button");
  await clickPage(await windowButton("maximise"));
  await until(() => !maximised(), "the window restored by its button");
  await sleep(300);
  await clickPage(await windowButton("minimise"));
  await until(hidden, "the window minimised");
  x11.xdotool("windowactivate", program.window);
  await until(() => !hidden(), "the window shown again");
});

test("the window's edges resize it", async () => {
  await frame.resizeFromCorner(program, { x: 60, y: 40 });
});

test("the close button closes the window", async () => {
  await clickPage(await windowButton("close"));
  await until(() => !program.isOpen(), "the window closed");
});
