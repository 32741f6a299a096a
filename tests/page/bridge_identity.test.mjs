// The account chip (fetchMe, bindAuthChip) and the document identity (readIdentity).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, REMOTE_URL, APEX_ORIGIN } from './harness.mjs';
import { LIMIT, rejectionRecorder } from './bridge_fixture.mjs';

const ME = `${APEX_ORIGIN}/api/me`;
const PAGE_ORIGIN = new URL(REMOTE_URL).origin;
const CORS = { 'access-control-allow-origin': PAGE_ORIGIN, 'access-control-allow-credentials': 'true' };
const PNG_1PX = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==', 'base64');

// The account endpoint answers with `me`: { status, body } or "fail" for a network error; `gate`, when set, holds each request until the test releases it.
let me;
let gate = null;
const requests = [];

let browser;
let shared;
before(async () => {
  browser = await launchBrowser();
  shared = await openPage(browser, {
    html: '<!doctype html><meta charset="utf-8"><body><div id="parent"><button class="auth" id="chip">…</button></div></body>',
    scripts: [rejectionRecorder, 'bridge.js'],
    routes: {
      'https://cdn.orrendal.com/ada.png': { contentType: 'image/png', body: PNG_1PX },
      'https://cdn.orrendal.com/missing.png': { status: 404, contentType: 'image/png', body: '' },
    },
  });
  await shared.context.addCookies([{ name: 'sid', value: 's1', domain: 'orrendal.com', path: '/', secure: true, sameSite: 'None' }]);
  await shared.context.route(ME, async (route) => {
    const request = route.request();
    requests.push({ method: request.method(), headers: await request.allHeaders(), body: request.postData() });
    const answer = me;
    if (gate) await gate.wait();
    if (answer === 'fail') return route.abort();
    const { status = 200, body } = answer;
    return route.fulfill({ status, contentType: 'application/json', headers: CORS,
      body: typeof body === 'string' ? body : JSON.stringify(body) });
  });
});
after(async () => { await browser?.close(); });

async function fresh() {
  requests.length = 0;
  gate = null;
  await shared.page.reload();
  return shared.page;
}

// Reads the chip as the user sees it.
const CHIP_VIEW = `(() => {
  const chip = document.getElementById('chip');
  return {
    classes: [...chip.classList].sort(),
    title: chip.title,
    children: [...chip.childNodes].map((n) => n.nodeType === 3 ? n.data
      : n.tagName === 'IMG' ? { img: n.getAttribute('src'), alt: n.getAttribute('alt'), referrerPolicy: n.referrerPolicy }
      : { [n.tagName.toLowerCase() + '.' + n.className]: n.textContent }),
  };
})()`;

// Binds a new chip in place of the old one and waits for its first render.
const bindAndWait = (page) => page.evaluate(`new Promise((resolve) => {
  const chip = document.createElement('button');
  chip.className = 'auth';
  chip.id = 'chip';
  chip.textContent = '…';
  document.getElementById('chip').replaceWith(chip);
  window.__refresh = window.__ot__.bindAuthChip(chip);
  const check = () => chip.classList.contains('is-resolved') ? resolve() : setTimeout(check, 5);
  check();
})`);

const anon = { classes: ['auth', 'is-anon', 'is-resolved'], title: 'Log in via your default browser', children: ['Login'] };
const signedIn = (initial, label) => ({
  classes: ['auth', 'is-resolved', 'is-signed-in'], title: 'Open Dashboard in your browser',
  children: [{ 'span.initial': initial }, label],
});

test('the chip shows who the account endpoint names, or Login', LIMIT, async () => {
  const user = (u) => ({ body: { user: u } });
  const cases = [
    ['handle', user({ id: 7, username: 'ada' }), signedIn('A', '@ada')],
    ['handle wins the label, display name the initial', user({ id: 'u1', username: 'ada', displayName: 'Zoe', name: 'x' }), signedIn('Z', '@ada')],
    ['display name', user({ id: 1, displayName: 'Grace Hopper' }), signedIn('G', 'Grace Hopper')],
    ['name', user({ id: 1, name: 'linus' }), signedIn('L', 'linus')],
    ['no names at all', user({ id: 1 }), signedIn('?', 'You')],
    ['empty names', user({ id: 1, username: '', displayName: '', name: '' }), signedIn('?', 'You')],
    ['white-space display name', user({ id: 1, displayName: '   ' }), signedIn('?', '   ')],
    ['initial after trimming', user({ id: 1, displayName: '  émile ' }), signedIn('É', '  émile ')],
    ['initial is a whole character', user({ id: 1, displayName: '😀 smile' }), signedIn('😀', '😀 smile')],
    ['initial from the handle last', user({ id: 1, username: 'zed' }), signedIn('Z', '@zed')],
    ['no id', user({ displayName: 'Ada' }), anon],
    ['id 0', user({ id: 0, username: 'ada' }), anon],
    ['user null', user(null), anon],
    ['answer null', { body: null }, anon],
    ['empty object', { body: {} }, anon],
    ['status 401', { status: 401, body: { user: { id: 7, username: 'ada' } } }, anon],
    ['status 500', { status: 500, body: 'oops' }, anon],
    ['not JSON', { body: '<html>' }, anon],
    ['network failure', 'fail', anon],
  ];
  const page = await fresh();
  for (const [name, answer, view] of cases) {
    me = answer;
    await bindAndWait(page);
    assert.deepEqual(await page.evaluate(CHIP_VIEW), view, name);
    const fetched = await page.evaluate(() => window.__ot__.fetchMe());
    const expected = view === anon ? null : answer.body.user;
    assert.deepEqual(fetched, expected, `fetchMe: ${name}`);
  }
  assert.deepEqual(await shared.page.evaluate(() => window.__unhandled), []);
});

test('the account endpoint is asked with a plain GET carrying the cookies', LIMIT, async () => {
  const page = await fresh();
  me = { body: { user: null } };
  await bindAndWait(page);
  const [request] = requests;
  assert.equal(request.method, 'GET');
  assert.equal(request.body, null);
  assert.equal(request.headers.cookie, 'sid=s1');
  assert.equal(request.headers['content-type'], undefined);
  assert.equal(request.headers.origin, PAGE_ORIGIN);
});

test('the avatar shows without a referrer and falls back to the initial', LIMIT, async () => {
  const cases = [
    ['loads', 'https://cdn.orrendal.com/ada.png', [{ img: 'https://cdn.orrendal.com/ada.png', alt: '', referrerPolicy: 'no-referrer' }, '@ada']],
    ['fails', 'https://cdn.orrendal.com/missing.png', [{ 'span.initial': 'A' }, '@ada']],
    ['unreachable', 'https://cdn.orrendal.com/nowhere.png', [{ 'span.initial': 'A' }, '@ada']],
  ];
  const referers = [];
  const listener = (request) => { if (request.url().startsWith('https://cdn.')) referers.push(request.headers().referer); };
  shared.page.on('request', listener);
  try {
    const page = await fresh();
    for (const [name, avatarUrl, children] of cases) {
      me = { body: { user: { id: 7, username: 'ada', avatarUrl } } };
      await bindAndWait(page);
      await page.waitForFunction(() => {
        const img = document.querySelector('#chip img');
        return !img || (img.complete && img.naturalWidth > 0);
      });
      assert.deepEqual((await page.evaluate(CHIP_VIEW)).children, children, name);
    }
  } finally {
    shared.page.off('request', listener);
  }
  assert.deepEqual(referers, [undefined, undefined, undefined]);
});

test('chip clicks start the sign-in or open the dashboard, and stop there', LIMIT, async () => {
  const page = await fresh();
  me = { body: { user: null } };
  await bindAndWait(page);
  const clickChip = () => page.evaluate(() => {
    window.__calls.length = 0;
    const seen = [];
    const record = (where) => () => seen.push(where);
    const parent = document.getElementById('parent');
    const onParent = record('parent');
    const onWindow = record('window');
    parent.addEventListener('click', onParent);
    window.addEventListener('click', onWindow);
    const notCancelled = document.getElementById('chip').dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
    parent.removeEventListener('click', onParent);
    window.removeEventListener('click', onWindow);
    return { cancelled: !notCancelled, seen, calls: window.__calls.map(({ cmd, payload }) => ({ cmd, payload })) };
  });
  assert.deepEqual(await clickChip(), { cancelled: true, seen: [],
    calls: [{ cmd: 'plugin:event|emit', payload: { event: 'ot:trigger-signin', payload: null } }] });
  me = { body: { user: { id: 7, username: 'ada' } } };
  await page.evaluate(() => window.__refresh());
  assert.deepEqual(await clickChip(), { cancelled: true, seen: [],
    calls: [{ cmd: 'plugin:opener|open_url', payload: { url: 'https://orrendal.com/dashboard' } }] });
});

test('the chip asks again on every window focus', LIMIT, async () => {
  const page = await fresh();
  me = { body: { user: null } };
  await bindAndWait(page);
  const focusAndWait = (cls) => page.evaluate((c) => new Promise((resolve) => {
    window.dispatchEvent(new Event('focus'));
    const chip = document.getElementById('chip');
    const check = () => chip.classList.contains(c) ? resolve() : setTimeout(check, 5);
    check();
  }), cls);
  me = { body: { user: { id: 7, username: 'ada' } } };
  await focusAndWait('is-signed-in');
  assert.deepEqual(await page.evaluate(CHIP_VIEW), signedIn('A', '@ada'));
  me = { status: 401, body: {} };
  await focusAndWait('is-anon');
  assert.deepEqual(await page.evaluate(CHIP_VIEW), anon);
  assert.equal(requests.length, 3);
});

test('until the first answer the chip keeps its text and stays unresolved; the last answer wins', LIMIT, async () => {
  const page = await fresh();
  const held = [];
  gate = { wait: () => new Promise((release) => held.push(release)) };
  me = { body: { user: { id: 7, username: 'ada' } } };
  await page.evaluate(() => { window.__refresh = window.__ot__.bindAuthChip(document.getElementById('chip')); });
  while (held.length < 1) await new Promise((r) => setTimeout(r, 5));
  assert.deepEqual(await page.evaluate(CHIP_VIEW), { classes: ['auth'], title: '', children: ['…'] });
  // A second ask overtakes the first: its anonymous answer arrives first, the older one last.
  me = { body: { user: null } };
  await page.evaluate(() => { window.__second = window.__refresh(); });
  while (held.length < 2) await new Promise((r) => setTimeout(r, 5));
  held[1]();
  await page.evaluate(() => window.__second);
  assert.deepEqual((await page.evaluate(CHIP_VIEW)).classes, ['auth', 'is-anon', 'is-resolved']);
  held[0]();
  await page.waitForFunction(() => document.getElementById('chip').classList.contains('is-signed-in'));
  assert.deepEqual(await page.evaluate(CHIP_VIEW), signedIn('A', '@ada'));
});

const TAB = 'max-w-[220px] px-2 bg-bg-emphasis';

test('readIdentity reads the active tab and the cloud-save title', LIMIT, async () => {
  const cases = [
    ['no tab strip', '<p>splash</p>', null, { name: '', dirty: false, cloudTitle: null }],
    ['active tab', `<div data-tracel-tabs-bar><div class="${TAB}" title="Flow"></div></div>`, null,
      { name: 'Flow', dirty: false, cloudTitle: null }],
    ['first of two active-looking tabs', `<div data-tracel-tabs-bar><div class="max-w-[220px]" title="half"></div>
      <div class="${TAB}" title="A"></div><div class="${TAB}" title="B"></div></div>`, null,
      { name: 'A', dirty: false, cloudTitle: null }],
    ['classes as substrings', `<div data-tracel-tabs-bar><i><b class="hover:bg-bg-emphasis sm:max-w-[220px]" title="Sub"></b></i></div>`, null,
      { name: 'Sub', dirty: false, cloudTitle: null }],
    ['tab outside the strip ignored', `<div class="${TAB}" title="Out"></div><div data-tracel-tabs-bar></div>`, null,
      { name: '', dirty: false, cloudTitle: null }],
    ['tab without title', `<div data-tracel-tabs-bar><div class="${TAB}"></div></div>`, null,
      { name: '', dirty: false, cloudTitle: null }],
    ['unsaved marker', `<div data-tracel-tabs-bar><div class="${TAB}" title="D"><em><span title="Unsaved">•</span></em></div></div>`, null,
      { name: 'D', dirty: true, cloudTitle: null }],
    ['marker title in other case', `<div data-tracel-tabs-bar><div class="${TAB}" title="D"><span title="unsaved"></span></div></div>`, null,
      { name: 'D', dirty: false, cloudTitle: null }],
    ['marker that is not a span', `<div data-tracel-tabs-bar><div class="${TAB}" title="D"><i title="Unsaved"></i></div></div>`, null,
      { name: 'D', dirty: false, cloudTitle: null }],
    ['marker on another tab', `<div data-tracel-tabs-bar><div class="${TAB}" title="D"></div>
      <div class="max-w-[220px]" title="E"><span title="Unsaved"></span></div></div>`, null,
      { name: 'D', dirty: false, cloudTitle: null }],
    ['cloud title', '', '{"title":"Cloud plan","id":3}', { name: '', dirty: false, cloudTitle: 'Cloud plan' }],
    ['cloud title beside a tab', `<div data-tracel-tabs-bar><div class="${TAB}" title="Flow"></div></div>`, '{"title":"C"}',
      { name: 'Flow', dirty: false, cloudTitle: 'C' }],
    ['empty cloud title', '', '{"title":""}', { name: '', dirty: false, cloudTitle: null }],
    ['cloud title not text', '', '{"title":5}', { name: '', dirty: false, cloudTitle: null }],
    ['stored null', '', 'null', { name: '', dirty: false, cloudTitle: null }],
    ['stored empty text', '', '', { name: '', dirty: false, cloudTitle: null }],
    ['stored text not JSON', '', '{title:', { name: '', dirty: false, cloudTitle: null }],
  ];
  const page = await fresh();
  const got = await page.evaluate((all) => all.map(([html, stored]) => {
    document.body.innerHTML = html;
    if (stored === null) localStorage.removeItem('tracel.cloud-saves.current');
    else localStorage.setItem('tracel.cloud-saves.current', stored);
    return window.__ot__.readIdentity();
  }), cases.map(([, html, stored]) => [html, stored]));
  cases.forEach(([name, , , expected], i) => assert.deepEqual(got[i], expected, name));
});

test('readIdentity gives a null cloud title when storage cannot be read', LIMIT, async () => {
  const blocked = { content: `Object.defineProperty(window, 'localStorage', { configurable: true,
    get() { throw new DOMException('The operation is insecure.', 'SecurityError'); } });` };
  const opened = await openPage(browser, {
    html: `<!doctype html><body><div data-tracel-tabs-bar><div class="${TAB}" title="Kept"></div></div></body>`,
    scripts: [blocked, 'bridge.js'],
  });
  try {
    assert.deepEqual(await opened.page.evaluate(() => window.__ot__.readIdentity()),
      { name: 'Kept', dirty: false, cloudTitle: null });
  } finally {
    await opened.context.close();
  }
});
