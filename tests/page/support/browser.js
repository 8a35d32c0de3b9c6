'use strict';
// Debian's Chromium driven by playwright-core. Playwright gives every launch a fresh
// temporary profile (user-data-dir) and removes it on close.
const { chromium } = require('playwright-core');

const CHROMIUM = process.env.TAVREL_CHROMIUM || '/usr/bin/chromium';
const FLAGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

function launchBrowser() {
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args: FLAGS });
}

module.exports = { launchBrowser, CHROMIUM };
