// A small W3C WebDriver client: starts WebKitWebDriver and speaks its HTTP protocol with fetch.
"use strict";
const { spawn } = require("node:child_process");
const net = require("node:net");

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

class WebDriverError extends Error {
  constructor(status, body) {
    const value = body && body.value;
    super(`WebDriver ${status}: ${value ? `${value.error}: ${value.message}` : JSON.stringify(body)}`);
    this.code = value && value.error;
  }
}

class Driver {
  // env: the driver's environment, which the program it starts inherits.
  static async start({ env = process.env } = {}) {
    const port = await freePort();
    const child = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], {
      env,
      stdio: ["ignore", "ignore", "inherit"],
    });
    const driver = new Driver(child, `http://127.0.0.1:${port}`);
    for (let attempt = 0; attempt < 100; attempt += 1) {
      try {
        const status = await driver.request("GET", "/status");
        if (status.ready) return driver;
      } catch {
        // not listening yet
      }
      await sleep(50);
    }
    child.kill();
    throw new Error("WebKitWebDriver did not start");
  }

  constructor(child, base) {
    this.child = child;
    this.base = base;
    this.session = null;
  }

  async request(method, path, body) {
    const response = await fetch(this.base + path, {
      method,
      headers: body === undefined ? {} : { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const parsed = await response.json();
    if (!response.ok) throw new WebDriverError(response.status, parsed);
    return parsed.value;
  }

  // binary with args under webkitgtk:browserOptions; the driver starts the program.
  async newSession(binary, args) {
    const value = await this.request("POST", "/session", {
      capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary, args } } },
    });
    this.session = value.sessionId;
    return value;
  }

  sessionRequest(method, path, body) {
    return this.request(method, `/session/${this.session}${path}`, body);
  }

  setScriptTimeout(ms) {
    return this.sessionRequest("POST", "/timeouts", { script: ms });
  }

  execute(script, args = []) {
    return this.sessionRequest("POST", "/execute/sync", { script, args });
  }

  // The script's last argument is the callback that ends it with a value.
  executeAsync(script, args = []) {
    return this.sessionRequest("POST", "/execute/async", { script, args });
  }

  // Elements by CSS selector, acted on as a user would: the driver's own clicks and keys.
  async findElement(selector) {
    const found = await this.sessionRequest("POST", "/element", { using: "css selector", value: selector });
    return Object.values(found)[0];
  }

  click(element) {
    return this.sessionRequest("POST", `/element/${element}/click`, {});
  }

  clear(element) {
    return this.sessionRequest("POST", `/element/${element}/clear`, {});
  }

  sendKeys(element, text) {
    return this.sessionRequest("POST", `/element/${element}/value`, { text });
  }

  windowRect() {
    return this.sessionRequest("GET", "/window/rect");
  }

  setWindowRect(rect) {
    return this.sessionRequest("POST", "/window/rect", rect);
  }

  url() {
    return this.sessionRequest("GET", "/url");
  }

  async screenshot() {
    return Buffer.from(await this.sessionRequest("GET", "/screenshot"), "base64");
  }

  async stop() {
    if (this.session) {
      try {
        await this.sessionRequest("DELETE", "");
      } catch {
        // the program may already have ended
      }
      this.session = null;
    }
    if (this.child.exitCode === null) {
      const ended = new Promise((resolve) => this.child.once("exit", resolve));
      this.child.kill();
      await ended;
    }
  }
}

module.exports = { Driver, WebDriverError, sleep };
