// WebKitGTK, the engine the shell ships, through its WebDriver: the same page API as the
// Chromium side, built from what WebDriver offers. Requests go through the harness's loopback
// site, which plays the routes and puts the init scripts at the top of every document (the
// shell's user scripts run there too, before the page's own). Values cross as tagged JSON,
// so undefined and the special numbers come back as they were.
//
// Page: evaluate, goto, reload, url, title, click, mouse (move, down, up, click, dblclick),
// locator (first, last, click, textContent, boundingBox, evaluate), $eval, $$eval,
// addScriptTag, waitForFunction, waitForURL, waitForEvent('load'), route, unroute,
// unrouteAll, on/off ('pageerror', 'console', 'request', 'dialog'), clock, context.
// Context: route, unroute, addCookies, pages, close. A test that needs more adds it here.
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { clockControl } from './page_clock.mjs';
import { routeTable, dispatch } from './routes.mjs';
import { startSite } from './site.mjs';
import { DOUBLE_CLICK_MS, startSession, WebDriverError } from './webdriver.mjs';

// Recorded in the page and collected with every evaluation: uncaught errors and unhandled
// rejections (as Chromium reports both), and console errors.
const PRELUDE = `(() => {
  const problems = [];
  Object.defineProperty(window, '__harnessProblems', { value: problems });
  Object.defineProperty(window, '__harnessDocument', { value: Math.random() });
  addEventListener('error', (e) => problems.push(['pageerror', String(e.message)]));
  addEventListener('unhandledrejection', (e) => problems.push(['pageerror', String(e.reason)]));
  const error = console.error;
  console.error = function (...args) {
    problems.push(['console', 'error', args.map(String).join(' ')]);
    return error.apply(this, args);
  };
})();`;

const ENCODE = `(value) => {
  const seen = new Set();
  const tag = (x) => {
    if (x === undefined || typeof x === 'function' || typeof x === 'symbol') return ['u'];
    if (x === null || typeof x === 'string' || typeof x === 'boolean') return x;
    if (typeof x === 'number') return Number.isFinite(x) && !Object.is(x, -0) ? x : ['n', String(x)];
    if (typeof x === 'bigint') return ['b', String(x)];
    if (seen.has(x)) return ['u'];
    seen.add(x);
    let out;
    if (Array.isArray(x)) out = ['a', Array.from(x, tag)];
    else if (x instanceof Date) out = ['d', x.getTime()];
    else out = ['o', Object.fromEntries(Object.keys(x).map((k) => [k, tag(x[k])]))];
    seen.delete(x);
    return out;
  };
  return tag(value);
}`;

function decode(v) {
  if (!Array.isArray(v)) return v;
  switch (v[0]) {
    case 'u': return undefined;
    case 'n': return Number(v[1]);
    case 'b': return BigInt(v[1]);
    case 'd': return new Date(v[1]);
    case 'a': return v[1].map(decode);
    default: return Object.fromEntries(Object.entries(v[1]).map(([k, x]) => [k, decode(x)]));
  }
}

// A value as JavaScript source text, undefined included.
function literal(v) {
  if (v === undefined) return 'undefined';
  if (typeof v === 'number') return Object.is(v, -0) ? '-0' : String(v);
  if (Array.isArray(v)) return `[${v.map(literal).join(',')}]`;
  if (v && typeof v === 'object') {
    return `{${Object.entries(v).map(([k, x]) => `${JSON.stringify(k)}:${literal(x)}`).join(',')}}`;
  }
  return JSON.stringify(v);
}

const call = (fn, ...args) => (typeof fn === 'function'
  ? `(${fn})(${args.join(',')})`
  : `(0, eval)(${JSON.stringify(fn)})`);

// The element a locator names, found again at every use.
const elementAt = (selector, text, index) => `((sel, text, index) => {
  let list = Array.from(document.querySelectorAll(sel));
  const norm = (s) => s.replace(/\\s+/g, ' ').trim().toLowerCase();
  if (text !== null) list = list.filter((e) => norm(e.textContent).includes(norm(text)));
  const el = index < 0 ? list[list.length + index] : list[index];
  if (!el) throw new Error('no element for ' + sel);
  return el;
})(${JSON.stringify(selector)}, ${JSON.stringify(text)}, ${index})`;

// Init scripts go first in the document, after its doctype; a policy that limits scripts
// admits them by their digest, as the engine admits user scripts.
function withInitScripts(body, headers, scripts) {
  const texts = scripts.map((s) => s.replace(/<\/(script)/gi, '<\\/$1'));
  const tags = texts.map((t) => `<script>${t}</script>`).join('');
  const html = String(body);
  const doctype = /^\s*<!doctype[^>]*>/i.exec(html);
  const at = doctype ? doctype[0].length : 0;
  const out = { ...headers };
  for (const name of Object.keys(out)) {
    if (name.toLowerCase() !== 'content-security-policy') continue;
    const digests = texts.map((t) => `'sha256-${createHash('sha256').update(t, 'utf8').digest('base64')}'`);
    out[name] = out[name].split(';').map((d) => (d.trim().split(' ')[0] === 'script-src'
      ? `${d} ${digests.join(' ')}` : d)).join(';');
  }
  return { body: html.slice(0, at) + tags + html.slice(at), headers: out };
}

const KEYS = { Shift: '\uE008', Control: '\uE009', Alt: '\uE00A', Meta: '\uE03D' };
const BUTTONS = { left: 0, middle: 1, right: 2 };
// Presses further apart than this never count as one multiple click.
const CLICK_GAP_MS = DOUBLE_CLICK_MS + 50;

export async function launch() {
  let current = null;
  const site = await startSite(async (request, route) => {
    const slot = current;
    if (!slot) return route.abort();
    for (const fn of slot.listeners.get('request') || []) fn(request);
    const document = request.isNavigation() && request.headers()['sec-fetch-dest'] !== 'iframe';
    const fulfill = route.fulfill;
    route.fulfill = (answer = {}) => {
      const type = answer.contentType || '';
      if (!document || !type.includes('text/html')) return fulfill(answer);
      const { body, headers } = withInitScripts(answer.body ?? '', answer.headers || {}, slot.initScripts);
      return fulfill({ ...answer, body, headers, contentType: type.includes('charset') ? type : `${type}; charset=utf-8` });
    };
    return dispatch(slot.tables, route, request);
  });
  let session;
  try {
    session = await startSession({ proxy: site.address });
  } catch (e) {
    await site.close();
    throw e;
  }
  let focused = await session.call('GET', '/window');
  const free = [{ handle: focused }];
  let lastPress = 0;

  const run = async (slot, method, path, body) => {
    if (focused !== slot.handle) {
      await session.call('POST', '/window', { handle: slot.handle });
      focused = slot.handle;
    }
    current = slot;
    try {
      return await session.call(method, path, body);
    } catch (e) {
      // A native dialog: the driver has dismissed it; tell the page's listeners and go on.
      if (!(e instanceof WebDriverError) || e.code !== 'unexpected alert open') throw e;
      for (const fn of slot.listeners.get('dialog') || []) fn({ dismiss: async () => {}, accept: async () => {} });
      return session.call(method, path, body);
    }
  };

  function pageOf(slot) {
    const emit = (event, value) => { for (const fn of slot.listeners.get(event) || []) fn(value); };
    const evaluateSource = async (source) => {
      const script = `const encode = ${ENCODE};
        const problems = () => (window.__harnessProblems ? window.__harnessProblems.splice(0) : []);
        return (async () => {
          try {
            const value = await ${source};
            return { value: encode(value), problems: problems() };
          } catch (e) {
            return { thrown: e instanceof Error ? e.name + ': ' + e.message : String(e), problems: problems() };
          }
        })();`;
      const out = await run(slot, 'POST', '/execute/sync', { script, args: [] });
      for (const p of out?.problems || []) {
        if (p[0] === 'pageerror') emit('pageerror', new Error(p[1]));
        else emit('console', { type: () => p[1], text: () => p[2] });
      }
      if (out && 'thrown' in out) throw new Error(`page.evaluate: ${out.thrown}`);
      return decode(out?.value);
    };
    const evaluate = (fn, arg) => evaluateSource(call(fn, literal(arg)));

    const actions = async (steps, modifiers = []) => {
      const keys = modifiers.map((m) => KEYS[m]);
      const pause = { type: 'pause', duration: 0 };
      const sources = [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
        actions: [...keys.map(() => pause), ...steps] }];
      if (keys.length) {
        sources.push({ type: 'key', id: 'keyboard', actions: [...keys.map((k) => ({ type: 'keyDown', value: k })),
          ...steps.map(() => pause), ...keys.map((k) => ({ type: 'keyUp', value: k }))] });
      }
      await run(slot, 'POST', '/actions', { actions: sources });
    };
    // A new series of clicks waits until the last press can no longer join it.
    const newSeries = async () => {
      const wait = lastPress + CLICK_GAP_MS - Date.now();
      if (wait > 0) await new Promise((r) => setTimeout(r, wait));
    };
    const pressed = () => { lastPress = Date.now(); };
    const mouse = {
      move: (x, y) => actions([{ type: 'pointerMove', x: Math.round(x), y: Math.round(y), duration: 0 }]),
      async down({ button = 'left', clickCount = 1 } = {}) {
        if (clickCount === 1) await newSeries();
        await actions([{ type: 'pointerDown', button: BUTTONS[button] }]);
        pressed();
      },
      up: ({ button = 'left' } = {}) => actions([{ type: 'pointerUp', button: BUTTONS[button] }]),
      async click(x, y, { button = 'left', clickCount = 1, modifiers = [] } = {}) {
        await newSeries();
        const b = BUTTONS[button];
        const presses = Array.from({ length: clickCount }, () => [{ type: 'pointerDown', button: b },
          { type: 'pointerUp', button: b }]).flat();
        await actions([{ type: 'pointerMove', x: Math.round(x), y: Math.round(y), duration: 0 }, ...presses], modifiers);
        pressed();
      },
      dblclick: (x, y, options = {}) => mouse.click(x, y, { ...options, clickCount: 2 }),
    };

    const locator = (selector, { hasText = null } = {}, index = 0) => {
      const on = (fn, ...args) => evaluateSource(call(fn, elementAt(selector, hasText, index), ...args));
      const self = {
        first: () => locator(selector, { hasText }, 0),
        last: () => locator(selector, { hasText }, -1),
        evaluate: (fn, arg) => on(fn, literal(arg)),
        textContent: () => on((e) => e.textContent),
        boundingBox: () => on((e) => {
          const r = e.getBoundingClientRect();
          return { x: r.x, y: r.y, width: r.width, height: r.height };
        }),
        async click(options = {}) {
          const box = await on((e) => {
            e.scrollIntoView({ block: 'nearest', inline: 'nearest' });
            const r = e.getBoundingClientRect();
            return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
          });
          await mouse.click(box.x, box.y, options);
        },
      };
      return self;
    };

    const poll = async (check, timeout = 30000, what = 'condition') => {
      const end = Date.now() + timeout;
      for (;;) {
        const value = await check();
        if (value) return value;
        if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
        await new Promise((r) => setTimeout(r, 20));
      }
    };

    const page = {
      evaluate,
      goto: (url) => run(slot, 'POST', '/url', { url }),
      reload: () => run(slot, 'POST', '/refresh', {}),
      url: async () => run(slot, 'GET', '/url'),
      title: async () => run(slot, 'GET', '/title'),
      mouse,
      locator,
      click: (selector, options) => locator(selector).click(options),
      $eval: (selector, fn) => evaluateSource(call(fn, `document.querySelector(${JSON.stringify(selector)})`)),
      $$eval: (selector, fn) => evaluateSource(call(fn, `Array.from(document.querySelectorAll(${JSON.stringify(selector)}))`)),
      addScriptTag: ({ path }) => evaluate((text) => {
        const s = document.createElement('script');
        s.textContent = text;
        document.head.appendChild(s);
      }, readFileSync(path, 'utf8')),
      waitForFunction: (fn, arg, { timeout } = {}) => poll(() => evaluate(fn, arg), timeout, 'page function'),
      waitForURL: (url) => poll(async () => (await page.url()) === url, 30000, url),
      async waitForEvent(event) {
        if (event !== 'load') throw new Error(`no wait for ${event} here`);
        const before = await evaluate(() => window.__harnessDocument);
        await poll(async () => {
          const [doc, state] = await evaluate(() => [window.__harnessDocument, document.readyState]);
          return doc !== before && state === 'complete';
        }, 30000, 'load');
      },
      route: async (pattern, handler) => slot.pageRoutes.add(pattern, handler),
      unroute: async (pattern) => slot.pageRoutes.remove(pattern),
      unrouteAll: async () => slot.pageRoutes.clear(),
      on(event, fn) {
        if (!slot.listeners.has(event)) slot.listeners.set(event, new Set());
        slot.listeners.get(event).add(fn);
        return page;
      },
      off(event, fn) { slot.listeners.get(event)?.delete(fn); return page; },
      context: () => slot.context,
    };
    page.clock = clockControl(page);
    return page;
  }

  return {
    engine: 'webkit',
    async open({ initScripts }) {
      const slot = free.pop() || { handle: (await session.call('POST', '/window/new', { type: 'window' })).handle };
      slot.initScripts = [PRELUDE, ...initScripts];
      slot.pageRoutes = routeTable();
      slot.contextRoutes = routeTable();
      slot.tables = [slot.pageRoutes, slot.contextRoutes];
      slot.listeners = new Map();
      const page = pageOf(slot);
      let closed = false;
      slot.context = {
        route: async (pattern, handler) => slot.contextRoutes.add(pattern, handler),
        unroute: async (pattern) => slot.contextRoutes.remove(pattern),
        async addCookies(cookies) {
          for (const { name, value, url, domain, path = '/', secure, sameSite } of cookies) {
            const cookie = { name, value, path, domain: domain ?? new URL(url).hostname };
            if (secure !== undefined) cookie.secure = secure;
            if (sameSite !== undefined) cookie.sameSite = sameSite;
            await run(slot, 'POST', '/cookie', { cookie });
          }
        },
        pages: async () => run(slot, 'GET', '/window/handles'),
        async close() {
          if (closed) return;
          closed = true;
          await page.evaluate(() => { try { localStorage.clear(); sessionStorage.clear(); } catch (_) { /* none */ } })
            .catch(() => {});
          slot.tables = [];
          slot.listeners = new Map();
          await run(slot, 'POST', '/url', { url: 'about:blank' });
          free.push(slot);
        },
      };
      return { page, context: slot.context };
    },
    async close() {
      await session.close();
      await site.close();
    },
  };
}
