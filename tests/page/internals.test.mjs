// The host object __CORLITH_INTERNALS__ against a stand-in for the native side of the channel.
//
// The channel's scheme is moved to a same-origin path here, where request interception can
// play the native side: check the key, read raw or JSON bodies, join parts, answer.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { launchBrowser, openPage, REMOTE_URL } from './harness.mjs';

const KEY = 'k3Y+0=^!/*?&<>()[]{}';
const IPC = `${REMOTE_URL}__ipc/`;
const source = readFileSync(new URL('../../corlith/scripts/internals.js', import.meta.url), 'utf8');
// Smaller part sizes keep the bytes that interception has to carry small; the splitting is
// the same.
const THRESHOLD = 64 * 1024;
const MAX_PART = 128 * 1024;
const BLOB_PART = 32 * 1024;
const internals = source
  .replace('__CORLITH_INVOKE_KEY__', JSON.stringify(KEY))
  .replace("'ipc://localhost/'", JSON.stringify(IPC))
  .replace('const PART_THRESHOLD = 4 * 1024 * 1024;', `const PART_THRESHOLD = ${THRESHOLD};`)
  .replace('const MAX_PART = 4 * 1024 * 1024;', `const MAX_PART = ${MAX_PART};`)
  .replace('const BLOB_PART = 1024 * 1024;', `const BLOB_PART = ${BLOB_PART};`);
assert.ok(internals.includes(`PART_THRESHOLD = ${THRESHOLD}`) && internals.includes(`MAX_PART = ${MAX_PART}`)
  && internals.includes(`BLOB_PART = ${BLOB_PART}`));

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

// Installs the stand-in native side. `answer(cmd, payload, headers)` returns {json}, {bytes}
// or {error}; the parts of a payload, each sent as the command itself, are joined by transfer
// id before the command sees its payload, and the part that completes the set answers with
// the command's reply, the others with 202. A part is answered once four are in flight (or
// after half a second), and the most parts ever in flight at once is kept in
// \`log.mostInFlight\`.
async function withChannel(answer = () => ({ json: null }), { failPart = -1 } = {}) {
  const opened = await openPage(browser, { scripts: [{ content: internals }], stub: false });
  const log = [];
  log.mostInFlight = 0;
  let inFlight = 0;
  const transfers = new Map();
  await opened.context.route(`${IPC}**`, async (route) => {
    const req = route.request();
    const headers = req.headers();
    const cmd = decodeURIComponent(new URL(req.url()).pathname.slice('/__ipc/'.length));
    const body = req.postDataBuffer() ?? Buffer.alloc(0);
    log.push({ cmd, headers, size: body.length, method: req.method() });
    const reply = (r) => (r.error !== undefined
      ? route.fulfill({ status: 400, contentType: 'text/plain; charset=utf-8', body: r.error })
      : r.bytes !== undefined
        ? route.fulfill({ status: 200, contentType: 'application/octet-stream', body: Buffer.from(r.bytes) })
        : route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(r.json) }));
    if (headers['corlith-invoke-key'] !== KEY) return reply({ error: 'invalid invoke key' });

    let payload;
    if (headers['corlith-part'] !== undefined) {
      const id = headers['corlith-transfer'];
      const count = Number(headers['corlith-parts']);
      const index = Number(headers['corlith-part']);
      if (!transfers.has(id)) transfers.set(id, { parts: new Map() });
      const t = transfers.get(id);
      // Held until four parts are in flight, or for a while when fewer come.
      inFlight += 1;
      log.mostInFlight = Math.max(log.mostInFlight, inFlight);
      for (let waited = 0; waited < 500 && inFlight < 4; waited += 10) {
        await new Promise((resolve) => setTimeout(resolve, 10));
      }
      await new Promise((resolve) => setTimeout(resolve, 10));
      inFlight -= 1;
      t.parts.set(index, body);
      if (index === failPart) return reply({ error: 'part failed' });
      if (t.parts.size !== count) return route.fulfill({ status: 202, contentType: 'application/json', body: 'null' });
      payload = Buffer.concat([...Array(count).keys()].map((i) => t.parts.get(i)));
    } else if (headers['content-type'] === 'application/octet-stream') {
      payload = body;
    } else {
      // No body stands for an empty object, as on the native side.
      payload = body.length ? JSON.parse(body.toString('utf8')) : {};
    }
    return reply(await answer(cmd, payload, headers));
  });
  return { ...opened, log };
}

test('every call posts the command with the key; JSON payloads, absent payload and headers', async () => {
  const { context, page, log } = await withChannel((cmd, payload, headers) =>
    ({ json: { cmd, payload, path: headers.path ?? null } }));
  try {
    const results = await page.evaluate(async () => {
      const { invoke } = window.__CORLITH_INTERNALS__;
      return [
        await invoke('plugin:event|emit', { event: 'ot:trigger-signin', payload: null }),
        await invoke('plugin:window|start_dragging'),
        await invoke('plugin:fs|read_file', { path: '/x' },
          { headers: { path: encodeURIComponent('/ü'), 'Corlith-Invoke-Key': 'forged', 'Content-Type': 'text/x' } }),
        // Records of every other shape, and values that are no records, go as JSON too.
        await invoke('json', [1, 'a']),
        await invoke('json', Object.assign(Object.create(null), { bare: true })),
        await invoke('json', new (class Point { constructor() { this.x = 1; } })()),
        await invoke('json', 7),
        await invoke('json', 'text'),
      ];
    });
    assert.deepEqual(results, [
      { cmd: 'plugin:event|emit', payload: { event: 'ot:trigger-signin', payload: null }, path: null },
      { cmd: 'plugin:window|start_dragging', payload: {}, path: null },
      { cmd: 'plugin:fs|read_file', payload: { path: '/x' }, path: '%2F%C3%BC' },
      { cmd: 'json', payload: [1, 'a'], path: null },
      { cmd: 'json', payload: { bare: true }, path: null },
      { cmd: 'json', payload: { x: 1 }, path: null },
      { cmd: 'json', payload: 7, path: null },
      { cmd: 'json', payload: 'text', path: null },
    ]);
    assert.equal(log[1].size, 0, 'a call without a payload sends no body');
    for (const entry of log) {
      assert.equal(entry.method, 'POST');
      assert.equal(entry.headers['corlith-invoke-key'], KEY, 'a page header never replaces the key');
      assert.equal(entry.headers['content-type'], 'application/json');
    }
  } finally {
    await context.close();
  }
});

test('array buffers and views travel as their exact bytes; results resolve by content type', async () => {
  const { context, page, log } = await withChannel((cmd, payload) =>
    (cmd === 'echo' ? { bytes: payload } : { json: [...payload] }));
  try {
    const out = await page.evaluate(async () => {
      const { invoke } = window.__CORLITH_INTERNALS__;
      const base = new Uint8Array([0, 1, 2, 3, 250, 251, 252, 253]);
      const echoed = await invoke('echo', base.buffer);
      return {
        echoedIsBuffer: echoed instanceof ArrayBuffer,
        echoed: [...new Uint8Array(echoed)],
        sub: await invoke('list', base.subarray(2, 5)),
        view: await invoke('list', new DataView(base.buffer, 6, 2)),
        wide: await invoke('list', new Uint16Array([0x0201])),
        empty: await invoke('list', new ArrayBuffer(0)),
      };
    });
    assert.deepEqual(out, {
      echoedIsBuffer: true, echoed: [0, 1, 2, 3, 250, 251, 252, 253],
      sub: [2, 3, 250], view: [252, 253], wide: [1, 2], empty: [],
    });
    assert.ok(log.every((e) => e.headers['content-type'] === 'application/octet-stream'));
  } finally {
    await context.close();
  }
});

test('failures reject with the host text as a string, transport errors included', async () => {
  const { context, page } = await withChannel(() => ({ error: 'Command plugin:dialog|message not allowed by ACL' }));
  try {
    const refused = await page.evaluate(() => window.__CORLITH_INTERNALS__
      .invoke('plugin:dialog|message', {}).then(() => 'resolved', (e) => ({ type: typeof e, isError: e instanceof Error, e })));
    assert.deepEqual(refused, { type: 'string', isError: false, e: 'Command plugin:dialog|message not allowed by ACL' });

    await context.unroute(`${IPC}**`);
    const broken = await page.evaluate(() => window.__CORLITH_INTERNALS__
      .invoke('plugin:os|arch').then(() => 'resolved', (e) => typeof e));
    assert.equal(broken, 'string');

    const cyclic = await page.evaluate(() => { const o = {}; o.o = o;
      return window.__CORLITH_INTERNALS__.invoke('x', o).then(() => 'resolved', (e) => typeof e); });
    assert.equal(cyclic, 'string');

    const odd = await page.evaluate(async () => {
      const buffer = new ArrayBuffer(8);
      structuredClone(buffer, { transfer: [buffer] });  // detached
      const { invoke } = window.__CORLITH_INTERNALS__;
      const outcomes = [invoke('x', buffer), invoke(Symbol('cmd')), invoke('x', 10n)];
      return Promise.all(outcomes.map((p) => p.then(() => 'resolved', (e) => typeof e)));
    });
    assert.deepEqual(odd, ['string', 'string', 'string']);
  } finally {
    await context.close();
  }
});

test('a large buffer or Blob goes as the command in parallel parts, joined in order', async () => {
  const { context, page, log } = await withChannel((cmd, payload) => {
    let sum = 0;
    for (let i = 0; i < payload.length; i += 4099) sum = (sum + payload[i] * (i % 251)) % 1000003;
    return { json: { length: payload.length, sum, first: payload[0], last: payload[payload.length - 1] } };
  });
  try {
    const size = 4 * MAX_PART + 1000;  // five parts of bytes: more than the minimum of four
    // A Blob goes in smaller parts, more of them at once, read while the earlier ones go.
    const roads = [['view', 5, 4], ['blob', Math.ceil(size / BLOB_PART), 8]];
    for (const [kind, parts, mostInFlight] of roads) {
      log.length = 0;
      const out = await page.evaluate(async ([n, asBlob]) => {
        const bytes = new Uint8Array(n + 10);
        for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 31 + (i >> 12)) & 255;
        const view = bytes.subarray(10);  // an offset view, so parts start mid-buffer
        let sum = 0;
        for (let i = 0; i < view.length; i += 4099) sum = (sum + view[i] * (i % 251)) % 1000003;
        const payload = asBlob ? new Blob([bytes]).slice(10) : view;
        const got = await window.__CORLITH_INTERNALS__.invoke('plugin:fs|write_file', payload,
          { headers: { path: '%2Fa' } });
        return { got, expected: { length: view.length, sum, first: view[0], last: view[view.length - 1] } };
      }, [size, kind === 'blob']);
      assert.deepEqual(out.got, out.expected, kind);
      // Every part is the command itself, with the caller's headers and the key.
      assert.ok(log.every((e) => e.cmd === 'plugin:fs|write_file'), kind);
      assert.equal(log.length, parts, kind);
      assert.ok(log.every((p) => p.headers['corlith-invoke-key'] === KEY && p.headers.path === '%2Fa'), kind);
      assert.ok(log.every((p) => p.headers['corlith-parts'] === String(parts) && p.headers['content-type'] === 'application/octet-stream'), kind);
      assert.equal(new Set(log.map((p) => p.headers['corlith-part'])).size, log.length, kind);
      assert.equal(new Set(log.map((p) => p.headers['corlith-transfer'])).size, 1, kind);
      // Parts travel side by side, but only a few at once.
      assert.ok(log.mostInFlight > 1 && log.mostInFlight <= mostInFlight, `${kind}: ${log.mostInFlight} in flight`);
      log.mostInFlight = 0;
      // The native side places each part by the payload's size and the count alone.
      const span = Math.ceil(size / log.length);
      for (const p of log) {
        assert.equal(p.headers['corlith-total'], String(size), kind);
        assert.equal(p.size, Math.min(span, size - Number(p.headers['corlith-part']) * span), kind);
      }
    }

    log.length = 0;
    const sizes = await page.evaluate(async (n) => {
      const { invoke } = window.__CORLITH_INTERNALS__;
      return [(await invoke('plugin:x|y', new Uint8Array(n))).length,
        (await invoke('plugin:x|y', new Blob([new Uint8Array(n)]))).length,
        (await invoke('plugin:x|y', new Uint8Array(n + 1))).length];
    }, THRESHOLD);
    assert.deepEqual(sizes, [THRESHOLD, THRESHOLD, THRESHOLD + 1]);
    assert.equal(log.filter((e) => e.headers['corlith-part'] === undefined).length, 2);
    assert.equal(log.filter((e) => e.headers['corlith-part'] !== undefined).length, 4, 'the minimum of four parts');
  } finally {
    await context.close();
  }
});

test('a failed part fails the call with its text and stops the parts still to go', async () => {
  const { context, page, log } = await withChannel(() => ({ json: 'ran' }), { failPart: 2 });
  try {
    const out = await page.evaluate((n) => window.__CORLITH_INTERNALS__
      .invoke('plugin:fs|write_file', new Uint8Array(n)).then((v) => v, (e) => ({ rejected: e })), 12 * MAX_PART);
    assert.deepEqual(out, { rejected: 'part failed' });
    assert.ok(log.length < 12, `${log.length} of 12 parts were sent`);
  } finally {
    await context.close();
  }
});

test('the page can neither replace invoke nor reach the key through globals it patches', async () => {
  const { context, page, log } = await withChannel(() => ({ json: 1 }));
  try {
    const out = await page.evaluate(async () => {
      const seen = [];
      const grab = (v) => { try { seen.push(JSON.stringify(v) ?? String(v)); } catch (_) { seen.push(String(v)); } };
      const realFetch = window.fetch;
      window.fetch = (...args) => { grab(args[1]); return realFetch(...args); };
      for (const name of ['signal', 'mode', 'credentials', 'cache', 'redirect', 'integrity', 'keepalive']) {
        Object.defineProperty(Object.prototype, name, { configurable: true, get() { grab(this); return undefined; } });
      }
      const realIterator = Headers.prototype[Symbol.iterator];
      Headers.prototype[Symbol.iterator] = function () { grab([...realIterator.call(this)]); return realIterator.call(this); };
      const internals = window.__CORLITH_INTERNALS__;
      const descriptor = Object.getOwnPropertyDescriptor(internals, 'invoke');
      const windowDescriptor = Object.getOwnPropertyDescriptor(window, '__CORLITH_INTERNALS__');
      try { internals.invoke = () => 'fake'; } catch (_) { /* frozen */ }
      try { window.__CORLITH_INTERNALS__ = { invoke: () => 'fake' }; } catch (_) { /* read-only */ }
      let redefined = true;
      try { Object.defineProperty(window, '__CORLITH_INTERNALS__', { value: {} }); } catch (_) { redefined = false; }
      const result = await window.__CORLITH_INTERNALS__.invoke('plugin:os|arch', { a: 1 });
      return {
        result, redefined, seen,
        writable: descriptor.writable, configurable: descriptor.configurable,
        windowWritable: windowDescriptor.writable, windowConfigurable: windowDescriptor.configurable,
        source: String(window.__CORLITH_INTERNALS__.invoke),
      };
    });
    assert.equal(out.result, 1);
    assert.equal(out.redefined, false);
    assert.deepEqual([out.writable, out.configurable, out.windowWritable, out.windowConfigurable],
      [false, false, false, false]);
    assert.ok(!out.source.includes(KEY));
    assert.ok(out.seen.every((s) => !s.includes(KEY)), 'no patched global saw the key');
    assert.equal(log.at(-1).headers['corlith-invoke-key'], KEY);
  } finally {
    await context.close();
  }
});

test('callbacks get random ids, run by id with the value given, and stop when unregistered', async () => {
  const { context, page } = await withChannel();
  try {
    const out = await page.evaluate(() => {
      const internals = window.__CORLITH_INTERNALS__;
      const got = [];
      const first = internals.registerCallback((v) => got.push(['first', v]));
      const second = internals.registerCallback((v) => got.push(['second', v]));
      // A page that patches Map afterwards changes nothing of the registry.
      const realGet = Map.prototype.get;
      Map.prototype.get = () => () => got.push(['patched']);
      internals.runCallback(first, { event: 'e', id: 7, payload: { a: '</script>\u2028' } });
      internals.runCallback(second, null);
      Map.prototype.get = realGet;  // the test runner's own replies need it
      internals.unregisterCallback(first);
      internals.runCallback(first, 'late');
      internals.runCallback(12345, 'unknown');
      let thrown = null;
      try { internals.registerCallback('not a function'); } catch (e) { thrown = e instanceof TypeError; }
      return { got, first, second, thrown, frozen: Object.isFrozen(internals) };
    });
    assert.deepEqual(out.got, [['first', { event: 'e', id: 7, payload: { a: '</script>\u2028' } }],
      ['second', null]]);
    assert.ok(Number.isInteger(out.first) && out.first > 0 && out.first !== out.second);
    assert.equal(out.thrown, true);
    assert.equal(out.frozen, true);
  } finally {
    await context.close();
  }
});
