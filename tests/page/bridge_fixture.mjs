// Helpers for the bridge's page tests: a stand-in host that keeps written files in memory and
// answers the dialogs with what the test sets, plus a recorder of unhandled rejections.

import { before, after } from 'node:test';
import { launchBrowser, openPage } from './harness.mjs';

// Per-test limit, so a page that never answers fails the test instead of hanging the run.
export const LIMIT = { timeout: 30000 };

// Installed at document start, before the bridge, so every rejection the bridge leaves
// unhandled lands in window.__unhandled.
export const rejectionRecorder = {
  content: `window.__unhandled = [];
    window.addEventListener('unhandledrejection', (e) => window.__unhandled.push(String(e.reason)));`,
};

// window.__dialog.save / .open hold the answer of each dialog: a value, or a function whose
// result (or thrown value) is the answer; .write, when set, answers every write instead. Files live in window.__files (path -> Uint8Array),
// keyed by the decoded "path" header, and every write replaces the whole file as the host does.
// Functions are passed as their source text, so they may use only their own arguments.
export async function useFileHost(page, dialog = {}) {
  const initial = Object.fromEntries(Object.entries(dialog).map(([k, v]) =>
    [k, typeof v === 'function' ? { source: String(v) } : { value: v }]));
  await page.evaluate((initial) => {
    window.__dialog = { save: null, open: null };
    for (const [k, v] of Object.entries(initial)) {
      window.__dialog[k] = 'source' in v ? new Function(`return (${v.source})`)() : v.value;
    }
    window.__files = new Map();
    const answerOf = (value, payload) => (typeof value === 'function' ? value(payload) : value);
    window.__answer = (cmd, payload, options) => {
      switch (cmd) {
        case 'plugin:dialog|save': return answerOf(window.__dialog.save, payload);
        case 'plugin:dialog|open': return answerOf(window.__dialog.open, payload);
        case 'plugin:fs|write_text_file':
        case 'plugin:fs|write_file': {
          const path = decodeURIComponent(options.headers.path);
          if (window.__dialog.write) return answerOf(window.__dialog.write, path);
          window.__files.set(path, new Uint8Array(payload.buffer, payload.byteOffset, payload.byteLength).slice());
          return null;
        }
        case 'plugin:fs|read_file': {
          const bytes = window.__files.get(payload.path);
          if (!bytes) throw `failed to open file at path: ${payload.path}`;
          return bytes.slice().buffer;
        }
        default: return null;
      }
    };
  }, initial);
}

export const fileBytes = (page, path) =>
  page.evaluate((p) => (window.__files.has(p) ? Array.from(window.__files.get(p)) : null), path);

// Lets pending page tasks (blob reads, chained host answers) finish.
export const settle = (page, ms = 30) => page.evaluate((t) => new Promise((r) => setTimeout(r, t)), ms);

// Installed before the bridge: like the shell's web view, the page's fetch refuses the blob
// URLs that this document created itself; blob URLs made elsewhere (a worker) still load.
export const webViewBlobFetch = {
  content: `(() => {
    const own = new Set();
    const create = URL.createObjectURL;
    URL.createObjectURL = function (object) { const url = create.call(URL, object); own.add(url); return url; };
    const fetchPage = window.fetch;
    window.fetch = function (input, init) {
      const url = input instanceof Request ? input.url : String(input);
      if (own.has(url)) return Promise.reject(new TypeError('Load failed'));
      return fetchPage.call(window, input, init);
    };
  })();`,
};

// One browser and one page for a whole test file, opened with `options`; fresh(dialog)
// reloads it into a new bridge over an empty in-memory file host answering `dialog`.
export function fileHostPage(options) {
  let browser;
  let shared;
  before(async () => {
    browser = await launchBrowser();
    shared = await openPage(browser, options);
  });
  after(async () => { await browser?.close(); });
  return {
    fresh: async (dialog = {}) => {
      await shared.page.reload();
      await useFileHost(shared.page, dialog);
      return shared.page;
    },
    calls: () => shared.calls(),
  };
}
