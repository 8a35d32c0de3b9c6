'use strict';
// Debian's Chromium driven by playwright-core. Playwright gives every launch a fresh
// temporary profile (user-data-dir) and removes it on close.
const path = require('node:path');
const { chromium } = require('playwright-core');

// Starts TAVREL_CHROMIUM, else Debian's Chromium, with this list's feature switches merged into
// Playwright's.
const LAUNCHER = path.join(__dirname, 'chromium.sh');
const FLAGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  // The address bar's suggestion pop-ups: each browser window of the headless browser loaded them
  // as two pages of their own, which took half of the test run's processor time.
  '--disable-features=WebUIOmniboxPopup,WebUIOmniboxAimPopup',
];

function launchBrowser() {
  return chromium.launch({ executablePath: LAUNCHER, headless: true, args: FLAGS });
}

module.exports = { launchBrowser };
