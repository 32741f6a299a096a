// The bridge object, its command wrapper and the routing of new-window links.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage } from './harness.mjs';
import { LIMIT, rejectionRecorder, settle } from './bridge_fixture.mjs';

// A click on the link reports what the bridge did with it: "signin", "open" (with the URL) or
// "page" when the click went on to the page's own handlers.
const LINK_PAGE = `<!doctype html><body><div id="box"></div><script>
  window.__seen = [];
  document.documentElement.addEventListener('click', (e) => {
    window.__seen.push('root');
    window.__rootSawCancelled = e.defaultPrevented;
  });
  // Stands in for the opener's routing and keeps the page where it is.
  window.addEventListener('click', (e) => { window.__seen.push('window'); e.preventDefault(); });
</script></body>`;

// One shared page for most tests; a reload gives each of them a fresh bridge.
let browser;
let shared;
before(async () => {
  browser = await launchBrowser();
  shared = await openPage(browser, { html: LINK_PAGE, scripts: [rejectionRecorder, 'bridge.js'] });
});
after(async () => { await browser?.close(); });

const withPage = async (options, body) => {
  const opened = await openPage(browser, { scripts: [rejectionRecorder, 'bridge.js'], ...options });
  try { return await body(opened); } finally { await opened.context.close(); }
};

const withShared = async (body) => {
  await shared.page.reload();
  return body(shared);
};

test('installs the members in order, once per page', LIMIT, async () => {
  await withPage({ scripts: [rejectionRecorder, 'bridge.js', 'bridge.js'] }, async ({ page, calls }) => {
    assert.deepEqual(await page.evaluate(() => Object.keys(window.__ot__)),
      ['ipc', 'openExternal', 'triggerSignin', 'noteSaved', 'fetchMe', 'bindAuthChip', 'readIdentity']);
    await page.evaluate(() => { document.body.innerHTML = '<a id="l" target="_blank" href="https://github.com/x">x</a>'; });
    await page.click('#l');
    // A second copy of the script must not add a second link listener.
    assert.equal((await calls()).length, 1);
  });
});

test('a page that already has a truthy __ot__ gets none of the bridge', LIMIT, async () => {
  const earlier = { content: 'window.__ot__ = { mine: true };' };
  await withPage({ scripts: [earlier, 'bridge.js'] }, async ({ page, calls }) => {
    const seen = await page.evaluate(() => ({
      ot: window.__ot__,
      ownClick: Object.prototype.hasOwnProperty.call(HTMLAnchorElement.prototype, 'click'),
      nativeCreate: String(URL.createObjectURL).includes('[native code]'),
      picker: typeof window.showSaveFilePicker !== 'function'
        || String(window.showSaveFilePicker).includes('[native code]'),
    }));
    assert.deepEqual(seen, { ot: { mine: true }, ownClick: false, nativeCreate: true, picker: true });
    const prevented = await page.evaluate(() => {
      document.body.innerHTML = '<a id="l" target="_blank" href="https://github.com/x">x</a>';
      return !document.getElementById('l').dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
    });
    assert.equal(prevented, false);
    assert.deepEqual(await calls(), []);
  });
});

test('ipc forwards its arguments and returns the host promise itself', LIMIT, async () => {
  await withShared(async ({ page }) => {
    const seen = await page.evaluate(async () => {
      const host = window.__CORLITH_INTERNALS__;
      let returned;
      Object.defineProperty(window, '__CORLITH_INTERNALS__', { configurable: true, value: {
        invoke(...args) { returned = host.invoke(...args); return returned; },
      } });
      window.__answer = (cmd) => `answer to ${cmd}`;
      const options = { headers: { a: 'b' } };
      const promise = window.__ot__.ipc('plugin:x|y', { k: 1 }, options);
      const call = window.__calls[0];
      return { same: promise === returned, value: await promise, cmd: call.cmd, payload: call.payload,
        sameOptions: call.options === options };
    });
    assert.deepEqual(seen, { same: true, value: 'answer to plugin:x|y', cmd: 'plugin:x|y',
      payload: { k: 1 }, sameOptions: true });
  });
});

test('ipc failures reach callers that await and leave no unhandled rejection behind', LIMIT, async () => {
  const cases = [
    { name: 'host rejects with its text', setup: () => { window.__answer = () => { throw 'Command plugin:x|y not allowed by ACL'; }; },
      reason: { type: 'string', text: 'Command plugin:x|y not allowed by ACL' } },
    { name: 'invoke throws synchronously', setup: () => {
      Object.defineProperty(window, '__CORLITH_INTERNALS__', { configurable: true, value: { invoke() { throw 'boom'; } } });
    }, reason: { type: 'string', text: 'boom' } },
    { name: 'invoke is not a function', setup: () => {
      Object.defineProperty(window, '__CORLITH_INTERNALS__', { configurable: true, value: { invoke: 1 } });
    }, reason: { type: 'Error', text: 'Corlith bridge unavailable' } },
    { name: 'host object missing', setup: () => { delete window.__CORLITH_INTERNALS__; },
      reason: { type: 'Error', text: 'Corlith bridge unavailable' } },
  ];
  for (const c of cases) {
    await withShared(async ({ page }) => {
      await page.evaluate(`(${c.setup})()`);
      const reason = await page.evaluate(async () => {
        window.__ot__.ipc('plugin:x|y');
        window.__ot__.openExternal('https://github.com/');
        window.__ot__.triggerSignin();
        try { await window.__ot__.ipc('plugin:x|y'); return null; } catch (e) {
          return { type: e instanceof Error ? e.constructor.name : typeof e, text: e instanceof Error ? e.message : e };
        }
      });
      assert.deepEqual(reason, c.reason, c.name);
      await settle(page);
      assert.deepEqual(await page.evaluate(() => window.__unhandled), [], c.name);
    });
  }
});

test('ipc passes on a result that is not a promise unchanged', LIMIT, async () => {
  await withShared(async ({ page }) => {
    const value = await page.evaluate(() => {
      Object.defineProperty(window, '__CORLITH_INTERNALS__', { configurable: true, value: { invoke: () => 42 } });
      return window.__ot__.ipc('plugin:x|y');
    });
    assert.equal(value, 42);
  });
});

test('openExternal and triggerSignin send their commands', LIMIT, async () => {
  await withShared(async ({ page, calls }) => {
    await page.evaluate(() => {
      window.__ot__.openExternal(new URL('https://github.com/a?b=c'));
      window.__ot__.triggerSignin();
    });
    assert.deepEqual((await calls()).map(({ cmd, payload }) => ({ cmd, payload })), [
      { cmd: 'plugin:opener|open_url', payload: { url: 'https://github.com/a?b=c' } },
      { cmd: 'plugin:event|emit', payload: { event: 'ot:trigger-signin', payload: null } },
    ]);
  });
});

test('noteSaved raises ot:saved on the document only for a non-empty path', LIMIT, async () => {
  await withShared(async ({ page }) => {
    const events = await page.evaluate(() => {
      const seen = [];
      document.addEventListener('ot:saved', (e) => seen.push({
        path: e.detail.path, bubbles: e.bubbles, cancelable: e.cancelable, target: e.target === document,
      }));
      window.addEventListener('ot:saved', () => seen.push('bubbled to window'));
      for (const p of ['/home/u/a.tracel', '', null, undefined, 'C:\\x\\b.png']) window.__ot__.noteSaved(p);
      window.__ot__.noteSaved();
      return seen;
    });
    assert.deepEqual(events, [
      { path: '/home/u/a.tracel', bubbles: false, cancelable: false, target: true },
      { path: 'C:\\x\\b.png', bubbles: false, cancelable: false, target: true },
    ]);
  });
});

async function clickLink(page, markup) {
  return page.evaluate(async (html) => {
    window.__calls.length = 0;
    window.__seen.length = 0;
    const box = document.getElementById('box');
    box.innerHTML = html;
    const target = box.querySelector('[data-hit]') || box.firstElementChild;
    const notCancelled = target.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
    const calls = window.__calls.map(({ cmd, payload }) => (cmd === 'plugin:event|emit'
      ? `signin ${payload.event}` : `open ${payload.url}`));
    const prevented = window.__seen.length ? window.__rootSawCancelled : !notCancelled;
    return { prevented, calls, page: window.__seen.slice() };
  }, markup);
}

test('new-window links go to the default browser, login links start the sign-in', LIMIT, async () => {
  const signin = (href) => ({ href, calls: ['signin ot:trigger-signin'] });
  const open = (href, url = href) => ({ href, calls: [`open ${url}`] });
  const cases = [
    signin('https://orrendal.com/login'),
    signin('https://www.orrendal.com/login'),
    signin('https://orrendal.com/login/'),
    signin('https://orrendal.com/login//'),
    signin('https://orrendal.com/login?next=/dashboard#top'),
    signin('https://www.orrendal.com/login/?x=1'),
    signin('https://ORRENDAL.COM/login'), // the host's case is not the URL's
    signin('https://orrendal.com:443/login'), // the default port is no port
    open('https://orrendal.com/Login'),
    open('https://orrendal.com/LOGIN/'),
    open('https://orrendal.com/login/more'),
    open('https://orrendal.com/loginx'),
    open('https://orrendal.com:8443/login'),
    open('http://orrendal.com/login'),
    open('https://app.orrendal.com/login'),
    open('https://www.www.orrendal.com/login'),
    open('https://orrendal.com.evil.test/login'),
    open('https://evil.test/orrendal.com/login'),
    open('https://orrendal.com/dashboard'),
    open('https://example.test/page'), // outside the allow-list: the host refuses it
    open('mailto:team@orrendal.com'),
    open('/docs', 'https://tracel.orrendal.com/docs'), // resolved against the page
  ];
  await withShared(async ({ page }) => {
    for (const c of cases) {
      const got = await clickLink(page, `<a target="_blank" href="${c.href}">link</a>`);
      assert.deepEqual(got, { prevented: true, calls: c.calls, page: [] }, c.href);
    }
  });
});

test('only anchors with target _blank and a web or mail URL are taken', LIMIT, async () => {
  const taken = { prevented: true, calls: ['open https://github.com/a'], page: [] };
  const left = { prevented: false, calls: [], page: ['root', 'window'] };
  const cases = [
    ['nested inside the link', '<a target="_blank" href="https://github.com/a"><span><b data-hit>x</b></span></a>', taken],
    ['no target', '<a href="https://github.com/a">x</a>', left],
    ['target _self', '<a target="_self" href="https://github.com/a">x</a>', left],
    ['target in other case', '<a target="_BLANK" href="https://github.com/a">x</a>', left],
    ['tel: link', '<a target="_blank" href="tel:+4912345">x</a>', left],
    ['javascript: link', '<a target="_blank" href="javascript:void(0)">x</a>', left],
    ['no href', '<a target="_blank">x</a>', left],
    ['svg link', '<svg><a data-hit target="_blank" href="https://github.com/a"><text>x</text></a></svg>', left],
  ];
  await withShared(async ({ page }) => {
    for (const [name, markup, expected] of cases) {
      assert.deepEqual(await clickLink(page, markup), expected, name);
    }
  });
});

test('a real click with modifiers is routed the same and opens no window', LIMIT, async () => {
  await withShared(async ({ page, context, calls }) => {
    const windows = (await context.pages()).length;
    await page.evaluate(() => {
      document.getElementById('box').innerHTML =
        '<a id="l" target="_blank" href="https://github.com/a"><span id="in">x</span></a>';
    });
    await page.click('#in');
    await page.click('#in', { modifiers: ['Shift'] });
    await page.click('#in', { modifiers: ['Control'] });
    await settle(page, 100);
    assert.equal((await context.pages()).length, windows);
    assert.equal(await page.url(), 'https://tracel.orrendal.com/');
    assert.deepEqual((await calls()).map((c) => c.payload.url), Array(3).fill('https://github.com/a'));
    assert.deepEqual(await page.evaluate(() => window.__seen), []);
  });
});

test('without the host object a taken link is still cancelled and nothing opens', LIMIT, async () => {
  await withPage({ html: LINK_PAGE, stub: false }, async ({ page }) => {
    const got = await page.evaluate(() => {
      window.__calls = [];
      document.getElementById('box').innerHTML = '<a target="_blank" href="https://orrendal.com/login">x</a>';
      return !document.querySelector('#box a').dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
    });
    assert.equal(got, true);
    await settle(page);
    assert.deepEqual(await page.evaluate(() => window.__unhandled), []);
  });
});
