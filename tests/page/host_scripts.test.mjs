// The host's own page scripts (opener routing, dialog replacements, drag regions) against
// the stand-in host object.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { launchBrowser, openPage } from './harness.mjs';

const hostScript = (name) => ({
  content: readFileSync(new URL(`../../corlith/scripts/${name}`, import.meta.url), 'utf8'),
});

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

async function withPage(options, body) {
  const opened = await openPage(browser, options);
  const unhandled = [];
  opened.page.on('pageerror', (e) => unhandled.push(e.message));
  await opened.page.evaluate(() => {
    window.__unhandled = [];
    window.addEventListener('unhandledrejection', (e) => window.__unhandled.push(String(e.reason)));
  });
  try {
    await body(opened);
    await opened.page.evaluate(() => new Promise((r) => setTimeout(r, 20)));
    assert.deepEqual(await opened.page.evaluate(() => window.__unhandled), []);
    assert.deepEqual(unhandled, []);
  } finally {
    await opened.context.close();
  }
}

const refuse = (page) => page.evaluate(() => {
  window.__answer = (cmd, payload) => {
    throw cmd === 'plugin:opener|open_url' ? `Not allowed to open url ${payload.url}`
      : `Command ${cmd} not allowed by ACL`;
  };
});

// --- opener -------------------------------------------------------------------------------

const LINKS = `<!doctype html><body>
  <a id="blank" target="_blank" href="https://github.com/orrendal"><span id="inner">repo</span></a>
  <a id="plain" href="#section">section</a>
  <a id="mail" href="mailto:help@orrendal.com">mail</a>
  <a id="tel" target="_blank" href="tel:+4912345">call</a>
  <a id="ftp" target="_blank" href="ftp://files.orrendal.com/">ftp</a>
  <a id="js" target="_blank" href="javascript:void 0">js</a>
  <a id="nohref" target="_blank">none</a>
  <a id="cancelled" target="_blank" href="https://github.com/cancelled">cancelled</a>
  <div id="shadow-host"></div>
  <script>
    document.getElementById('cancelled').addEventListener('click', (e) => e.preventDefault());
    document.getElementById('shadow-host').attachShadow({ mode: 'open' }).innerHTML =
      '<a id="in-shadow" target="_blank" href="https://developer.mozilla.org/"><b>docs</b></a>';
    // Runs after the opener's listener: notes what it did, then keeps every default action
    // from leaving the page.
    window.addEventListener('click', (e) => { window.__prevented = e.defaultPrevented; e.preventDefault(); });
  </script>
</body>`;

test('opener: which clicks go to the system opener', async () => {
  await withPage({ html: LINKS, scripts: [hostScript('opener.js')] }, async ({ page, calls }) => {
    const cases = [
      // [target, event init, URL sent or null]
      ['#inner', {}, 'https://github.com/orrendal'],
      ['#blank', { shiftKey: true }, 'https://github.com/orrendal'],
      ['#blank', { metaKey: true }, null],
      ['#blank', { altKey: true }, null],
      ['#blank', { button: 1 }, null],
      ['#plain', {}, null],
      ['#plain', { ctrlKey: true }, 'https://tracel.orrendal.com/#section'],
      ['#plain', { shiftKey: true }, 'https://tracel.orrendal.com/#section'],
      ['#plain', { ctrlKey: true, metaKey: true }, null],
      ['#mail', {}, null],
      ['#mail', { ctrlKey: true }, 'mailto:help@orrendal.com'],
      ['#tel', {}, 'tel:+4912345'],
      ['#ftp', {}, null],
      ['#js', {}, null],
      ['#nohref', {}, null],
      ['#cancelled', {}, null],
      ['shadow', {}, 'https://developer.mozilla.org/'],
    ];
    for (const [selector, init, url] of cases) {
      const before = (await calls()).length;
      const prevented = await page.evaluate(([sel, init]) => {
        const el = sel === 'shadow'
          ? document.getElementById('shadow-host').shadowRoot.querySelector('b')
          : document.querySelector(sel);
        el.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, composed: true, ...init }));
        return window.__prevented;
      }, [selector, init]);
      const sent = (await calls()).slice(before);
      const label = `${selector} ${JSON.stringify(init)}`;
      assert.deepEqual(sent.map((c) => [c.cmd, c.payload]),
        url ? [['plugin:opener|open_url', { url }]] : [], label);
      if (selector !== '#cancelled') assert.equal(prevented, url !== null, label);
    }
  });
});

test('opener: a real click on a new-window link opens nothing in the browser, even when refused', async () => {
  await withPage({ html: LINKS, scripts: [hostScript('opener.js')] }, async ({ page, calls }) => {
    await refuse(page);
    const pages = (await page.context().pages()).length;
    await page.click('#inner');
    await page.click('#plain', { modifiers: ['Shift'] });
    assert.deepEqual((await calls()).map((c) => c.payload.url),
      ['https://github.com/orrendal', 'https://tracel.orrendal.com/#section']);
    assert.equal((await page.context().pages()).length, pages);
  });
});

// --- dialog -------------------------------------------------------------------------------

test('dialog: alert and confirm ask the host, and a refusal shows nothing', async () => {
  await withPage({ scripts: [hostScript('dialog.js')] }, async ({ page, calls }) => {
    let nativeDialogs = 0;
    page.on('dialog', (d) => { nativeDialogs += 1; d.dismiss(); });
    await refuse(page);
    const outcome = await page.evaluate(async () => {
      const alerted = [alert('Saved'), alert()];
      const pending = confirm('Discard changes?');
      const isPromise = pending instanceof Promise;
      const settled = await pending.then((v) => ({ value: v }), (e) => ({ error: e }));
      return { alerted, isPromise, settled };
    });
    assert.deepEqual(outcome, {
      alerted: [undefined, undefined],
      isPromise: true,
      settled: { error: 'Command plugin:dialog|confirm not allowed by ACL' },
    });
    assert.deepEqual((await calls()).map((c) => [c.cmd, c.payload]), [
      ['plugin:dialog|message', { message: 'Saved' }],
      ['plugin:dialog|message', { message: '' }],
      ['plugin:dialog|confirm', { message: 'Discard changes?' }],
    ]);
    assert.equal(nativeDialogs, 0);
  });
});

test('dialog: confirm resolves to the host answer when the host allows it', async () => {
  await withPage({ scripts: [hostScript('dialog.js')] }, async ({ page }) => {
    await page.evaluate(() => { window.__answer = (cmd) => cmd === 'plugin:dialog|confirm'; });
    assert.equal(await page.evaluate(() => confirm(42)), true);
  });
});

test('dialog: without the host object alert stays quiet and confirm rejects', async () => {
  await withPage({ stub: false, scripts: [hostScript('dialog.js')] }, async ({ page }) => {
    const outcome = await page.evaluate(async () => {
      alert('x');
      return confirm('y').then(() => 'resolved', (e) => e instanceof TypeError);
    });
    assert.equal(outcome, true);
  });
});

// --- drag regions -------------------------------------------------------------------------

const REGIONS = `<!doctype html><body style="margin:0">
  <div id="plain" data-corlith-drag-region style="height:40px"><span id="plain-child">child</span></div>
  <div id="true" data-corlith-drag-region="true">true</div>
  <div id="other" data-corlith-drag-region="yes">other</div>
  <div id="deep" data-corlith-drag-region="deep" style="height:60px">
    <span id="deep-child">c<b id="deep-grandchild">g</b></span>
    <button id="deep-button">b</button>
    <a id="deep-link" href="#x">l</a>
    <input id="deep-input">
    <label id="deep-label">lab</label>
    <div id="deep-role" role="tab">tab</div>
    <div id="deep-tabindex" tabindex="0">focusable</div>
    <div id="deep-tabindex-off" tabindex="-1">not focusable</div>
    <div id="deep-edit" contenteditable>edit</div>
    <button id="deep-marked-button" data-corlith-drag-region>marked</button>
    <div id="deep-off" data-corlith-drag-region="false"><span id="deep-off-child">off</span></div>
    <div id="deep-shadow"></div>
  </div>
  <div id="outside">outside</div>
  <script>
    document.getElementById('deep-shadow').attachShadow({ mode: 'open' }).innerHTML =
      '<span id="s-span">s</span><button id="s-button">sb</button>';
    window.__seenByWindow = 0;
    window.addEventListener('mousedown', () => { window.__seenByWindow += 1; });
  </script>
</body>`;

const dragCount = async (calls, cmd = 'plugin:window|start_dragging') =>
  (await calls()).filter((c) => c.cmd === cmd).length;

test('drag regions: which single presses start a drag', async () => {
  await withPage({ html: REGIONS, scripts: [hostScript('drag_region.js')] }, async ({ page, calls }) => {
    const cases = [
      // [target, event init, drag commands]
      ['#plain', {}, 1],
      ['#plain-child', {}, 0],
      ['#true', {}, 1],
      ['#other', {}, 0],
      ['#deep', {}, 1],
      ['#deep-child', {}, 1],
      ['#deep-grandchild', {}, 1],
      ['#deep-button', {}, 0],
      ['#deep-link', {}, 0],
      ['#deep-input', {}, 0],
      ['#deep-label', {}, 0],
      ['#deep-role', {}, 0],
      ['#deep-tabindex', {}, 0],
      ['#deep-tabindex-off', {}, 1],
      ['#deep-edit', {}, 0],
      ['#deep-marked-button', {}, 1],
      ['#deep-off', {}, 0],
      ['#deep-off-child', {}, 0],
      ['s-span', {}, 1],
      ['s-button', {}, 0],
      ['#outside', {}, 0],
      ['#deep', { button: 2 }, 0],
      ['#deep', { detail: 3 }, 0],
      ['#deep', { detail: 0 }, 0],
    ];
    for (const [selector, init, expected] of cases) {
      const before = await dragCount(calls);
      const seen = await page.evaluate(([sel, init]) => {
        const el = sel.startsWith('#') ? document.querySelector(sel)
          : document.getElementById('deep-shadow').shadowRoot.getElementById(sel);
        const event = new MouseEvent('mousedown',
          { bubbles: true, cancelable: true, composed: true, button: 0, detail: 1, ...init });
        const seenBefore = window.__seenByWindow;
        el.dispatchEvent(event);
        return { prevented: event.defaultPrevented, reachedWindow: window.__seenByWindow > seenBefore };
      }, [selector, init]);
      const label = `${selector} ${JSON.stringify(init)}`;
      assert.equal(await dragCount(calls) - before, expected, label);
      // A press the host takes is cancelled and goes no further; any other is left alone.
      assert.deepEqual(seen, { prevented: expected === 1, reachedWindow: expected === 0 }, label);
    }
  });
});

test('drag regions: a double press toggles maximise on a release that has not moved', async () => {
  await withPage({ html: REGIONS, scripts: [hostScript('drag_region.js')] }, async ({ page, calls }) => {
    await refuse(page); // refusals must stay quiet too
    const box = await page.locator('#deep').boundingBox();
    const x = box.x + box.width - 5;
    const y = box.y + 5;
    const doubleClick = async (moveBy) => {
      await page.mouse.move(x, y);
      await page.mouse.down({ clickCount: 1 });
      await page.mouse.up({ clickCount: 1 });
      await page.mouse.down({ clickCount: 2 });
      if (moveBy) await page.mouse.move(x + moveBy, y);
      await page.mouse.up({ clickCount: 2 });
    };

    await doubleClick(0);
    assert.deepEqual((await calls()).map((c) => c.cmd),
      ['plugin:window|start_dragging', 'plugin:window|internal_toggle_maximize']);

    await doubleClick(4);
    assert.equal(await dragCount(calls), 2);
    assert.equal(await dragCount(calls, 'plugin:window|internal_toggle_maximize'), 1);

    // A release after a single press never maximises.
    await page.mouse.move(x, y);
    await page.mouse.down({ clickCount: 1 });
    await page.mouse.up({ clickCount: 1 });
    assert.equal(await dragCount(calls, 'plugin:window|internal_toggle_maximize'), 1);
  });
});

test('drag regions: a double press on a child of a plain region does nothing', async () => {
  await withPage({ html: REGIONS, scripts: [hostScript('drag_region.js')] }, async ({ page, calls }) => {
    await page.click('#plain-child', { clickCount: 2 });
    assert.deepEqual(await calls(), []);
  });
});
