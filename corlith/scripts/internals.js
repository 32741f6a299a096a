// The host object of the page command channel: window.__CORLITH_INTERNALS__.invoke, and
// the page's callbacks that the native side calls by id (event listeners above all).
//
// Every call is a POST to the channel's scheme carrying the launch's invoke key, which the
// native side writes into this text when it injects it (top frame only). The key lives in
// this closure and reaches nothing but the fetch captured below, so a page script that runs
// later cannot read it by replacing globals or prototypes.
(() => {
  'use strict';

  const KEY = __CORLITH_INVOKE_KEY__;
  const BASE = 'ipc://localhost/';
  const KEY_HEADER = 'corlith-invoke-key';
  // One POST body moves far slower than several in parallel, and smaller bodies cost less per
  // byte, so large raw payloads go in parts.
  const PART_THRESHOLD = 4 * 1024 * 1024;
  const MIN_PARTS = 4;
  const MAX_PART = 4 * 1024 * 1024;
  // The engine holds the body of every request it has been given until the host reads it, so
  // only this many parts are on their way at once: the memory a payload takes in the host
  // stays a few parts, whatever its size.
  const PARTS_IN_FLIGHT = 4;
  // A Blob is read part by part, each by the lane that sends it, so that reading (the slow
  // step there) and sending overlap and the Blob is never held whole. Its parts are smaller
  // and more go at once: the first is on its way sooner, and reading and sending share the
  // engine in finer steps.
  const BLOB_PART = 1024 * 1024;
  const BLOB_PARTS_IN_FLIGHT = 8;
  // The answer of a part while others are still to come.
  const PART_ACCEPTED = 202;

  const W = window;
  const apply = Reflect.apply;
  const nativeFetch = W.fetch;
  const Str = String;
  const U8 = Uint8Array;
  const U32 = Uint32Array;
  const isView = ArrayBuffer.isView;
  const bufferByteLength = Object.getOwnPropertyDescriptor(ArrayBuffer.prototype, 'byteLength').get;
  const blobSize = Object.getOwnPropertyDescriptor(Blob.prototype, 'size').get;
  const blobSlice = Blob.prototype.slice;
  const blobBytes = Blob.prototype.arrayBuffer;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const encode = encodeURIComponent;
  const keysOf = Object.keys;
  const protoOf = Object.getPrototypeOf;
  const ObjectProto = Object.prototype;
  const isArray = Array.isArray;
  const toLower = String.prototype.toLowerCase;
  const startsWith = String.prototype.startsWith;
  const ceil = Math.ceil;
  const max = Math.max;
  const min = Math.min;
  const all = Promise.all.bind(Promise);
  const randomFill = W.crypto.getRandomValues.bind(W.crypto);
  const responseOk = Object.getOwnPropertyDescriptor(Response.prototype, 'ok').get;
  const responseStatus = Object.getOwnPropertyDescriptor(Response.prototype, 'status').get;
  const responseHeaders = Object.getOwnPropertyDescriptor(Response.prototype, 'headers').get;
  const responseText = Response.prototype.text;
  const responseBytes = Response.prototype.arrayBuffer;
  const headerGet = Headers.prototype.get;
  const mapGet = Map.prototype.get;
  const mapSet = Map.prototype.set;
  const mapHas = Map.prototype.has;
  const mapDelete = Map.prototype.delete;

  const isArrayBuffer = (value) => {
    try { apply(bufferByteLength, value, []); return true; } catch (_) { return false; }
  };

  const blobLength = (value) => {
    try { return apply(blobSize, value, []); } catch (_) { return -1; }
  };

  // A raw payload as { size, read(start, end) } giving a promise of a Uint8Array of that span,
  // or null when the payload is not raw. A Blob is read span by span, never sent as a fetch
  // body: the engine's body accessor has crashed on Blob bodies.
  const rawPayload = (payload) => {
    let bytes = null;
    if (isArrayBuffer(payload)) bytes = new U8(payload);
    else if (isView(payload)) bytes = new U8(payload.buffer, payload.byteOffset, payload.byteLength);
    if (bytes !== null) {
      return { size: bytes.byteLength, maxPart: MAX_PART, lanes: PARTS_IN_FLIGHT,
        read: async (start, end) => new U8(bytes.buffer, bytes.byteOffset + start, end - start) };
    }
    const size = blobLength(payload);
    if (size < 0) return null;
    return { size, maxPart: BLOB_PART, lanes: BLOB_PARTS_IN_FLIGHT,
      read: async (start, end) => new U8(await apply(blobBytes, apply(blobSlice, payload, [start, end]), [])) };
  };

  const errorText = (e) => (typeof e === 'string' ? e
    : e && typeof e.message === 'string' ? e.message : Str(e));

  // Null-prototype records: nothing the page defines on Object.prototype is ever consulted
  // while fetch reads them.
  const headersFor = (options, contentType) => {
    const headers = { __proto__: null };
    const given = options && options.headers;
    if (given && typeof given === 'object') {
      const names = keysOf(given);
      for (let i = 0; i < names.length; i++) {
        const name = apply(toLower, Str(names[i]), []);
        if (name === 'content-type' || apply(startsWith, name, ['corlith-'])) continue;
        headers[name] = Str(given[names[i]]);
      }
    }
    headers['content-type'] = contentType;
    headers[KEY_HEADER] = KEY;
    return headers;
  };

  const request = (cmd, headers, body) => apply(nativeFetch, W, [BASE + encode(cmd),
    { __proto__: null, method: 'POST', headers, body }]);

  const answerOf = async (response) => {
    const type = apply(headerGet, apply(responseHeaders, response, []), ['content-type']) || '';
    if (!apply(responseOk, response, [])) throw await apply(responseText, response, []);
    if (apply(startsWith, type, ['application/octet-stream'])) {
      return apply(responseBytes, response, []);
    }
    const text = await apply(responseText, response, []);
    if (text === '') return null;
    return parse(text);
  };

  const post = async (cmd, headers, body) => answerOf(await request(cmd, headers, body));

  const transferId = () => {
    const bytes = randomFill(new U8(16));
    const hex = '0123456789abcdef';
    let id = '';
    for (let i = 0; i < bytes.length; i++) id += hex[bytes[i] >> 4] + hex[bytes[i] & 15];
    return id;
  };

  // Sends the command once per part, a few at once, each with its span of the payload (the
  // spans follow from the size and the count). The part that completes the set answers with
  // the command's reply, the others with PART_ACCEPTED; any failed part fails the call.
  const sendInParts = async (command, headers, raw) => {
    const total = raw.size;
    const count = max(MIN_PARTS, ceil(total / raw.maxPart));
    const size = ceil(total / count);
    const id = transferId();
    const names = keysOf(headers);
    const sendPart = async (i) => {
      const own = { __proto__: null };
      for (let n = 0; n < names.length; n++) own[names[n]] = headers[names[n]];
      own['corlith-transfer'] = id;
      own['corlith-part'] = '' + i;
      own['corlith-parts'] = '' + count;
      own['corlith-total'] = '' + total;
      const start = min(total, i * size);
      return request(command, own, await raw.read(start, min(total, start + size)));
    };
    // Each lane sends the next part not yet taken once its last one is answered; a failed
    // part, or a part that could not be read or sent, stops the lanes.
    const responses = [];
    let next = 0;
    let failed = false;
    const lane = async () => {
      try {
        while (next < count && !failed) {
          const i = next++;
          responses[i] = await sendPart(i);
          if (!apply(responseOk, responses[i], [])) failed = true;
        }
      } catch (e) {
        failed = true;
        throw e;
      }
    };
    const lanes = [];
    for (let l = 0; l < min(raw.lanes, count); l++) lanes[l] = lane();
    await all(lanes);
    let last = null;
    for (let i = 0; i < responses.length; i++) {
      if (responses[i] === undefined || apply(responseStatus, responses[i], []) === PART_ACCEPTED) continue;
      if (!apply(responseOk, responses[i], [])) return answerOf(responses[i]);
      last = responses[i];
    }
    return last === null ? null : answerOf(last);
  };

  // Only an object that is neither a plain record nor an array can hold raw bytes. The brand
  // checks of rawPayload throw on anything else, and two throws cost more on the page than
  // the rest of a small call.
  const mayBeRaw = (payload) => {
    if (payload === null || typeof payload !== 'object' || isArray(payload)) return false;
    const proto = protoOf(payload);
    return proto !== ObjectProto && proto !== null;
  };

  const send = async (cmd, payload, options) => {
    const command = Str(cmd);
    const raw = mayBeRaw(payload) ? rawPayload(payload) : null;
    if (raw === null) {
      // No payload sends no body, which the native side reads as an empty object: a
      // request without a body skips the reading of one, which is most of a small call.
      const body = payload === undefined ? undefined : stringify(payload);
      return post(command, headersFor(options, 'application/json'), body);
    }
    const headers = headersFor(options, 'application/octet-stream');
    if (raw.size <= PART_THRESHOLD) return post(command, headers, await raw.read(0, raw.size));
    return sendInParts(command, headers, raw);
  };

  // Whatever goes wrong, the promise rejects with a text, never with an Error.
  async function invoke(cmd, payload, options) {
    try {
      return await send(cmd, payload, options);
    } catch (e) {
      throw errorText(e);
    }
  }

  // Ids are random, so a late call meant for this view's previous page finds nothing here.
  const callbacks = new Map();
  const randomId = () => randomFill(new U32(1))[0];

  function registerCallback(callback) {
    if (typeof callback !== 'function') throw new TypeError('callback must be a function');
    let id = randomId();
    while (id === 0 || apply(mapHas, callbacks, [id])) id = randomId();
    apply(mapSet, callbacks, [id, callback]);
    return id;
  }

  function unregisterCallback(id) {
    apply(mapDelete, callbacks, [id]);
  }

  // The native side's way in: {event, id, payload} for a listener's handler.
  function runCallback(id, value) {
    const callback = apply(mapGet, callbacks, [id]);
    if (callback) callback(value);
  }

  const internals = Object.freeze({ invoke, registerCallback, unregisterCallback, runCallback });
  try {
    Object.defineProperty(W, '__CORLITH_INTERNALS__', {
      value: internals, writable: false, configurable: false, enumerable: false,
    });
  } catch (_) {
    // Already defined for this document; the first definition stays.
  }
})();
