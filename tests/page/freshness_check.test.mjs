// The editor freshness check: which hosts it runs on, when it checks, where its baseline
// comes from, and the reload prompt with its six-hour re-arming.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, REMOTE_URL, scriptText } from './harness.mjs';
import { navigate } from './navigate.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

const MIN = 60 * 1000;
const HOUR = 60 * MIN;

// Stand-in for fetch: records every call and answers from window.__answers (in order), then
// from window.__deployed. Its answers settle within the same task (unless held), so a check
// triggered by one evaluate is complete by the next.
const FAKE_FETCH = `(() => {
  window.__fetches = [];
  window.__answers = [];
  window.__deployed = { status: 200, body: '<!doctype html><script type="module" src="/assets/index-A1.js"></script>' };
  window.fetch = (url, init) => {
    window.__fetches.push({ url: String(url), init: init === undefined ? null : { ...init } });
    const a = window.__answers.length ? window.__answers.shift() : window.__deployed;
    if (a.fail) return Promise.reject(new TypeError('Failed to fetch'));
    const response = { ok: a.status >= 200 && a.status < 300, status: a.status, text: () => Promise.resolve(a.body) };
    // A held answer stays in flight until window.__release() is called.
    if (a.hold) return new Promise((resolve) => { window.__release = () => resolve(response); });
    return Promise.resolve(response);
  };
})();`;

const rootPage = (hash) => `<!doctype html><html><head>
<script type="module" crossorigin src="/assets/index-${hash}.js"></script></head><body></body></html>`;

const pageWith = (head = '') => `<!doctype html><html><head>${head}</head><body style="margin:0"></body></html>`;

async function open({ url = REMOTE_URL, html = pageWith(), runs = 1 } = {}) {
  const scripts = [{ content: FAKE_FETCH }];
  for (let i = 0; i < runs; i++) scripts.push('freshness.js');
  const opened = await openPage(browser, { url, html, scripts, clock: 'paused' });
  return opened;
}

const focus = (page) => page.evaluate(() => window.dispatchEvent(new Event('focus')));
const deploy = (page, hash) => page.evaluate((body) => { window.__deployed = { status: 200, body }; }, rootPage(hash));
const answerNext = (page, ...answers) => page.evaluate((a) => { window.__answers.push(...a); }, answers);
const fetches = (page) => page.evaluate(() => window.__fetches.length);
const prompts = (page) => page.evaluate(() => document.querySelectorAll('#__ot_update_toast__').length);
const later = (page) => page.locator('#__ot_update_toast__ button', { hasText: 'Later' }).click();

test('hosts: only the apex host and its subdomains get the check, every page gets the flag', async (t) => {
  const cases = [
    ['https://tracel.orrendal.com/', 'https://tracel.orrendal.com/'],
    ['https://orrendal.com/dashboard', 'https://orrendal.com/'],
    ['https://www.orrendal.com/login?x=1', 'https://www.orrendal.com/'],
    ['https://a.b.orrendal.com/', 'https://a.b.orrendal.com/'],
    ['https://orrendal.com:8443/', 'https://orrendal.com:8443/'],
    ['https://example.com/', null],
    ['https://notorrendal.com/', null],
    ['https://orrendal.com.example.net/', null],
    ['https://orrendal.co/', null],
    ['http://localhost/', null],
  ];
  const { context, page } = await open();
  for (const [url, fetched] of cases) {
    await t.test(url, async () => {
      await navigate(page, url, pageWith());
      assert.equal(await page.evaluate(() => window.__ot_freshness__), true);
      await focus(page);
      await page.clock.runFor(HOUR);
      const calls = await page.evaluate(() => window.__fetches);
      if (fetched === null) {
        assert.deepEqual(calls, []);
      } else {
        assert.ok(calls.length > 0);
        assert.deepEqual(calls[0], { url: fetched, init: { cache: 'no-store', credentials: 'omit' } });
      }
    });
  }
  await context.close();
});

test('a second run in the same page adds nothing', async () => {
  const { context, page } = await open({ runs: 2 });
  await focus(page);
  assert.equal(await fetches(page), 1);
  await page.clock.runFor(MIN);
  assert.equal(await fetches(page), 1, 'one first-check timer, already spaced out');
  await context.close();
});

test('triggers and the five-minute spacing', async () => {
  const { context, page } = await open();
  // [time since load when the step runs, action, fetches so far]
  const steps = [
    [MIN - 1, null, 0],
    [MIN, null, 1], // first check one minute after load
    [MIN + 1, 'focus', 1],
    [6 * MIN - 1, 'focus', 1],
    [10 * MIN, null, 2], // ten-minute interval
    [10 * MIN + 1, 'focus', 2],
    [15 * MIN, 'focus', 3], // exactly five minutes later counts
    [20 * MIN, null, 4],
    [25 * MIN, 'fail-focus', 5], // a failed request counts too
    [29 * MIN, 'focus', 5],
    [30 * MIN, null, 6],
  ];
  let now = 0;
  for (const [at, action, want] of steps) {
    await page.clock.runFor(at - now);
    now = at;
    if (action === 'fail-focus') await answerNext(page, { fail: true });
    if (action) await focus(page);
    assert.equal(await fetches(page), want, `at ${at} ms after ${action || 'waiting'}`);
  }
  assert.equal(await prompts(page), 0);
  await context.close();
});

test('a request in flight holds off further checks; its answer still counts', async () => {
  const { context, page } = await open({ html: pageWith('<script type="module" src="/assets/index-A1.js"></script>') });
  await answerNext(page, { hold: true, status: 200, body: rootPage('B2') });
  await focus(page);
  await page.clock.runFor(MIN); // the first-check timer
  await focus(page);
  assert.equal(await fetches(page), 1);
  assert.equal(await prompts(page), 0);
  await page.evaluate(() => window.__release());
  assert.equal(await prompts(page), 1);
  await context.close();
});

test('baseline from the running page or from the first fetch', async (t) => {
  // [label, head of the running page, answers of successive checks, prompt after each check]
  const cases = [
    ['page script matches the deployment', '<script type="module" src="/assets/index-A1.js"></script>',
      [rootPage('A1'), rootPage('B2')], [0, 1]],
    ['page script older than the deployment', '<script type="module" src="/assets/index-A1.js"></script>',
      [rootPage('B2')], [1]],
    ['first of several page scripts that match', '<script src="/vendor.js"></script><script src="https://cdn.example/assets/index-A1.js"></script><script src="/assets/index-C3.js"></script>',
      [rootPage('A1'), rootPage('C3')], [0, 1]],
    ['no page script: first fetch is the baseline', '',
      [rootPage('A1'), rootPage('A1'), rootPage('B2')], [0, 0, 1]],
    ['relative page script src does not match as written', '<script type="module" src="assets/index-A1.js"></script>',
      [rootPage('B2'), rootPage('B2'), rootPage('A1')], [0, 0, 1]],
    ['inline script text is not a source', '<script>const x = "/assets/index-A1.js";</script>',
      [rootPage('B2'), rootPage('A1')], [0, 1]],
    ['failures set no baseline', '',
      [{ status: 500, body: rootPage('Z9') }, { fail: true }, '<!doctype html><p>maintenance</p>', rootPage('A1'), rootPage('B2')],
      [0, 0, 0, 0, 1]],
    ['hash with dashes and underscores', '<script type="module" src="/assets/index-a_B-9.js"></script>',
      [rootPage('a_B-9'), rootPage('a_B-8')], [0, 1]],
  ];
  const { context, page } = await open();
  for (const [label, head, answers, wantPrompts] of cases) {
    await t.test(label, async () => {
      await navigate(page, REMOTE_URL, pageWith(head));
      for (let i = 0; i < answers.length; i++) {
        const a = answers[i];
        await page.evaluate((d) => { window.__deployed = d; }, typeof a === 'string' ? { status: 200, body: a } : a);
        const before = await fetches(page);
        // The first check is a focus right after load; later ones come from the timers or
        // the focus at the end of five minutes, whichever is due.
        if (i > 0) await page.clock.runFor(5 * MIN);
        await focus(page);
        assert.equal(await fetches(page), before + 1, `one check for answer ${i + 1}`);
        assert.equal(await prompts(page), wantPrompts[i], `after answer ${i + 1}`);
      }
    });
  }
  await context.close();
});

test('the reload prompt', async () => {
  const { context, page } = await open({ html: pageWith('<script type="module" src="/assets/index-A1.js"></script>') });
  await deploy(page, 'B2');
  await focus(page);
  const shape = await page.evaluate(() => {
    const box = document.getElementById('__ot_update_toast__');
    const norm = (text) => { const d = document.createElement('div'); d.style.cssText = text; return d.style.cssText; };
    return {
      parent: box.parentNode.tagName,
      opacity: box.style.opacity,
      children: Array.from(box.children, (c) => [c.tagName, c.textContent, c.getAttribute('type')]),
      styles: [box, ...box.querySelectorAll('button')].map((e) => e.style.cssText),
      want: [
        'position:fixed;bottom:24px;left:50%;transform:translateX(-50%);z-index:2147483647;display:flex;align-items:center;gap:12px;background:rgba(15,28,48,0.97);color:#fff;font:500 12px/1.4 -apple-system,system-ui,sans-serif;padding:10px 14px;border-radius:8px;border:1px solid rgba(56,139,251,0.4);box-shadow:0 8px 24px rgba(0,0,0,0.4);opacity:0;transition:opacity 200ms;',
        'background:#388bfb;color:#fff;border:none;border-radius:6px;padding:5px 12px;font:600 12px/1 -apple-system,system-ui,sans-serif;cursor:pointer;',
        'background:transparent;color:rgba(255,255,255,0.7);border:none;padding:5px 4px;font:500 12px/1 -apple-system,system-ui,sans-serif;cursor:pointer;',
      ].map(norm),
    };
  });
  assert.equal(shape.parent, 'BODY');
  assert.equal(shape.opacity, '0', 'starts transparent');
  assert.deepEqual(shape.children, [['SPAN', 'Tracel has been updated.', null], ['BUTTON', 'Reload', 'button'], ['BUTTON', 'Later', 'button']]);
  assert.deepEqual(shape.styles, shape.want);
  await page.clock.runFor(20);
  assert.equal(await page.evaluate(() => document.getElementById('__ot_update_toast__').style.opacity), '1', 'fades in on the next frame');
  const box = await page.locator('#__ot_update_toast__').boundingBox();
  const view = await page.evaluate(() => [innerWidth, innerHeight]);
  assert.ok(Math.abs(box.x + box.width / 2 - view[0] / 2) < 1 && Math.abs(view[1] - (box.y + box.height) - 24) < 1, 'bottom centre, 24 px up');

  const loaded = page.waitForEvent('load');
  await page.locator('#__ot_update_toast__ button', { hasText: 'Reload' }).click();
  await loaded;
  assert.equal(await prompts(page), 0, 'a fresh page');
  assert.equal(await fetches(page), 0, 'starts over');
  await context.close();
});

test('"Later", and re-arming six hours after the prompt', async (t) => {
  for (const dismiss of [true, false]) {
    await t.test(dismiss ? 'prompt dismissed' : 'prompt left on screen', async () => {
      const { context, page } = await open({ html: pageWith('<script type="module" src="/assets/index-A1.js"></script>') });
      await page.clock.runFor(36 * MIN); // checks at 1, 10, 20 and 30 minutes find the same build
      assert.equal(await prompts(page), 0);
      await deploy(page, 'B2');
      await focus(page);
      assert.equal(await prompts(page), 1);
      const shownAt = 36 * MIN;
      const before = await fetches(page);
      if (dismiss) {
        await later(page);
        assert.equal(await prompts(page), 0, '"Later" removes it');
      }
      // Focus events and the interval while prompted send nothing.
      const rearmAt = shownAt + 6 * HOUR;
      let now = shownAt;
      while (now + 55 * MIN < rearmAt) {
        await page.clock.runFor(55 * MIN);
        now += 55 * MIN;
        await focus(page);
      }
      await page.clock.runFor(rearmAt - 1 - now);
      await focus(page);
      assert.equal(await fetches(page), before, 'no check until six hours after the prompt');
      await page.clock.runFor(1);
      await focus(page);
      assert.equal(await fetches(page), before + 1, 're-armed');
      assert.equal(await prompts(page), 1, dismiss ? 'prompted again' : 'still the one prompt');
      await context.close();
    });
  }
});

test('re-armed with the deployment back to the running build: no prompt', async () => {
  const { context, page } = await open({ html: pageWith('<script type="module" src="/assets/index-A1.js"></script>') });
  await deploy(page, 'B2');
  await focus(page);
  await later(page);
  await deploy(page, 'A1');
  await page.clock.runFor(6 * HOUR);
  await focus(page);
  assert.equal(await fetches(page), 2);
  assert.equal(await prompts(page), 0);
  await context.close();
});

test('through the network: root page fetched without cookies, newer build prompts', async () => {
  const head = '<script type="module" src="/assets/index-A1.js"></script>';
  const { context, page } = await openPage(browser, { html: pageWith(head), scripts: ['freshness.js'], clock: 'paused' });
  await context.addCookies([{ name: 'session', value: 's3cret', url: REMOTE_URL }]);
  const requests = [];
  await page.route(REMOTE_URL, (route) => {
    requests.push({ method: route.request().method(), headers: route.request().headers() });
    return route.fulfill({ status: 200, contentType: 'text/html', body: rootPage('B2') });
  });
  await focus(page);
  for (let i = 0; i < 100 && (await prompts(page)) === 0; i++) await new Promise((r) => setTimeout(r, 20));
  assert.equal(await prompts(page), 1);
  assert.equal(requests.length, 1);
  assert.equal(requests[0].method, 'GET');
  assert.equal(requests[0].headers.cookie, undefined);
  await context.close();
});

test('a transient message over the prompt leaves its buttons clickable', async () => {
  const { context, page } = await open({ html: pageWith('<script type="module" src="/assets/index-A1.js"></script>') });
  await deploy(page, 'B2');
  await focus(page);
  await page.evaluate(scriptText('toast.js').replace('{}', () => JSON.stringify('Update 1.2.3 found — downloading… this can take a minute on a slow line')));
  await page.clock.runFor(20);
  const laterButton = page.locator('#__ot_update_toast__ button', { hasText: 'Later' });
  const box = await laterButton.boundingBox();
  const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
  const message = await page.locator('div', { hasText: 'downloading' }).last().boundingBox();
  assert.ok(x > message.x && x < message.x + message.width && y > message.y && y < message.y + message.height,
    'the message covers the button');
  const hit = await page.evaluate(([px, py]) => document.elementFromPoint(px, py).textContent, [x, y]);
  assert.equal(hit, 'Later', 'the message lets the pointer through');
  await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
  assert.equal(await prompts(page), 0);
  await context.close();
});
