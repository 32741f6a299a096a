// Shared set-up for page-script tests, in the engine that PAGE_ENGINE names: "chromium"
// (headless, through playwright-core) or "webkit" (WebKitGTK's MiniBrowser through
// WebKitWebDriver). Both give the same page API, the subset of playwright's that the tests use.
//
// Pages are served at their real origins through routes, so the scripts see the hosts they
// were written for and nothing leaves the machine. One browser serves a whole test file.
import { readFileSync } from 'node:fs';
import { clockScript } from './page_clock.mjs';

export const REMOTE_URL = 'https://tracel.orrendal.com/';
export const APEX_ORIGIN = 'https://orrendal.com';
// The fake clock's time at installation, in milliseconds since the epoch.
export const CLOCK_START = Date.parse('2026-01-01T00:00:00Z');

const root = new URL('../../', import.meta.url);

export function scriptText(name) {
  return readFileSync(new URL(`scripts/${name}`, root), 'utf8');
}

// A test that one engine cannot run skips there, with its reason: { skip: ENGINE === ... && '...' }.
export const ENGINE = process.env.PAGE_ENGINE || 'chromium';

export async function launchBrowser() {
  const { launch } = await import(ENGINE === 'webkit' ? './engine_webkit.mjs' : './engine_chromium.mjs');
  return launch();
}

// The stand-in for __CORLITH_INTERNALS__: records every invoke in window.__calls and answers
// with window.__answer(cmd, payload, options), which a test may replace at any time. The
// default answer resolves to null. A thrown value or rejected promise rejects the invoke
// with that value, as the host rejects with its text. A Blob payload is raw bytes, as for the
// host: the call is recorded at once with \`blob\` set, and its bytes and the answer follow
// once the Blob is read.
const hostStub = `(() => {
  window.__calls = [];
  window.__answer = () => null;
  const bytes = (p) => p instanceof ArrayBuffer ? Array.from(new Uint8Array(p))
    : ArrayBuffer.isView(p) ? Array.from(new Uint8Array(p.buffer, p.byteOffset, p.byteLength)) : undefined;
  Object.defineProperty(window, '__CORLITH_INTERNALS__', { configurable: true, value: {
    invoke(cmd, payload, options) {
      const call = { cmd, payload, bytes: bytes(payload), options };
      window.__calls.push(call);
      const blob = payload instanceof Blob;
      if (blob) call.blob = true;
      const read = blob ? payload.arrayBuffer().then((b) => new Uint8Array(b)) : Promise.resolve(payload);
      return read.then((given) => {
        if (blob) call.bytes = Array.from(given);
        return window.__answer(cmd, given, options);
      });
    },
  }});
})();`;

// Opens a page at `url` whose document is `html`, with the stand-in host object and then the
// given scripts (names under scripts/ or { content }) installed before any page script.
// `clock` stops the page's time at CLOCK_START; only page.clock.runFor and pauseAt move it.
// `headers` go with the document's response.
// `routes` maps further URLs (exact text) to { status, contentType, body } answers; any other
// request fails. Closing the context hands the page back to the browser for the next test.
export async function openPage(browser, { url = REMOTE_URL, html = '<!doctype html><body></body>',
  scripts = [], routes = {}, stub = true, clock = false, headers = {} } = {}) {
  const initScripts = [];
  if (clock) initScripts.push(clockScript(CLOCK_START));
  if (stub) initScripts.push(hostStub);
  for (const s of scripts) initScripts.push(typeof s === 'string' ? scriptText(s) : s.content);
  const { context, page } = await browser.open({ initScripts });
  await context.route('**/*', (route) => {
    const target = route.request().url();
    if (target === url) return route.fulfill({ status: 200, contentType: 'text/html', headers, body: html });
    const answer = routes[target];
    if (answer) return route.fulfill({ contentType: 'text/plain', status: 200, ...answer });
    return route.abort();
  });
  await page.goto(url);
  return { context, page, calls: () => page.evaluate(() => window.__calls) };
}
