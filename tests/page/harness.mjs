// Shared set-up for page-script tests: headless Chromium with a stand-in host object.
//
// Pages are served at their real origins through request interception, so the scripts see
// the hosts they were written for and nothing leaves the machine.
import { readFileSync } from 'node:fs';
import { chromium } from 'playwright-core';

export const REMOTE_URL = 'https://tracel.orrendal.com/';
export const APEX_ORIGIN = 'https://orrendal.com';
// The fake clock's time at installation, in milliseconds since the epoch.
export const CLOCK_START = Date.parse('2026-01-01T00:00:00Z');

const root = new URL('../../', import.meta.url);

export function scriptText(name) {
  return readFileSync(new URL(`scripts/${name}`, root), 'utf8');
}

export async function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: [
      '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
    ],
  });
}

// The stand-in for __CORLITH_INTERNALS__: records every invoke in window.__calls and answers
// with window.__answer(cmd, payload, options), which a test may replace at any time. The
// default answer resolves to null. A thrown value or rejected promise rejects the invoke
// with that value, as the host rejects with its text.
const hostStub = `(() => {
  window.__calls = [];
  window.__answer = () => null;
  const bytes = (p) => p instanceof ArrayBuffer ? Array.from(new Uint8Array(p))
    : ArrayBuffer.isView(p) ? Array.from(new Uint8Array(p.buffer, p.byteOffset, p.byteLength)) : undefined;
  Object.defineProperty(window, '__CORLITH_INTERNALS__', { configurable: true, value: {
    invoke(cmd, payload, options) {
      window.__calls.push({ cmd, payload, bytes: bytes(payload), options });
      return new Promise((resolve, reject) => {
        try { Promise.resolve(window.__answer(cmd, payload, options)).then(resolve, reject); }
        catch (e) { reject(e); }
      });
    },
  }});
})();`;

// Opens a page at `url` whose document is `html`, with the stand-in host object and then the
// given scripts (names under scripts/ or { content }) installed before any page script.
// `headers` go with the document's response.
// `routes` maps further URLs (exact text) to { status, contentType, body } answers; any other
// request fails.
export async function openPage(browser, { url = REMOTE_URL, html = '<!doctype html><body></body>',
  scripts = [], routes = {}, stub = true, clock = false, headers = {} } = {}) {
  const context = await browser.newContext();
  const page = await context.newPage();
  if (clock === 'paused') {
    // Time stands still at CLOCK_START from the first script on; only page.clock.runFor and
    // its kin move it. Installed a minute early so the pause never lies in the past.
    await page.clock.install({ time: new Date(CLOCK_START - 60000) });
    await page.clock.pauseAt(new Date(CLOCK_START));
  } else if (clock) {
    await page.clock.install({ time: new Date('2026-01-01T00:00:00Z') });
  }
  await context.route('**/*', (route) => {
    const target = route.request().url();
    if (target === url) return route.fulfill({ status: 200, contentType: 'text/html', headers, body: html });
    const answer = routes[target];
    if (answer) return route.fulfill({ contentType: 'text/plain', status: 200, ...answer });
    return route.abort();
  });
  if (stub) await page.addInitScript({ content: hostStub });
  for (const s of scripts) {
    await page.addInitScript({ content: typeof s === 'string' ? scriptText(s) : s.content });
  }
  await page.goto(url);
  return { context, page, calls: () => page.evaluate(() => window.__calls) };
}
