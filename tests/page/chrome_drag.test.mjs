// Window drags from the chrome script's capture-phase press listener, alone and beside the
// host's own drag-region handling.
import { readFileSync } from 'node:fs';
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage } from './harness.mjs';
import { fakeBridge } from './fake_bridge.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

// The host's own drag-region handling, which every page of the window also gets.
const HOST_DRAG_REGIONS = readFileSync(new URL('../../corlith/scripts/drag_region.js', import.meta.url), 'utf8');

const region = (id, attr, top) => `<div id="${id}" ${attr === undefined ? '' : `data-corlith-drag-region="${attr}"`}
  style="position:absolute;top:${top}px;left:100px;width:400px;height:40px;padding:20px;box-sizing:border-box">
  <span class="child">child</span> <button class="btn">button</button> <a class="link" href="#x">link</a></div>`;

const PAGE = `<!doctype html><body style="margin:0;min-height:100vh">
${region('r-empty', '', 100)}${region('r-true', 'true', 150)}${region('r-deep', 'deep', 200)}
${region('r-false', 'false', 250)}${region('r-none', undefined, 300)}
<div id="toolbar" style="position:fixed;top:4px;left:700px;width:80px;height:30px;z-index:10">tools</div>
</body>`;

// Where to press: a named point, or a selector (its centre) with an optional offset from its
// top-left corner (to press the element itself, not a child).
async function point(page, where) {
  if (where.x !== undefined) return where;
  const box = await page.locator(where.selector).first().boundingBox();
  if (where.corner) return { x: box.x + 5, y: box.y + 5 };
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

async function press(page, where, { button = 'left', double = false } = {}) {
  const { x, y } = await point(page, where);
  await page.evaluate(() => { window.__calls.length = 0; });
  if (double) await page.mouse.dblclick(x, y, { button });
  else await page.mouse.click(x, y, { button });
  const calls = await page.evaluate(() => window.__calls.map((c) => c.cmd));
  return {
    drags: calls.filter((c) => c === 'plugin:window|start_dragging').length,
    maximise: calls.filter((c) => c === 'plugin:window|internal_toggle_maximize').length,
    other: calls.filter((c) => !c.startsWith('plugin:window|')).length,
  };
}

const STRIP = { x: 600, y: 20 };
const NAME = { selector: '#__ot_brand__ .name' };
const LIB = { selector: '#__ot_brand__ .lib' };
const CHIP = { selector: '#__ot_brand__ .auth' };

// [label, where, press options, drags from this script alone, [drags, maximise] beside the host]
const CASES = [
  ['primary press on the strip', STRIP, {}, 1, [1, 0]],
  ['double press on the strip', STRIP, { double: true }, 2, [2, 0]],
  ['secondary press on the strip', STRIP, { button: 'right' }, 0, [0, 0]],
  ['middle press on the strip', STRIP, { button: 'middle' }, 0, [0, 0]],
  ['press left of the strip (window buttons)', { x: 40, y: 20 }, {}, 0, [0, 0]],
  ['press below the strip', { x: 600, y: 60 }, {}, 0, [0, 0]],
  ['press on a raised page toolbar in the strip', { selector: '#toolbar' }, {}, 0, [0, 0]],
  ['press on the document name', NAME, {}, 1, [1, 0]],
  ['double press on the document name', NAME, { double: true }, 2, [2, 0]],
  ['press on the library button', LIB, {}, 0, [0, 0]],
  ['press on the account chip', CHIP, {}, 0, [0, 0]],
  ['press on an empty-valued region itself', { selector: '#r-empty', corner: true }, {}, 1, [2, 0]],
  ['double press on an empty-valued region', { selector: '#r-empty', corner: true }, { double: true }, 2, [3, 1]],
  ['press on a child of an empty-valued region', { selector: '#r-empty .child' }, {}, 1, [1, 0]],
  ['press on a button in an empty-valued region', { selector: '#r-empty .btn' }, {}, 1, [1, 0]],
  ['press on a "true" region itself', { selector: '#r-true', corner: true }, {}, 1, [2, 0]],
  ['press on a child of a "true" region', { selector: '#r-true .child' }, {}, 1, [1, 0]],
  ['press on a "deep" region itself', { selector: '#r-deep', corner: true }, {}, 1, [2, 0]],
  ['press on a child of a "deep" region', { selector: '#r-deep .child' }, {}, 1, [2, 0]],
  ['double press on a child of a "deep" region', { selector: '#r-deep .child' }, { double: true }, 2, [3, 1]],
  ['press on a link in a "deep" region', { selector: '#r-deep .link' }, {}, 1, [1, 0]],
  ['secondary press on a "deep" region', { selector: '#r-deep', corner: true }, { button: 'right' }, 0, [0, 0]],
  ['press on a "false" region itself', { selector: '#r-false', corner: true }, {}, 1, [1, 0]],
  ['press on a child of a "false" region', { selector: '#r-false .child' }, {}, 1, [1, 0]],
  ['press on an element without the attribute', { selector: '#r-none', corner: true }, {}, 0, [0, 0]],
];

for (const [setting, scripts, pick] of [
  ['this script alone', [fakeBridge, 'chrome.js'], (c) => [c[3], 0]],
  ['beside the host\'s drag-region handling', [{ content: HOST_DRAG_REGIONS }, fakeBridge, 'chrome.js'], (c) => c[4]],
]) {
  test(`drag and maximise commands per press: ${setting}`, async (t) => {
    const { context, page } = await openPage(browser, { html: PAGE, scripts, clock: 'paused' });
    for (const c of CASES) {
      await t.test(c[0], async () => {
        const [drags, maximise] = pick(c);
        assert.deepEqual(await press(page, c[1], c[2]), { drags, maximise, other: 0 });
      });
    }
    await context.close();
  });
}

test('a strip press is neither cancelled nor stopped', async () => {
  const { context, page } = await openPage(browser, { html: PAGE, scripts: [fakeBridge, 'chrome.js'], clock: 'paused' });
  await page.evaluate(() => {
    window.__seen = [];
    document.addEventListener('mousedown', (e) => window.__seen.push(e.defaultPrevented));
  });
  await page.mouse.click(STRIP.x, STRIP.y);
  assert.deepEqual(await page.evaluate(() => window.__seen), [false]);
  await context.close();
});

test('a missing, throwing or refusing host object leaves no error behind', async (t) => {
  const hosts = [
    ['no host object', false, null],
    ['invoke not a function', true, 'Object.defineProperty(window, "__CORLITH_INTERNALS__", { configurable: true, value: { invoke: 1 } });'],
    ['invoke throws', true, 'Object.defineProperty(window, "__CORLITH_INTERNALS__", { configurable: true, value: { invoke() { throw "boom"; } } });'],
    ['command refused', true, 'window.__answer = () => { throw "Command plugin:window|start_dragging not allowed by ACL"; };'],
  ];
  for (const [label, stub, tweak] of hosts) {
    await t.test(label, async () => {
      const scripts = [fakeBridge, 'chrome.js'];
      if (tweak) scripts.unshift({ content: tweak });
      const { context, page } = await openPage(browser, { html: PAGE, scripts, stub, clock: 'paused' });
      const problems = [];
      page.on('pageerror', (e) => problems.push(String(e)));
      page.on('console', (m) => { if (m.type() === 'error') problems.push(m.text()); });
      await page.mouse.click(STRIP.x, STRIP.y);
      await page.mouse.dblclick(STRIP.x, STRIP.y);
      await page.clock.runFor(100);
      assert.deepEqual(problems, []);
      assert.equal(await page.locator('#__ot_brand__ .name').textContent(), 'untitled', 'the page goes on');
      await context.close();
    });
  }
});
