// X-level actions on the virtual display: finding the program's window, pointer moves, the
// window manager's close request and drops from another program.
"use strict";
const { execFileSync, spawn } = require("node:child_process");
const path = require("node:path");
const { sleep } = require("./webdriver");

const helpers = process.env.TAVREL_E2E_HELPERS;

function xdotool(...args) {
  return execFileSync("xdotool", args, { encoding: "utf8" }).trim();
}

// The visible windows whose whole title is this text.
function windowsNamed(title) {
  const pattern = `^${title.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}$`;
  try {
    return xdotool("search", "--onlyvisible", "--name", pattern).split("\n").filter(Boolean);
  } catch {
    return []; // xdotool exits 1 when nothing matches
  }
}

const programWindows = () => windowsNamed("Tavrel");

function windowGeometry(window) {
  const lines = xdotool("getwindowgeometry", "--shell", window).split("\n");
  const values = Object.fromEntries(lines.map((line) => line.split("=")));
  return { x: Number(values.X), y: Number(values.Y), width: Number(values.WIDTH), height: Number(values.HEIGHT) };
}

// The close request a window manager's close button sends (WM_DELETE_WINDOW).
function requestClose(window) {
  execFileSync(path.join(helpers, "send_close_request"), [window]);
}

// Whether some program holds the pointer grab, which keeps every other program from the pointer.
function pointerGrabbed() {
  return execFileSync(path.join(helpers, "pointer_grab"), { encoding: "utf8" }).trim() === "grabbed";
}

// Starts a window at x, y offering the paths as a drag source; resolves once it is shown.
function startDragSource(x, y, paths) {
  const child = spawn(path.join(helpers, "drag_source"), [String(x), String(y), ...paths], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  return new Promise((resolve, reject) => {
    child.once("error", reject);
    child.once("exit", (code) => reject(new Error(`drag source ended early (${code})`)));
    child.stdout.on("data", (chunk) => {
      if (String(chunk).includes("ready")) resolve(child);
    });
  });
}

// Presses the primary button at from, moves in steps to each point of the path, releases.
async function dragAlong(from, points) {
  xdotool("mousemove", String(from.x), String(from.y));
  await sleep(100);
  xdotool("mousedown", "1");
  let last = from;
  for (const point of points) {
    for (let step = 1; step <= 10; step += 1) {
      const x = Math.round(last.x + ((point.x - last.x) * step) / 10);
      const y = Math.round(last.y + ((point.y - last.y) * step) / 10);
      xdotool("mousemove", String(x), String(y));
      await sleep(20);
    }
    last = point;
    await sleep(200);
  }
  xdotool("mouseup", "1");
  await sleep(300);
}

module.exports = {
  xdotool, windowsNamed, programWindows, windowGeometry, requestClose, pointerGrabbed, startDragSource, dragAlong,
};
