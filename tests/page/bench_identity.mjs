// Benchmark: one readIdentity and one idle syncIdentity of the chrome script on an
// editor-sized page, against a bare querySelector for the active tab on the same page.
// Prints microseconds per call and the ratios. Run: node tests/page/bench_identity.mjs
// Uses scripts/bridge.js when it exists, else the tests' stand-in bridge (and says so).
import { existsSync } from 'node:fs';
import { launchBrowser, openPage } from './harness.mjs';
import { fakeBridge } from './fake_bridge.mjs';

const realBridge = existsSync(new URL('../../scripts/bridge.js', import.meta.url));
const ELEMENTS = Number(process.env.BENCH_ELEMENTS || 4000);

// The chrome script's sync is its only 2-second interval; keep a handle on it.
const CAPTURE_SYNC = `(() => {
  const original = window.setInterval;
  window.setInterval = function (fn, ms, ...rest) {
    if (ms === 2000) window.__sync = fn;
    return original.call(this, fn, ms, ...rest);
  };
})();`;

// An editor-like page: a tab strip of twelve tabs (the sixth active and unsaved) and a
// canvas of nested groups with shapes and labels, about ELEMENTS elements in all. The tab
// strip comes before the canvas or, as the worst case for the queries, after it.
function editorSizedPage(count, stripLast) {
  const tabs = Array.from({ length: 12 }, (_, i) => {
    const active = i === 5;
    const cls = `flex items-center h-8 px-3 max-w-[220px] truncate${active ? ' bg-bg-emphasis text-fg' : ' text-fg-muted'}`;
    return `<div class="${cls}" title="Diagram ${i}"><span class="truncate">Diagram ${i}</span>${active ? '<span title="Unsaved">•</span>' : ''}<button title="Close">×</button></div>`;
  }).join('');
  const groups = [];
  for (let n = 0; n < count; n += 5) {
    groups.push(`<div class="node absolute rounded border" data-id="${n}"><div class="label"><span>Node ${n}</span></div><svg width="8" height="8"><rect width="8" height="8"/></svg></div>`);
  }
  return `<!doctype html><html><head><title>Tracel</title></head><body>
<header class="toolbar"><button title="Shapes & icons">Library</button><button title="Undo">U</button></header>
${stripLast ? '' : `<nav data-tracel-tabs-bar class="flex">${tabs}</nav>`}
<main class="canvas">${groups.join('')}</main>
${stripLast ? `<nav data-tracel-tabs-bar class="flex">${tabs}</nav>` : ''}</body></html>`;
}

const browser = await launchBrowser();
try {
  console.log(`bridge: ${realBridge ? 'scripts/bridge.js' : 'stand-in (scripts/bridge.js not present)'}`);
  for (const stripLast of [false, true]) await run(stripLast);
} finally {
  await browser.close();
}

async function run(stripLast) {
  const storage = { content: `localStorage.setItem('tracel.cloud-saves.current', ${JSON.stringify(JSON.stringify({ id: 'c1', title: 'Roadmap', updatedAt: 1767225600000 }))});` };
  const { context, page } = await openPage(browser, {
    html: editorSizedPage(ELEMENTS, stripLast),
    scripts: [storage, realBridge ? 'bridge.js' : fakeBridge, { content: CAPTURE_SYNC }, 'chrome.js'],
  });
  const result = await page.evaluate(() => {
    const SELECTOR = '[data-tracel-tabs-bar] [class*="max-w-[220px]"][class*="bg-bg-emphasis"]';
    const cases = {
      querySelector: () => document.querySelector(SELECTOR),
      readIdentity: () => window.__ot__.readIdentity(),
      syncIdentity: () => window.__sync(),
    };
    const ROUNDS = 31;
    const PER_ROUND = 3000;
    const out = { elements: document.getElementsByTagName('*').length, sample: window.__ot__.readIdentity() };
    const rounds = Object.fromEntries(Object.keys(cases).map((name) => [name, []]));
    for (const fn of Object.values(cases)) for (let i = 0; i < PER_ROUND; i++) fn(); // warm up
    // Rounds of the three interleaved, so drift in the machine's load hits all alike.
    for (let r = 0; r < ROUNDS; r++) {
      for (const [name, fn] of Object.entries(cases)) {
        const start = performance.now();
        for (let i = 0; i < PER_ROUND; i++) fn();
        rounds[name].push(((performance.now() - start) * 1000) / PER_ROUND);
      }
    }
    for (const [name, list] of Object.entries(rounds)) {
      list.sort((a, b) => a - b);
      out[name] = list[Math.floor(ROUNDS / 2)];
    }
    return out;
  });
  const base = result.querySelector;
  console.log(`\npage: ${result.elements} elements, tab strip ${stripLast ? 'after' : 'before'} the canvas; identity ${JSON.stringify(result.sample)}`);
  console.log('median of 31 rounds of 3000 calls, microseconds per call:');
  for (const name of ['querySelector', 'readIdentity', 'syncIdentity']) {
    console.log(`  ${name.padEnd(14)} ${result[name].toFixed(3).padStart(8)} us   ratio ${(result[name] / base).toFixed(2)}`);
  }
  await context.close();
}
