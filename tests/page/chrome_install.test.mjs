// Installing the chrome script: what it adds, its style sheet and layering, the account
// chip, the library toggle, and what it leaves alone.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage } from './harness.mjs';
import { fakeBridge } from './fake_bridge.mjs';
import { editorPage, centre } from './chrome_fixture.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

function open(html, scripts = [fakeBridge, 'chrome.js'], extra = {}) {
  return openPage(browser, { html, scripts, clock: 'paused', ...extra });
}

const added = (page) => page.evaluate(() => ({
  styles: document.querySelectorAll('style[data-corlith-chrome]').length,
  strips: document.querySelectorAll('#__corlith_drag_strip__').length,
  brands: document.querySelectorAll('#__ot_brand__').length,
  chips: (window.__chipButtons || []).length,
}));

const drags = async (page) => (await page.evaluate(() => window.__calls))
  .filter((c) => c.cmd === 'plugin:window|start_dragging').length;

test('what one install adds to the page', async () => {
  const { context, page } = await open(editorPage({ tabs: [['Flow', { active: true }]] }),
    [fakeBridge, { content: 'window.__chipPending = true;' }, 'chrome.js']);
  const shape = await page.evaluate(() => {
    const style = document.querySelector('style[data-corlith-chrome]');
    const strip = document.getElementById('__corlith_drag_strip__');
    const brand = document.getElementById('__ot_brand__');
    const svg = brand.querySelector('button.lib svg');
    const attrs = (n) => Object.fromEntries(Array.from(n.attributes, (a) => [a.name, a.value]));
    return {
      style: { parent: style.parentNode.tagName, marker: style.getAttribute('data-corlith-chrome') },
      strip: { parent: strip.parentNode.tagName, tag: strip.tagName, children: strip.childNodes.length },
      brand: { parent: brand.parentNode.tagName, tag: brand.tagName },
      children: Array.from(brand.children, (c) => ({
        tag: c.tagName, cls: c.className, text: c.textContent,
        title: c.getAttribute('title'), type: c.getAttribute('type'),
      })),
      icon: { svg: attrs(svg), shapes: Array.from(svg.children, (c) => [c.tagName, attrs(c)]) },
      chipIsAuth: window.__chipButtons.length === 1 && window.__chipButtons[0] === brand.querySelector('.auth'),
      chipShown: getComputedStyle(brand.querySelector('.auth')).display,
    };
  });
  assert.deepEqual(shape.style, { parent: 'HEAD', marker: '' });
  assert.deepEqual(shape.strip, { parent: 'BODY', tag: 'DIV', children: 0 });
  assert.deepEqual(shape.brand, { parent: 'BODY', tag: 'DIV' });
  assert.deepEqual(shape.children, [
    { tag: 'SPAN', cls: 'name', text: 'Flow', title: null, type: null },
    { tag: 'SPAN', cls: 'ext', text: '.tracel', title: null, type: null },
    { tag: 'SPAN', cls: 'dot', text: '', title: 'Unsaved', type: null },
    { tag: 'BUTTON', cls: 'lib', text: '', title: 'Shapes & icons (toggle library panel)', type: 'button' },
    { tag: 'BUTTON', cls: 'auth', text: '…', title: null, type: 'button' },
  ]);
  const svg = shape.icon.svg;
  assert.deepEqual([svg.width, svg.height, svg.viewBox, svg.fill, svg.stroke, svg['stroke-width']],
    ['16', '16', '0 0 16 16', 'none', 'currentColor', '1.25']);
  const rects = shape.icon.shapes.filter(([tag]) => tag === 'rect').map(([, a]) => [a.x, a.y, a.width, a.height, a.rx]);
  assert.deepEqual(rects, [['2.5', '2.5', '4.5', '4.5', '1'], ['9', '2.5', '4.5', '4.5', '1'], ['2.5', '9', '4.5', '4.5', '1']]);
  const circle = shape.icon.shapes.find(([tag]) => tag === 'circle')[1];
  assert.deepEqual([circle.cx, circle.cy, circle.r], ['11.25', '11.25', '2']);
  const plus = shape.icon.shapes.find(([tag]) => tag === 'path')[1];
  assert.equal(plus.d, 'M11.25 10v2.5M10 11.25h2.5');
  assert.equal(plus['stroke-linecap'], 'round');
  assert.ok(shape.chipIsAuth, 'the chip button is handed to bindAuthChip');
  assert.equal(shape.chipShown, 'none', 'the chip stays hidden until its first answer');
  await context.close();
});

test('the account chip shows once it has its first answer', async () => {
  const { context, page } = await open(editorPage());
  const chip = page.locator('#__ot_brand__ .auth');
  assert.equal(await chip.textContent(), 'Login');
  assert.notEqual(await chip.evaluate((b) => getComputedStyle(b).display), 'none');
  assert.equal(await chip.evaluate((b) => getComputedStyle(b).color), 'rgb(56, 139, 251)', 'anonymous chip in the accent colour');
  await context.close();
});

test('pages where the script adds nothing, or nothing more', async (t) => {
  const cases = [
    { label: 'no bridge object', scripts: ['chrome.js'], html: editorPage(),
      want: { styles: 0, strips: 0, brands: 0, chips: 0 }, pressDrags: 0 },
    { label: 'script run twice', scripts: [fakeBridge, 'chrome.js', 'chrome.js'], html: editorPage(),
      want: { styles: 1, strips: 1, brands: 1, chips: 1 }, pressDrags: 1 },
    { label: 'marker style already in the page', scripts: [fakeBridge, 'chrome.js'],
      html: '<!doctype html><head><style data-corlith-chrome></style></head><body></body>',
      want: { styles: 1, strips: 0, brands: 0, chips: 0 }, pressDrags: 0 },
    { label: 'strip and widget already in the page', scripts: [fakeBridge, 'chrome.js'],
      html: `<!doctype html><body><div id="__corlith_drag_strip__" style="position:fixed;top:0;left:84px;right:0;height:44px"></div>
        <div id="__ot_brand__"><span class="name">page's</span><button class="auth">mine</button></div></body>`,
      want: { styles: 1, strips: 1, brands: 1, chips: 1 }, pressDrags: 1 },
  ];
  for (const c of cases) {
    await t.test(c.label, async () => {
      const { context, page } = await open(c.html, c.scripts);
      assert.deepEqual(await added(page), c.want);
      await page.mouse.click(600, 20);
      assert.equal(await drags(page), c.pressDrags, 'drag commands for one press on the top strip');
      await context.close();
    });
  }
});

test('a widget already in the page is used unchanged', async () => {
  const { context, page } = await open(`<!doctype html><body>
    <div id="__ot_brand__" class="page"><span class="name">page's</span><button class="auth">mine</button></div></body>`);
  const brand = await page.evaluate(() => {
    const b = document.getElementById('__ot_brand__');
    return { kids: Array.from(b.children, (c) => c.tagName + '.' + c.classList[0]), name: b.querySelector('.name').textContent };
  });
  assert.deepEqual(brand.kids, ['SPAN.name', 'BUTTON.auth'], 'nothing added inside it');
  assert.equal(brand.name, 'untitled', 'but its name span is kept in sync');
  await context.close();
});

// The style sheet, rule by rule, as it must read.
const SHEET = [
  ['#__corlith_drag_strip__', 'position:fixed;top:0;left:84px;right:0;height:44px;z-index:5;pointer-events:auto;cursor:default;background:transparent;'],
  ['#__ot_brand__', 'position:fixed;top:11px;left:88px;z-index:25;display:flex;align-items:center;gap:6px;pointer-events:none;user-select:none;font:500 12px/1 -apple-system,system-ui,sans-serif;color:var(--fg,#e6e6e6);'],
  ['#__ot_brand__ .ext', 'font:400 10px/1 ui-monospace,SFMono-Regular,Menlo,monospace;color:var(--fg-muted,#9a9a9a);'],
  ['#__ot_brand__ .dot', 'width:5px;height:5px;border-radius:50%;background:var(--accent,#388bfb);display:none;'],
  ['#__ot_brand__.is-dirty .dot', 'display:block;'],
  ['#__ot_brand__ .lib', 'pointer-events:auto;cursor:pointer;width:22px;height:22px;border-radius:5px;display:inline-flex;align-items:center;justify-content:center;background:transparent;border:none;padding:0;margin-left:4px;color:var(--fg-muted,#9a9a9a);transition:background-color 100ms,color 100ms;'],
  ['#__ot_brand__ .lib:hover', 'background:var(--bg-emphasis,rgba(255,255,255,0.08));color:var(--fg,#e6e6e6);'],
  ['#__ot_brand__ .auth', 'pointer-events:auto;cursor:pointer;margin-left:8px;display:none;align-items:center;gap:6px;padding:3px 8px;border-radius:9999px;font:500 11px/1 -apple-system,system-ui,sans-serif;background:transparent;color:var(--fg-muted,#9a9a9a);border:1px solid var(--border,rgba(255,255,255,0.10));transition:background-color 100ms,color 100ms,border-color 100ms;'],
  ['#__ot_brand__ .auth.is-resolved', 'display:inline-flex;'],
  ['#__ot_brand__ .auth:hover', 'color:var(--fg,#e6e6e6);background:var(--bg-emphasis,rgba(255,255,255,0.06));'],
  ['#__ot_brand__ .auth.is-anon', 'color:var(--accent,#388bfb);border-color:var(--accent,#388bfb);'],
  ['#__ot_brand__ .auth.is-anon:hover', 'background:var(--accent,#388bfb);color:#fff;'],
  ['#__ot_brand__ .auth img, #__ot_brand__ .auth .initial', 'width:16px;height:16px;border-radius:50%;object-fit:cover;flex-shrink:0;background:var(--bg-emphasis,rgba(255,255,255,0.08));display:inline-flex;align-items:center;justify-content:center;font:600 9px/1 ui-monospace,monospace;color:var(--accent,#388bfb);'],
];

test('the style sheet holds exactly its rules', async () => {
  const { context, page } = await open(editorPage());
  const [got, want] = await page.evaluate((sheet) => {
    const ref = new CSSStyleSheet();
    ref.replaceSync(sheet.map(([sel, decls]) => `${sel}{${decls}}`).join('\n'));
    const own = document.querySelector('style[data-corlith-chrome]').sheet;
    return [Array.from(own.cssRules, (r) => r.cssText), Array.from(ref.cssRules, (r) => r.cssText)];
  }, SHEET);
  assert.deepEqual(got, want);
  await context.close();
});

test('layering: the strip spares the window buttons, lets higher page layers and the widget buttons through', async () => {
  const { context, page } = await open(editorPage({
    extra: '<div id="toolbar" style="position:fixed;top:4px;left:700px;width:80px;height:30px;z-index:10">tools</div>',
  }));
  const strip = await page.locator('#__corlith_drag_strip__').boundingBox();
  const width = await page.evaluate(() => innerWidth);
  assert.deepEqual(strip, { x: 84, y: 0, width: width - 84, height: 44 });
  const points = [
    ['window buttons area', { x: 40, y: 20 }, 'BODY'],
    ['empty part of the strip', { x: 400, y: 30 }, '__corlith_drag_strip__'],
    ['below the strip', { x: 400, y: 50 }, 'BODY'],
    ['raised page toolbar', await centre(page, '#toolbar'), 'toolbar'],
    ['name in the widget', await centre(page, '#__ot_brand__ .name'), '__corlith_drag_strip__'],
    ['suffix in the widget', await centre(page, '#__ot_brand__ .ext'), '__corlith_drag_strip__'],
    ['library button', await centre(page, '#__ot_brand__ .lib'), 'lib'],
    ['account chip', await centre(page, '#__ot_brand__ .auth'), 'auth'],
  ];
  for (const [label, { x, y }, want] of points) {
    const hit = await page.evaluate(([px, py]) => {
      const e = document.elementFromPoint(px, py);
      const n = e.closest('button,[id]') || e;
      return n.id || n.classList[0] || n.tagName;
    }, [x, y]);
    assert.equal(hit, want, label);
  }
  await context.close();
});

test('colours come from the page\'s custom properties, with fallbacks', async () => {
  const read = (page) => page.evaluate(() => {
    const b = document.getElementById('__ot_brand__');
    document.querySelector('.bg-bg-emphasis')?.appendChild(Object.assign(document.createElement('span'), { title: 'Unsaved' }));
    return { name: getComputedStyle(b).color, ext: getComputedStyle(b.querySelector('.ext')).color };
  });
  let { context, page } = await open(editorPage());
  assert.deepEqual(await read(page), { name: 'rgb(230, 230, 230)', ext: 'rgb(154, 154, 154)' });
  await context.close();
  ({ context, page } = await open(editorPage({ extra: '<style>:root{--fg:#102030;--fg-muted:#405060}</style>' })));
  assert.deepEqual(await read(page), { name: 'rgb(16, 32, 48)', ext: 'rgb(64, 80, 96)' });
  await context.close();
});

const recordClicks = `document.addEventListener('DOMContentLoaded', () => {
  window.__clicks = [];
  const note = (where) => (e) => window.__clicks.push(where + ':' + (e.target.id || e.target.className));
  document.addEventListener('click', note('document'));
  window.addEventListener('click', note('window'));
  const lib = document.getElementById('editor-lib');
  if (lib) lib.addEventListener('click', note('editor'));
});`;

test('the library button clicks the editor\'s own library button, unseen by the page', async (t) => {
  await t.test('with the editor button', async () => {
    const { context, page } = await open(editorPage(), [fakeBridge, { content: recordClicks }, 'chrome.js']);
    await page.locator('#__ot_brand__ .lib').click();
    assert.deepEqual(await page.evaluate(() => window.__clicks),
      ['editor:editor-lib', 'document:editor-lib', 'window:editor-lib']);
    await context.close();
  });
  await t.test('without one', async () => {
    const { context, page } = await open(editorPage({ libraryButton: false }), [fakeBridge, { content: recordClicks }, 'chrome.js']);
    const errors = [];
    page.on('pageerror', (e) => errors.push(e));
    await page.locator('#__ot_brand__ .lib').click();
    assert.deepEqual(await page.evaluate(() => window.__clicks), []);
    assert.deepEqual(errors, []);
    await context.close();
  });
});

test('run after the page has loaded, the script installs at once', async () => {
  const { context, page } = await openPage(browser, { html: editorPage({ tabs: [['Flow', { active: true }]] }), scripts: [fakeBridge] });
  assert.equal(await page.evaluate(() => document.readyState), 'complete');
  await page.addScriptTag({ path: new URL('../../scripts/chrome.js', import.meta.url).pathname });
  assert.deepEqual(await added(page), { styles: 1, strips: 1, brands: 1, chips: 1 });
  assert.equal(await page.locator('#__ot_brand__ .name').textContent(), 'Flow');
  await context.close();
});
