// The file pickers, the file handles and their reads and writes through the host.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { LIMIT, rejectionRecorder, fileHostPage, fileBytes, settle } from './bridge_fixture.mjs';

// Each test starts from a fresh bridge and an empty in-memory file host.
const shared = fileHostPage({ scripts: [rejectionRecorder, 'bridge.js'] });
const fresh = shared.fresh;

// What the picker sent to the host, read in the page so that absent keys stay absent.
const lastDialogOptions = (page) => page.evaluate(() => {
  const { payload } = window.__calls.at(-1);
  return { keys: Object.keys(payload.options), options: payload.options };
});

test('picker types become dialog filters', LIMIT, async () => {
  const cases = [
    ['no types', undefined, []],
    ['empty list', [], []],
    ['not a list', { description: 'x', accept: { 'a/b': ['.x'] } }, []],
    ['list of extensions', [{ description: 'Diagram', accept: { 'application/xml': ['.tracel', '.xml'] } }],
      [{ name: 'Diagram', extensions: ['tracel', 'xml'] }]],
    ['single extension text', [{ description: 'Image', accept: { 'image/png': '.png' } }],
      [{ name: 'Image', extensions: ['png'] }]],
    ['two leading dots keep one', [{ description: 'D', accept: { 'a/b': ['..png'] } }],
      [{ name: 'D', extensions: ['.png'] }]],
    ['extension without dot', [{ description: 'D', accept: { 'a/b': 'svg' } }], [{ name: 'D', extensions: ['svg'] }]],
    ['no description', [{ accept: { 'a/b': ['.x'] } }], [{ name: 'File', extensions: ['x'] }]],
    ['empty description', [{ description: '', accept: { 'a/b': ['.x'] } }], [{ name: 'File', extensions: ['x'] }]],
    ['no accept', [{ description: 'Any' }], [{ name: 'Any', extensions: [] }]],
    ['MIME keys in order, duplicates kept',
      [{ description: 'P', accept: { 'image/png': ['.png'], 'image/x-png': '.png', 'image/apng': ['.apng'] } }],
      [{ name: 'P', extensions: ['png', 'png', 'apng'] }]],
    ['empty and false values dropped', [{ description: 'S', accept: { 'a/b': ['', false, null, '.svg'] } }],
      [{ name: 'S', extensions: ['svg'] }]],
    ['one filter per entry, duplicates kept',
      [{ description: 'A', accept: { 'a/a': '.a' } }, { description: 'A', accept: { 'a/a': '.a' } }],
      [{ name: 'A', extensions: ['a'] }, { name: 'A', extensions: ['a'] }]],
  ];
  const page = await fresh({ save: '/home/u/x', open: '/home/u/x' });
  const sent = await page.evaluate(async (all) => {
    const out = [];
    for (const types of all) {
      await window.showSaveFilePicker(types === null ? undefined : { types });
      await window.showOpenFilePicker(types === null ? undefined : { types });
      out.push(window.__calls.slice(-2).map((c) => c.payload.options.filters));
    }
    return out;
  }, cases.map(([, types]) => types ?? null));
  cases.forEach(([name, , filters], i) => assert.deepEqual(sent[i], [filters, filters], name));
});

test('the save picker proposes the suggested name only when one is given', LIMIT, async () => {
  const page = await fresh({ save: '/home/u/x' });
  await page.evaluate(() => window.showSaveFilePicker({ suggestedName: 'flow.tracel', startIn: 'documents', id: 'x' }));
  assert.deepEqual(await lastDialogOptions(page),
    { keys: ['defaultPath', 'filters'], options: { defaultPath: 'flow.tracel', filters: [] } });
  await page.evaluate(() => window.showSaveFilePicker());
  assert.deepEqual(await lastDialogOptions(page), { keys: ['filters'], options: { filters: [] } });
  const calls = await shared.calls();
  assert.deepEqual(calls.map((c) => [c.cmd, c.options]), [['plugin:dialog|save', undefined], ['plugin:dialog|save', undefined]]);
});

test('the save picker proposes only the file name of a suggested path', LIMIT, async () => {
  const cases = [
    ['/home/u/.config/autostart/x.desktop', 'x.desktop'],
    ['../notes.tracel', 'notes.tracel'],
    ['C:\\Users\\u\\flow.tracel', 'flow.tracel'],
    ['dir/', ''],
  ];
  const page = await fresh({ save: '/home/u/x' });
  for (const [suggestedName, proposed] of cases) {
    await page.evaluate((name) => window.showSaveFilePicker({ suggestedName: name }), suggestedName);
    assert.deepEqual((await lastDialogOptions(page)).options, { defaultPath: proposed, filters: [] }, suggestedName);
  }
});

test('cancelled panels reject with AbortError and raise no ot:saved', LIMIT, async () => {
  const cases = [
    ['showSaveFilePicker', null, 'User cancelled the save dialog'],
    ['showSaveFilePicker', '', 'User cancelled the save dialog'],
    ['showOpenFilePicker', null, 'User cancelled the open dialog'],
    ['showOpenFilePicker', '', 'User cancelled the open dialog'],
  ];
  const page = await fresh();
  for (const [picker, answer, message] of cases) {
    const got = await page.evaluate(async ({ picker, answer }) => {
      window.__dialog.save = answer;
      window.__dialog.open = answer;
      let saved = 0;
      const count = () => { saved += 1; };
      document.addEventListener('ot:saved', count);
      try {
        await window[picker]({});
        return 'resolved';
      } catch (e) {
        return { isDOMException: e instanceof DOMException, name: e.name, message: e.message, saved };
      } finally {
        document.removeEventListener('ot:saved', count);
      }
    }, { picker, answer });
    assert.deepEqual(got, { isDOMException: true, name: 'AbortError', message, saved: 0 }, `${picker} ${answer}`);
  }
  assert.deepEqual((await shared.calls()).filter((c) => !c.cmd.startsWith('plugin:dialog|')), []);
});

test('a refused dialog rejects with the host text, not a DOMException', LIMIT, async () => {
  const page = await fresh({
    save: () => { throw 'Command plugin:dialog|save not allowed by ACL'; },
    open: () => { throw 'Command plugin:dialog|open not allowed by ACL'; },
  });
  const got = await page.evaluate(async () => {
    const out = [];
    for (const picker of ['showSaveFilePicker', 'showOpenFilePicker']) {
      try { await window[picker](); out.push('resolved'); } catch (e) { out.push(e); }
    }
    return out;
  });
  assert.deepEqual(got, ['Command plugin:dialog|save not allowed by ACL', 'Command plugin:dialog|open not allowed by ACL']);
});

test('the save picker raises ot:saved before anything is written and returns a handle', LIMIT, async () => {
  const page = await fresh({ save: '/home/u/Documents/report.tracel' });
  const got = await page.evaluate(async () => {
    const events = [];
    document.addEventListener('ot:saved', (e) => events.push({ path: e.detail.path, calls: window.__calls.length }));
    const handle = await window.showSaveFilePicker({ suggestedName: 'report.tracel' });
    return { events, kind: handle.kind, name: handle.name, path: handle.__path,
      members: Object.keys(handle).sort() };
  });
  assert.deepEqual(got, {
    events: [{ path: '/home/u/Documents/report.tracel', calls: 1 }],
    kind: 'file', name: 'report.tracel', path: '/home/u/Documents/report.tracel',
    members: ['__path', 'createWritable', 'getFile', 'kind', 'name'],
  });
});

test('the open picker returns one handle per path, in order, and raises no ot:saved', LIMIT, async () => {
  const cases = [
    ['three of many', true, ['/a/one.tracel', 'C:\\Users\\u\\two.png', '/c/three.svg'],
      [true, ['one.tracel', 'two.png', 'three.svg']]],
    ['single path', false, '/home/u/solo.tracel', [false, ['solo.tracel']]],
    ['multiple taken by truthiness', 'yes', ['/x/a'], [true, ['a']]],
    ['empty list', true, [], [true, []]],
  ];
  const page = await fresh();
  for (const [name, multiple, answer, [sentMultiple, names]] of cases) {
    const got = await page.evaluate(async ({ multiple, answer }) => {
      window.__dialog.open = answer;
      let saved = 0;
      document.addEventListener('ot:saved', () => { saved += 1; });
      const handles = await window.showOpenFilePicker({ multiple });
      return { names: handles.map((h) => h.name), paths: handles.map((h) => h.__path), saved,
        options: window.__calls.at(-1).payload.options };
    }, { multiple, answer });
    assert.deepEqual(got, {
      names, paths: Array.isArray(answer) ? answer : [answer], saved: 0,
      options: { multiple: sentMultiple, filters: [], directory: false },
    }, name);
  }
});

test('a handle is named after the last path component, either separator', LIMIT, async () => {
  const cases = [
    ['/home/u/doc.tracel', 'doc.tracel'],
    ['C:\\Users\\u\\doc.tracel', 'doc.tracel'],
    ['/home/u/back\\slash.png', 'slash.png'],
    ['C:\\dir/sub\\mixed.svg', 'mixed.svg'],
    ['D:\\dir\\sub/forward.gif', 'forward.gif'],
    ['plain.txt', 'plain.txt'],
    ['/home/u/dir/', ''],
  ];
  const page = await fresh({ open: cases.map(([p]) => p) });
  const names = await page.evaluate(async () => (await window.showOpenFilePicker({ multiple: true })).map((h) => h.name));
  assert.deepEqual(names, cases.map(([, n]) => n));
});

// Each value is built in the page from its source text; `sent` is the command and the exact
// bytes the host receives.
test('write sends text through the text command and everything else as exact bytes', LIMIT, async () => {
  const text = (s) => ['plugin:fs|write_text_file', Array.from(Buffer.from(s, 'utf8'))];
  const bytes = (...b) => ['plugin:fs|write_file', b];
  const cases = [
    ['"abc"', text('abc')],
    ['"grüße €"', text('grüße €')],
    ['""', text('')],
    ['({ type: "write", data: "hi" })', text('hi')],
    ['({ data: "no type" })', text('no type')],
    ['({ type: "write", data: new Uint8Array([1, 2]), position: 9 })', bytes(1, 2)],
    ['42', text('42')],
    ['true', text('true')],
    ['new Blob([new Uint8Array([0, 255, 128])])', bytes(0, 255, 128)],
    ['new Blob(["<svg/>"], { type: "image/svg+xml" })', bytes(60, 115, 118, 103, 47, 62)],
    ['new File([new Uint8Array([7, 8])], "f.bin")', bytes(7, 8)],
    ['new Uint8Array([9, 10, 11]).buffer', bytes(9, 10, 11)],
    ['new Uint8Array([1, 2, 3, 4, 5]).subarray(1, 3)', bytes(2, 3)],
    ['new Uint16Array([0x0201, 0x0403])', bytes(1, 2, 3, 4)],
    ['new DataView(new Uint8Array([1, 2, 3, 4, 5]).buffer, 2, 2)', bytes(3, 4)],
    ['new Int8Array([-1, 1])', bytes(255, 1)],
    ['({ type: "write", data: new Uint8Array([5, 6, 7]).buffer })', bytes(5, 6, 7)],
  ];
  const page = await fresh({ save: '/home/u/out.bin' });
  await page.evaluate(async () => { window.__writer = await (await window.showSaveFilePicker()).createWritable(); });
  for (const [source, [cmd, sent]] of cases) {
    const got = await page.evaluate(async (src) => {
      window.__calls.length = 0;
      const result = await window.__writer.write(new Function(`return ${src}`)());
      const [call] = window.__calls;
      return { result, cmd: call.cmd, bytes: call.bytes, count: window.__calls.length, blob: call.blob === true };
    }, source);
    // A Blob reaches the host as it is, for the host to read in slices, never read whole here.
    const blob = /^new (Blob|File)\(/.test(source);
    assert.deepEqual(got, { result: null, cmd, bytes: sent, count: 1, blob }, source);
  }
});

test('write refuses values it cannot write instead of writing their text form', LIMIT, async () => {
  const cases = [
    ['null', 'null'],
    ['undefined', 'undefined'],
    ['({ type: "seek", position: 0 })', 'a "seek" request'],
    ['({ type: "truncate", size: 0 })', 'a "truncate" request'],
    ['({ type: "write", data: null })', 'null'],
    ['({ type: "write", data: undefined })', 'undefined'],
    ['({})', 'a value of type object'],
    ['({ data: { data: "two levels" } })', 'a value of type object'],
    ['[1, 2]', 'a value of type object'],
  ];
  const page = await fresh({ save: '/home/u/keep.txt' });
  await page.evaluate(async () => {
    const writer = await (await window.showSaveFilePicker()).createWritable();
    await writer.write('precious');
    window.__writer = writer;
  });
  for (const [source, what] of cases) {
    const got = await page.evaluate(async (src) => {
      window.__calls.length = 0;
      try {
        await window.__writer.write(new Function(`return ${src}`)());
        return 'written';
      } catch (e) {
        return { type: e.constructor.name, message: e.message, calls: window.__calls.length };
      }
    }, source);
    assert.deepEqual(got, {
      type: 'TypeError', calls: 0,
      message: `Cannot write ${what}: this file handle takes text, a Blob or bytes and always replaces the whole file`,
    }, source);
  }
  assert.equal(Buffer.from(await fileBytes(page, '/home/u/keep.txt')).toString(), 'precious');
});

test('both write commands carry the encoded path and the absent options as headers', LIMIT, async () => {
  const path = '/home/u/My Docs/ä#1%?.tracel';
  const page = await fresh({ save: path });
  const headers = await page.evaluate(async () => {
    const writer = await (await window.showSaveFilePicker()).createWritable();
    await writer.write('text');
    await writer.write(new Uint8Array([1]));
    return window.__calls.slice(1).map((c) => [c.cmd, c.options.headers]);
  });
  const expected = { path: encodeURIComponent(path), options: 'undefined' };
  assert.deepEqual(headers, [['plugin:fs|write_text_file', expected], ['plugin:fs|write_file', expected]]);
});

test('every write replaces the whole file; close and abort keep what was written', LIMIT, async () => {
  const page = await fresh({ save: '/home/u/two.bin' });
  const got = await page.evaluate(async () => {
    const writer = await (await window.showSaveFilePicker()).createWritable();
    await writer.write('abc');
    await writer.write(new Uint8Array([1, 2]));
    const closed = await writer.close();
    const aborter = await (await window.showSaveFilePicker()).createWritable({ keepExistingData: true });
    await aborter.write(new Uint8Array([3, 4, 5]));
    const aborted = await aborter.abort();
    return { closed, aborted };
  });
  assert.deepEqual(got, { closed: undefined, aborted: undefined });
  assert.deepEqual(await fileBytes(page, '/home/u/two.bin'), [3, 4, 5]);
});

test('getFile returns the exact bytes, the handle name and an empty type', LIMIT, async () => {
  // A PNG signature and bytes that are not valid UTF-8 must come back unchanged.
  const content = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0xff, 0xfe, 0x00, 0xc3, 0x28, 0x80];
  const answers = [
    ['an ArrayBuffer', `new Uint8Array(${JSON.stringify(content)}).buffer`],
    ['a view into a larger buffer', `new Uint8Array([9, ...${JSON.stringify(content)}, 9]).subarray(1, ${content.length + 1})`],
    ['a list of byte values', JSON.stringify(content)],
  ];
  const page = await fresh({ open: 'C:\\pics\\export.png' });
  for (const [name, source] of answers) {
    const got = await page.evaluate(async (src) => {
      window.__answer = (cmd, payload) => (cmd === 'plugin:fs|read_file' ? new Function(`return ${src}`)()
        : cmd === 'plugin:dialog|open' ? window.__dialog.open : null);
      const [handle] = await window.showOpenFilePicker();
      const before = Date.now();
      const file = await handle.getFile();
      return { isFile: file instanceof File, name: file.name, type: file.type,
        bytes: Array.from(new Uint8Array(await file.arrayBuffer())),
        modifiedInCall: file.lastModified >= before && file.lastModified <= Date.now(),
        read: (({ cmd, payload }) => ({ cmd, payload }))(window.__calls.at(-1)) };
    }, source);
    assert.deepEqual(got, { isFile: true, name: 'export.png', type: '', bytes: content, modifiedInCall: true,
      read: { cmd: 'plugin:fs|read_file', payload: { path: 'C:\\pics\\export.png' } } }, name);
  }
});

test('what a handle writes, getFile reads back byte for byte', LIMIT, async () => {
  const page = await fresh({ save: '/home/u/round.bin' });
  const bytes = await page.evaluate(async () => {
    const handle = await window.showSaveFilePicker();
    const writer = await handle.createWritable();
    const all = new Uint8Array(256).map((_, i) => i);
    await writer.write(new Blob([all]));
    await writer.close();
    return Array.from(new Uint8Array(await (await handle.getFile()).arrayBuffer()));
  });
  assert.deepEqual(bytes, Array.from({ length: 256 }, (_, i) => i));
});

test('refused reads and writes reject with the host text', LIMIT, async () => {
  const page = await fresh({ save: '/home/u/.ssh/id', write: (p) => { throw `forbidden path: ${p}`; } });
  const got = await page.evaluate(async () => {
    let saved = 0;
    document.addEventListener('ot:saved', () => { saved += 1; });
    const handle = await window.showSaveFilePicker();
    const writer = await handle.createWritable();
    const out = [];
    for (const run of [() => writer.write('x'), () => writer.write(new Uint8Array([1])), () => handle.getFile()]) {
      try { await run(); out.push('resolved'); } catch (e) { out.push(e); }
    }
    return { out, saved };
  });
  assert.deepEqual(got, { saved: 1, out: [
    'forbidden path: /home/u/.ssh/id', 'forbidden path: /home/u/.ssh/id',
    'failed to open file at path: /home/u/.ssh/id',
  ] });
  await settle(page);
  assert.deepEqual(await page.evaluate(() => window.__unhandled), []);
});

test('pickers are own window properties that the page may replace', LIMIT, async () => {
  const page = await fresh();
  const got = await page.evaluate(() => ['showSaveFilePicker', 'showOpenFilePicker'].map((name) => {
    const d = Object.getOwnPropertyDescriptor(window, name);
    return [typeof d.value, d.writable, d.enumerable, d.configurable];
  }));
  assert.deepEqual(got, [['function', true, false, true], ['function', true, false, true]]);
});

test('without the host object every picker and handle call rejects with the bridge error', LIMIT, async () => {
  const page = await fresh();
  const got = await page.evaluate(async () => {
    delete window.__CORLITH_INTERNALS__;
    const out = [];
    for (const run of [() => window.showSaveFilePicker(), () => window.showOpenFilePicker()]) {
      try { await run(); out.push('resolved'); } catch (e) { out.push(`${e.constructor.name}: ${e.message}`); }
    }
    return out;
  });
  assert.deepEqual(got, ['Error: Corlith bridge unavailable', 'Error: Corlith bridge unavailable']);
});
