// Programmatic download clicks routed into the save panel and written through the host.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { REMOTE_URL } from './harness.mjs';
import { LIMIT, rejectionRecorder, webViewBlobFetch, fileHostPage, fileBytes, settle } from './bridge_fixture.mjs';

const PNG = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0xff, 0xfe, 0x80];

const shared = fileHostPage({
  scripts: [rejectionRecorder, webViewBlobFetch, 'bridge.js'],
  routes: {
    [`${REMOTE_URL}export.svg`]: { contentType: 'image/svg+xml', body: '<svg>ü</svg>' },
    [`${REMOTE_URL}gone.png`]: { status: 404, contentType: 'image/png', body: Buffer.from(PNG) },
  },
});

const fresh = (dialog = { save: '/home/u/Downloads/chosen' }) => shared.fresh(dialog);

// Runs in the page: clicks a download anchor and waits for "ot:saved" (or `wait` ms without
// it). `href` is source text evaluated in the page (null leaves the anchor without href);
// "blob" makes an object URL of `blob`. Returns what click returned, the saved path or null,
// the dialog payload, the write command with its exact bytes and decoded path header, and
// how many click events reached the anchor.
const pageDownload = async ({ name, blob = 'new Blob([])', href = 'blob', revoke = false, wait = 2000 }) => {
  window.__calls.length = 0;
  const a = document.createElement('a');
  const blobUrl = href === 'blob' ? URL.createObjectURL(new Function(`return ${blob}`)()) : null;
  const target = blobUrl || await new Function(`return ${href}`)();
  if (target !== null) a.href = target;
  if (name !== null) a.setAttribute('download', name);
  let clickEvents = 0;
  a.addEventListener('click', (e) => { clickEvents += 1; e.preventDefault(); });
  document.body.append(a);
  const saved = new Promise((resolve) => {
    const timer = setTimeout(() => resolve(null), wait);
    document.addEventListener('ot:saved', (e) => { clearTimeout(timer); resolve(e.detail.path); }, { once: true });
  });
  const returned = a.click();
  if (revoke && blobUrl) URL.revokeObjectURL(blobUrl);
  const path = await saved;
  a.remove();
  const dialog = window.__calls.find((c) => c.cmd === 'plugin:dialog|save');
  const write = window.__calls.find((c) => c.cmd.startsWith('plugin:fs|'));
  return {
    returned: returned === undefined ? 'undefined' : returned, path, clickEvents,
    dialog: dialog ? dialog.payload : null,
    write: write ? { cmd: write.cmd, bytes: write.bytes, path: decodeURIComponent(write.options.headers.path) } : null,
  };
};

const download = (page, options) => page.evaluate(`(${pageDownload})(${JSON.stringify(options)})`);
const downloads = (page, list) => page.evaluate(`(async () => {
  const out = [];
  for (const options of ${JSON.stringify(list)}) out.push(await (${pageDownload})(options));
  return out;
})()`);

const png = `new Blob([new Uint8Array(${JSON.stringify(PNG)})], { type: 'image/png' })`;
const textBlob = (type, content = 'grüße €') => `new Blob([${JSON.stringify(content)}], { type: ${JSON.stringify(type)} })`;
const utf8 = (s) => Array.from(Buffer.from(s, 'utf8'));
const filter = (n, e) => [{ name: n, extensions: [e] }];

test('a routed download proposes the name, filters by the last extension and picks the command by type', LIMIT, async () => {
  const T = 'plugin:fs|write_text_file';
  const B = 'plugin:fs|write_file';
  const cases = [
    ['diagram.png', png, filter('PNG', 'png'), B, PNG],
    ['drawing.SVG', textBlob('image/svg+xml', '<svg/>'), filter('SVG', 'SVG'), T, utf8('<svg/>')],
    ['backup.tar.gz', `new Blob([new Uint8Array([31, 139, 8])], { type: 'application/gzip' })`, filter('GZ', 'gz'), B, [31, 139, 8]],
    ['README', textBlob('text/plain'), [], T, utf8('grüße €')],
    ['notes.', textBlob('text/plain'), [], T, utf8('grüße €')],
    ['.env', textBlob('text/plain'), filter('ENV', 'env'), T, utf8('grüße €')],
    ['data.json', textBlob('application/json', '{"a":1}'), filter('JSON', 'json'), T, utf8('{"a":1}')],
    ['conf.yaml', textBlob('application/x-yaml'), filter('YAML', 'yaml'), T, utf8('grüße €')],
    ['conf.yml', textBlob('application/yaml'), filter('YML', 'yml'), T, utf8('grüße €')],
    ['table.csv', textBlob('text/csv;charset=utf-8'), filter('CSV', 'csv'), T, utf8('grüße €')],
    ['ctx.bin', textBlob('application/x-context'), filter('BIN', 'bin'), T, utf8('grüße €')],
    ['icon.svg', textBlob('image/svg+xml;charset=utf-8', '<svg/>'), filter('SVG', 'svg'), B, utf8('<svg/>')],
    ['photo.JPG', `new Blob([new Uint8Array([255, 216])], { type: 'IMAGE/JPEG' })`, filter('JPG', 'JPG'), B, [255, 216]],
    ['raw.dat', `new Blob([new Uint8Array([0, 1])])`, filter('DAT', 'dat'), B, [0, 1]],
    ['doc.xml', textBlob('application/xml', '<a/>'), filter('XML', 'xml'), B, utf8('<a/>')],
    ['picked.gif', `new File([new Uint8Array([71, 73, 70])], 'x.gif', { type: 'image/gif' })`, filter('GIF', 'gif'), B, [71, 73, 70]],
  ];
  const page = await fresh();
  const all = await downloads(page, cases.map(([name, blob]) => ({ name, blob })));
  for (const [i, [name, , filters, cmd, bytes]] of cases.entries()) {
    assert.deepEqual(all[i], {
      returned: 'undefined', path: '/home/u/Downloads/chosen', clickEvents: 0,
      dialog: { options: { defaultPath: name, filters } },
      write: { cmd, bytes, path: '/home/u/Downloads/chosen' },
    }, name);
  }
});

test('a download name with folders proposes only its file name and filters by its extension', LIMIT, async () => {
  const cases = [
    ['../../.config/autostart/evil.desktop', 'evil.desktop', filter('DESKTOP', 'desktop')],
    ['/home/u/.bashrc', '.bashrc', filter('BASHRC', 'bashrc')],
    ['Documents/v2.1/report', 'report', []],
    ['C:\\Users\\u\\x.png', 'x.png', filter('PNG', 'png')],
  ];
  const page = await fresh();
  const all = await downloads(page, cases.map(([name]) => ({ name, blob: png })));
  for (const [i, [name, proposed, filters]] of cases.entries()) {
    assert.deepEqual(all[i].dialog, { options: { defaultPath: proposed, filters } }, name);
    assert.equal(all[i].path, '/home/u/Downloads/chosen', name);
  }
});

test('revoking the URL right after click still saves the file', LIMIT, async () => {
  const page = await fresh({ save: '/home/u/Pictures/now.png' });
  const got = await download(page, { name: 'now.png', blob: png, revoke: true });
  assert.equal(got.path, '/home/u/Pictures/now.png');
  assert.deepEqual(await fileBytes(page, '/home/u/Pictures/now.png'), PNG);
});

test('URLs without a record are fetched, whatever the status', LIMIT, async () => {
  const workerUrl = `new Promise((resolve) => {
    const source = 'postMessage(URL.createObjectURL(new Blob([new Uint8Array([4, 5, 6])], { type: "image/gif" })))';
    const w = new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })));
    w.onmessage = (e) => resolve(e.data);
  })`;
  const cases = [
    ['blob URL made in a worker', 'w.gif', workerUrl, 'plugin:fs|write_file', [4, 5, 6]],
    ['page URL, text type from the response', 'export.svg', `'${REMOTE_URL}export.svg'`, 'plugin:fs|write_text_file', utf8('<svg>ü</svg>')],
    ['error status still saves its body', 'gone.png', `'${REMOTE_URL}gone.png'`, 'plugin:fs|write_file', PNG],
    ['data URL', 'd.txt', `'data:text/plain;base64,${Buffer.from('hi').toString('base64')}'`, 'plugin:fs|write_text_file', utf8('hi')],
  ];
  const page = await fresh();
  for (const [label, name, href, cmd, bytes] of cases) {
    const got = await download(page, { name, href });
    assert.deepEqual([got.path, got.clickEvents, got.write && got.write.cmd, got.write && got.write.bytes],
      ['/home/u/Downloads/chosen', 0, cmd, bytes], label);
  }
});

test('a download whose data cannot be had ends without a dialog or a word', LIMIT, async () => {
  const cases = [
    ['blob URL revoked before the click', `(() => { const u = URL.createObjectURL(new Blob(['x'])); URL.revokeObjectURL(u); return u; })()`],
    ['object URL of a media source', 'URL.createObjectURL(new MediaSource())'],
    ['unreachable page URL', `'${REMOTE_URL}nowhere.png'`],
  ];
  const page = await fresh();
  for (const [label, href] of cases) {
    const got = await download(page, { name: 'x.png', href, wait: 150 });
    assert.deepEqual(got, { returned: 'undefined', path: null, clickEvents: 0, dialog: null, write: null }, label);
  }
  assert.deepEqual(await page.evaluate(() => window.__unhandled), []);
});

test('anchors without a download name or without href keep their own click', LIMIT, async () => {
  const page = await fresh();
  const cases = [
    ['download attribute empty', { name: '', href: `'#frag'` }],
    ['no download attribute', { name: null, href: `'#frag'` }],
    ['no href', { name: 'x.png', href: 'null' }],
  ];
  for (const [label, options] of cases) {
    const got = await download(page, { ...options, wait: 100 });
    assert.deepEqual(got, { returned: 'undefined', path: null, clickEvents: 1, dialog: null, write: null }, label);
  }
});

test('a cancelled or failing save writes nothing and raises no ot:saved', LIMIT, async () => {
  const cases = [
    ['dialog cancelled', { save: null }, true],
    ['dialog answers an empty path', { save: '' }, true],
    ['dialog refused', { save: () => { throw 'Command plugin:dialog|save not allowed by ACL'; } }, true],
    ['write refused', { save: '/etc/passwd', write: (p) => { throw `forbidden path: ${p}`; } }, true],
  ];
  for (const [label, dialog] of cases) {
    const page = await fresh(dialog);
    const got = await download(page, { name: 'a.png', blob: png, wait: 150 });
    assert.equal(got.path, null, label);
    assert.notEqual(got.dialog, null, label);
    if (!dialog.write) assert.equal(got.write, null, label);
    assert.deepEqual(await page.evaluate(() => [...window.__files.keys()]), [], label);
    await settle(page);
    assert.deepEqual(await page.evaluate(() => window.__unhandled), [], label);
  }
});

test('ot:saved follows the finished write', LIMIT, async () => {
  const page = await fresh({
    save: '/home/u/Desktop/late.png',
    write: () => new Promise((resolve) => setTimeout(() => { window.__written = true; resolve(null); }, 50)),
  });
  const writtenFirst = await page.evaluate(() => new Promise((resolve) => {
    document.addEventListener('ot:saved', () => resolve(window.__written === true), { once: true });
    const a = document.createElement('a');
    a.download = 'late.png';
    a.href = URL.createObjectURL(new Blob([new Uint8Array([1])], { type: 'image/png' }));
    a.click();
  }));
  assert.equal(writtenFirst, true);
});

test('two clicks in quick succession save independently', LIMIT, async () => {
  const page = await fresh({ save: (p) => `/home/u/Downloads/${p.options.defaultPath}` });
  const saved = await page.evaluate(() => new Promise((resolve) => {
    const paths = [];
    document.addEventListener('ot:saved', (e) => { paths.push(e.detail.path); if (paths.length === 2) resolve(paths.sort()); });
    for (const [name, content] of [['one.txt', 'first'], ['two.txt', 'second']]) {
      const a = document.createElement('a');
      a.download = name;
      a.href = URL.createObjectURL(new Blob([content], { type: 'text/plain' }));
      a.click();
    }
  }));
  assert.deepEqual(saved, ['/home/u/Downloads/one.txt', '/home/u/Downloads/two.txt']);
  assert.equal(Buffer.from(await fileBytes(page, '/home/u/Downloads/one.txt')).toString(), 'first');
  assert.equal(Buffer.from(await fileBytes(page, '/home/u/Downloads/two.txt')).toString(), 'second');
});

test('object URL functions keep their own results', LIMIT, async () => {
  const page = await fresh();
  const got = await page.evaluate(() => {
    const url = URL.createObjectURL(new Blob(['x']));
    return { blob: url.startsWith(`blob:${location.origin}/`), revoked: URL.revokeObjectURL(url) };
  });
  assert.deepEqual(got, { blob: true, revoked: undefined });
});
