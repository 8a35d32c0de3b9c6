// Frame pacing of the desktop program's view: the time between the page's animation frames while
// a row's progress bar moves every frame (as in a batch), and while the queue of 300 movies jumps
// between two scroll positions every frame (the whole queue drawn again each frame), with the
// About dialog closed and open over it (its blurred backdrop drawn again each frame too).
//   node frame_bench.js <automation build of tavrel> [frames=120]
"use strict";
const { Program } = require("../../tests/e2e/lib/program");

const FRAMES = Number(process.argv[3]) || 120;
const SIZE = { width: 1280, height: 940 };

// Median and 95th percentile of the intervals between frames, in ms.
function pace(program, change, withDialog) {
  return program.driver.executeAsync(`
    const [change, withDialog, frames] = arguments, done = arguments[arguments.length - 1];
    const queue = document.getElementById("queue-content"), about = document.getElementById("about");
    const bar = queue.querySelector(".movie-row .row-progress");
    if (withDialog) about.showModal();
    const times = [];
    function frame(time) {
      times.push(time);
      if (change === "scroll") {
        queue.scrollTop = times.length % 2 ? 0 : 2000;
      } else {
        bar.hidden = false;
        bar.value = (times.length % 100) / 100;
      }
      if (times.length <= frames) return requestAnimationFrame(frame);
      if (withDialog) about.close();
      bar.hidden = true;
      const gaps = times.slice(1).map((t, i) => t - times[i]).sort((a, b) => a - b);
      done({ median: gaps[gaps.length >> 1], p95: gaps[Math.floor(gaps.length * 0.95)] });
    }
    requestAnimationFrame(frame);`, [change, withDialog, FRAMES]);
}

(async () => {
  const program = await Program.launch({ program: process.argv[2] });
  try {
    await program.importCopiesOfAMovie(300);
    await program.driver.setWindowRect(SIZE);
    await new Promise((resolve) => setTimeout(resolve, 1000));
    const cases = [
      ["a row's progress bar moved", "progress", false],
      ["queue scrolled", "scroll", false],
      ["queue scrolled under the About dialog", "scroll", true],
    ];
    for (const [label, change, withDialog] of cases) {
      const { median, p95 } = await pace(program, change, withDialog);
      console.log(`${label}, ${SIZE.width}×${SIZE.height}: frame interval median ${median.toFixed(1)} ms, p95 ${p95.toFixed(1)} ms`);
    }
  } finally {
    await program.quit();
  }
})().catch((failure) => {
  console.error(failure);
  process.exitCode = 1;
});
