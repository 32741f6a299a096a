// The writable of a file handle as a WritableStream: pipes and writers, whose chunks land in
// one write when the stream closes, beside the writable's own write, close and abort.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { LIMIT, rejectionRecorder, fileHostPage, fileBytes, settle } from './bridge_fixture.mjs';

const PATH = '/home/u/Notes.txt';

const shared = fileHostPage({ scripts: [rejectionRecorder, 'bridge.js'] });

// A fresh bridge whose save panel answers PATH, a file there holding "old", and the page's
// window.__writable() for a new writable of that file.
async function fresh(dialog = {}) {
  const page = await shared.fresh({ save: PATH, ...dialog });
  await page.evaluate(async () => {
    const handle = await window.showSaveFilePicker();
    window.__files.set(handle.__path, new TextEncoder().encode('old'));
    window.__writable = () => handle.createWritable();
    window.__calls.length = 0;
  });
  return page;
}

const text = async (page) => Buffer.from(await fileBytes(page, PATH)).toString();
const writes = (page) => page.evaluate(() => window.__calls.map((c) => c.cmd));

test('a writable is a WritableStream with its own write, close and abort', LIMIT, async () => {
  const page = await fresh();
  const got = await page.evaluate(async () => {
    const w = await window.__writable();
    return { stream: w instanceof WritableStream, own: Object.keys(w).sort(), writer: typeof w.getWriter };
  });
  assert.deepEqual(got, { stream: true, own: [], writer: 'function' });
  // Own members are not enumerable, as on any stream.
  assert.deepEqual(await page.evaluate(async () => Object.getOwnPropertyNames(await window.__writable()).sort()),
    ['abort', 'close', 'write']);
});

test('a Blob piped in lands whole, in one write when the stream closes', LIMIT, async () => {
  const page = await fresh();
  const got = await page.evaluate(async () => {
    // Several chunks of a stream, of a size that does not divide evenly.
    const source = new Uint8Array(1024 * 1024 + 7).map((_, i) => (i * 31 + (i >> 9)) & 0xff);
    const w = await window.__writable();
    const writer = w.getWriter();
    // Uneven pieces: an engine may hand a Blob's whole stream over as one chunk.
    const cuts = [0, 65536, 700001, source.length];
    for (let i = 1; i < cuts.length; i++) await writer.write(source.subarray(cuts[i - 1], cuts[i]));
    const before = window.__calls.length;
    await writer.close();
    const piped = await window.__writable();
    await new Blob([source]).stream().pipeTo(piped);
    const saved = window.__files.get('/home/u/Notes.txt');
    return { before, calls: window.__calls.map((c) => c.cmd),
      same: saved.length === source.length && saved.every((b, i) => b === source[i]) };
  });
  assert.deepEqual(got, { before: 0, same: true,
    calls: ['plugin:fs|write_file', 'plugin:fs|write_file'] });
});

test('chunks of a writer land in order; text alone goes through the text command', LIMIT, async () => {
  const cases = [
    ['text, bytes and a Blob', `['alpha,', new TextEncoder().encode('beta,'), new Blob(['gamma'])]`,
      'alpha,beta,gamma', 'plugin:fs|write_file'],
    ['write requests and other views', `[{ type: 'write', data: 'a' }, new Uint16Array([0x6362]),
      new DataView(new TextEncoder().encode('xdx').buffer, 1, 1), new TextEncoder().encode('e').buffer, 7, true]`,
    'abcde7true', 'plugin:fs|write_file'],
    ['text only', `['grüße ', '€']`, 'grüße €', 'plugin:fs|write_text_file'],
    ['nothing', '[]', '', 'plugin:fs|write_text_file'],
  ];
  const page = await fresh();
  for (const [name, source, content, cmd] of cases) {
    await page.evaluate(async (src) => {
      window.__calls.length = 0;
      const writer = (await window.__writable()).getWriter();
      for (const chunk of new Function(`return ${src}`)()) await writer.write(chunk);
      await writer.close();
    }, source);
    assert.equal(await text(page), content, name);
    assert.deepEqual(await writes(page), [cmd], name);
  }
});

test('a chunk is kept as it was written, even when the page reuses its buffer', LIMIT, async () => {
  const page = await fresh();
  await page.evaluate(async () => {
    const writer = (await window.__writable()).getWriter();
    const buffer = new TextEncoder().encode('one,');
    await writer.write(buffer);
    buffer.set(new TextEncoder().encode('two,'));
    await writer.write(buffer);
    buffer.fill(0);
    await writer.close();
  });
  assert.equal(await text(page), 'one,two,');
});

test('an aborted or failed stream writes nothing and leaves the old file', LIMIT, async () => {
  const cases = [
    ['writer aborted mid-way', async (w) => {
      const writer = w.getWriter();
      await writer.write('new,');
      await writer.abort(new Error('stop'));
      return 'aborted';
    }],
    ['source failing mid-pipe', async (w) => {
      let n = 0;
      const source = new ReadableStream({
        pull(c) { if (n++ < 2) c.enqueue(new Uint8Array([1, 2, 3])); else c.error(new Error('source broke')); },
      });
      return source.pipeTo(w).then(() => 'piped', (e) => e.message);
    }],
    ['own abort after chunks', async (w) => {
      const writer = w.getWriter();
      await writer.write('new,');
      writer.releaseLock();
      await w.abort();
      return 'aborted';
    }],
    ['a chunk it cannot write', async (w) => {
      const writer = w.getWriter();
      await writer.write('new,');
      return writer.write({ type: 'seek', position: 0 }).then(() => 'written', (e) => e.message);
    }],
  ];
  const page = await fresh();
  const outcomes = {
    'writer aborted mid-way': 'aborted',
    'source failing mid-pipe': 'source broke',
    'own abort after chunks': 'aborted',
    'a chunk it cannot write': 'Cannot write a "seek" request: this file handle takes text, a Blob or bytes and always replaces the whole file',
  };
  for (const [name, run] of cases) {
    const got = await page.evaluate(async (src) => new Function(`return (${src})`)()(await window.__writable()), String(run));
    assert.equal(got, outcomes[name], name);
    assert.equal(await text(page), 'old', name);
    assert.deepEqual(await writes(page), [], name);
  }
  await settle(page);
  assert.deepEqual(await page.evaluate(() => window.__unhandled), []);
});

test('own write replaces at once; own close and abort of an untouched stream write nothing', LIMIT, async () => {
  const page = await fresh();
  const got = await page.evaluate(async () => {
    const w = await window.__writable();
    await w.write('abc');
    await w.write(new Uint8Array([0x64]));
    const calls = window.__calls.length;
    const closed = await w.close();
    const again = await w.close();
    const other = await window.__writable();
    const aborted = await other.abort();
    return { calls, closed, again, aborted, after: window.__calls.length };
  });
  assert.deepEqual(got, { calls: 2, closed: undefined, again: undefined, aborted: undefined, after: 2 });
  assert.equal(await text(page), 'd');
});

test('chunks of a writer whose lock was released land through the own close', LIMIT, async () => {
  const page = await fresh();
  const got = await page.evaluate(async () => {
    const w = await window.__writable();
    const writer = w.getWriter();
    await writer.write('kept');
    const whileLocked = await w.close().then(() => 'closed', (e) => e.constructor.name);
    writer.releaseLock();
    await w.close();
    return whileLocked;
  });
  assert.equal(got, 'TypeError');
  assert.equal(await text(page), 'kept');
});

test('a refused write at close rejects the pipe with the host text', LIMIT, async () => {
  const page = await fresh({ write: (p) => { throw `forbidden path: ${p}`; } });
  const got = await page.evaluate(async () =>
    new Blob(['x']).stream().pipeTo(await window.__writable()).then(() => 'piped', (e) => e));
  assert.equal(got, `forbidden path: ${PATH}`);
  assert.equal(await text(page), 'old');
});

test('the stream works when the page replaced WritableStream afterwards', LIMIT, async () => {
  const page = await fresh();
  await page.evaluate(async () => {
    const { prototype } = WritableStream;
    window.WritableStream = function Fake() { throw new Error('page stream'); };
    prototype.close = () => Promise.reject(new Error('page close'));
    const w = await window.__writable();
    const writer = w.getWriter();
    await writer.write('still');
    writer.releaseLock();
    await w.close();
  });
  assert.equal(await text(page), 'still');
});
