// Commands called in the real program's page through the shell's primitives, as the page calls
// them; shared by the benchmarks that drive the program through WebKitWebDriver.
"use strict";

// Calls a command in the page and answers {ok, value | error, ms}, timed on the page's clock.
// The call is started by one script and its answer looked for by later ones, so that no request
// to the driver lasts as long as the call. `summary` (a function's source, put into the
// script: the page's policy allows no eval) shrinks the value in the page.
async function timedInvoke(driver, command, args, summary) {
  await driver.execute(
    `const [command, args] = arguments;
     const shrink = ${summary};
     const call = (window.__benchCall = { done: false });
     const start = performance.now();
     window.__TAVREL_SHELL__.invoke(command, args).then(
       (value) => { const ms = performance.now() - start; Object.assign(call, { done: true, ok: true, value: shrink(value), ms }); },
       (error) => Object.assign(call, { done: true, ok: false, error: String(error), ms: performance.now() - start }));`,
    [command, args],
  );
  // A look now and then fails while the program is busy (WebKitWebDriver answers "unknown
  // error"); the call's own time, taken in the page, is not affected, so the look is repeated.
  for (let failures = 0; ; ) {
    await new Promise((resolve) => setTimeout(resolve, 20));
    let call;
    try {
      call = await driver.execute("return window.__benchCall;");
    } catch (failure) {
      if (++failures > 50) throw failure;
      continue;
    }
    if (call.done) return call;
  }
}

async function untilPageReady(driver) {
  for (let attempt = 0; attempt < 600; attempt += 1) {
    const ready = await driver.execute("return document.readyState === 'complete' && !!window.__TAVREL_SHELL__");
    if (ready) return;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error("the page did not load");
}

module.exports = { timedInvoke, untilPageReady };
