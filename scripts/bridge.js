// Page bridge of the desktop shell: runs at document start in the main frame of every page the
// main window loads, after the host's own scripts and before any script of the page. It gives
// the editor native file pickers, routes its export downloads into the save panel, sends
// new-window links to the default browser and offers the chrome script the account chip and
// the document identity.
(() => {
  'use strict';
  if (window.__ot__) return;

  const APEX_ORIGIN = 'https://orrendal.com';
  const APEX_ORIGIN_RE = /^https:\/\/(?:www\.)?orrendal\.com$/;

  const ot = {};
  window.__ot__ = ot;

  const ignore = () => {};

  function quietRejection(error) {
    const rejected = Promise.reject(error);
    rejected.catch(ignore);
    return rejected;
  }

  // Callers that drop the promise must leave no unhandled rejection behind; callers that
  // await it still see the host's own rejection.
  function ipc(cmd, payload, options) {
    const host = window.__CORLITH_INTERNALS__;
    if (!host || typeof host.invoke !== 'function') {
      return quietRejection(new Error('Corlith bridge unavailable'));
    }
    let result;
    try {
      result = host.invoke(cmd, payload, options);
    } catch (error) {
      return quietRejection(error);
    }
    if (result && typeof result.catch === 'function') result.catch(ignore);
    return result;
  }

  function openExternal(url) {
    return ipc('plugin:opener|open_url', { url: String(url) });
  }

  function triggerSignin() {
    return ipc('plugin:event|emit', { event: 'ot:trigger-signin', payload: null });
  }

  function noteSaved(path) {
    if (!path) return;
    try {
      document.dispatchEvent(new CustomEvent('ot:saved', { detail: { path: String(path) } }));
    } catch (_) {
      // The save itself has happened; only the brand name stays as it was.
    }
  }

  ot.ipc = ipc;
  ot.openExternal = openExternal;
  ot.triggerSignin = triggerSignin;
  ot.noteSaved = noteSaved;

  // ---- New-window links -------------------------------------------------------------------

  function isApexLogin(href) {
    let url;
    try {
      url = new URL(href);
    } catch (_) {
      return false;
    }
    return APEX_ORIGIN_RE.test(url.origin) && url.pathname.replace(/\/+$/, '') === '/login';
  }

  function isExternalAnchor(node) {
    if (node.tagName !== 'A' || node.target !== '_blank') return false;
    const href = node.href;
    return typeof href === 'string' && href !== '' &&
      (href.startsWith('http:') || href.startsWith('https:') || href.startsWith('mailto:'));
  }

  // Capture phase on the document, so the page's own handlers (a framework's root listener
  // included) and the opener's bubbling routing never see a link taken here.
  document.addEventListener('click', (event) => {
    const root = document.documentElement;
    for (let node = event.target; node && node !== root; node = node.parentNode) {
      if (!isExternalAnchor(node)) continue;
      event.preventDefault();
      event.stopPropagation();
      const href = node.href;
      if (isApexLogin(href)) triggerSignin();
      else openExternal(href);
      return;
    }
  }, true);

  // ---- File pickers and handles -----------------------------------------------------------

  const encoder = new TextEncoder();
  const tagOf = (value) => Object.prototype.toString.call(value);
  const WRITE_TEXT = 'plugin:fs|write_text_file';
  const WRITE_BYTES = 'plugin:fs|write_file';

  function writeHeaders(path) {
    // "options" carries no options: the text that an absent value's serialisation becomes as a
    // header, given as text so every channel sends the same. The file service then uses its
    // defaults: create, truncate, write from the start.
    return { headers: { path: encodeURIComponent(path), options: 'undefined' } };
  }

  async function corlithWriteText(path, text) {
    return ipc(WRITE_TEXT, encoder.encode(text), writeHeaders(path));
  }

  async function corlithWriteBinary(path, bytes) {
    return ipc(WRITE_BYTES, bytes, writeHeaders(path));
  }

  async function corlithReadBinary(path) {
    const result = await ipc('plugin:fs|read_file', { path });
    if (tagOf(result) === '[object ArrayBuffer]') return new Uint8Array(result);
    if (ArrayBuffer.isView(result)) return new Uint8Array(result.buffer, result.byteOffset, result.byteLength);
    return new Uint8Array(result);
  }

  function pickerFilters(types) {
    if (!Array.isArray(types)) return [];
    return types.map((entry) => {
      const extensions = [];
      const accept = entry && entry.accept;
      if (accept) {
        for (const mime of Object.keys(accept)) {
          const value = accept[mime];
          for (const ext of Array.isArray(value) ? value : [value]) {
            if (ext) extensions.push(String(ext).replace(/^\./, ''));
          }
        }
      }
      return { name: (entry && entry.description) || 'File', extensions };
    });
  }

  function describeUnwritable(value) {
    if (value === null || value === undefined) return String(value);
    if (typeof value === 'object' && typeof value.type === 'string') return `a "${value.type}" request`;
    return `a value of type ${typeof value}`;
  }

  // What one written value puts in the file: { text }, { blob } or { bytes }. Values that have
  // no byte or text form here (null, undefined, seek and truncate requests) are refused rather
  // than written over the user's file as "null" or "[object Object]".
  async function contentOf(value) {
    let data = value;
    if (data !== null && typeof data === 'object' && 'data' in data) data = data.data;
    if (typeof data === 'string') return { text: data };
    if (typeof data === 'number' || typeof data === 'boolean') return { text: String(data) };
    if (data instanceof Blob) return { blob: data };
    if (tagOf(data) === '[object ArrayBuffer]') return { bytes: new Uint8Array(data) };
    if (ArrayBuffer.isView(data)) {
      return { bytes: data instanceof Uint8Array ? data
        : new Uint8Array(data.buffer, data.byteOffset, data.byteLength) };
    }
    throw new TypeError(`Cannot write ${describeUnwritable(data)}: this file handle takes text, ` +
      'a Blob or bytes and always replaces the whole file');
  }

  // The writable's own write replaces the whole file at once: the host truncates before it
  // writes. A Blob goes to the host as it is, which reads it in slices as it sends them.
  async function writeTo(path, value) {
    const content = await contentOf(value);
    if ('text' in content) return corlithWriteText(path, content.text);
    return corlithWriteBinary(path, 'blob' in content ? content.blob : content.bytes);
  }

  function joined(chunks) {
    if (chunks.length === 1) return chunks[0];
    let size = 0;
    for (const chunk of chunks) size += chunk.byteLength;
    const all = new Uint8Array(size);
    let at = 0;
    for (const chunk of chunks) {
      all.set(chunk, at);
      at += chunk.byteLength;
    }
    return all;
  }

  // Taken now, before any script of the page can replace them.
  const NativeWritableStream = window.WritableStream;
  const closeStream = NativeWritableStream.prototype.close;
  const abortStream = NativeWritableStream.prototype.abort;
  const streamLocked = Object.getOwnPropertyDescriptor(NativeWritableStream.prototype, 'locked').get;

  // A WritableStream, so page libraries can pipe into it or take its writer. Chunks that come
  // through the stream are kept and replace the file in one write when the stream closes; an
  // aborted or failed stream leaves the file as it was. The writable's own write, close and
  // abort work as before: each write replaces the file at once, and closing or aborting a
  // stream that carried nothing leaves the file alone.
  function makeWritable(path) {
    let chunks = [];
    let binary = false;
    let closedByOwnClose = false;
    let ownClosing = null;
    let ended = false;
    const stream = new NativeWritableStream({
      async write(chunk) {
        const content = await contentOf(chunk);
        // A copy: the page may reuse its buffer once this write has settled.
        if ('text' in content) chunks.push(encoder.encode(content.text));
        else if ('blob' in content) chunks.push(new Uint8Array(await content.blob.arrayBuffer()));
        else chunks.push(content.bytes.slice());
        binary = binary || !('text' in content);
      },
      async close() {
        ended = true;
        const carried = chunks;
        chunks = [];
        if (closedByOwnClose && carried.length === 0) return;
        await ipc(binary ? WRITE_BYTES : WRITE_TEXT, joined(carried), writeHeaders(path));
      },
      abort() {
        ended = true;
        chunks = [];
      },
    });
    const locked = () => Reflect.apply(streamLocked, stream, []);
    Object.defineProperties(stream, {
      write: { value: (data) => writeTo(path, data) },
      close: {
        value: () => {
          if (ownClosing) return ownClosing;
          if (ended) return Promise.resolve();
          // A locked stream belongs to its writer or pipe, and refuses.
          if (locked()) return Reflect.apply(closeStream, stream, []);
          closedByOwnClose = true;
          ownClosing = Reflect.apply(closeStream, stream, []);
          return ownClosing;
        },
      },
      abort: { value: (reason) => (ended ? Promise.resolve() : Reflect.apply(abortStream, stream, [reason])) },
    });
    return stream;
  }

  // The last component of a path, after either separator.
  function bareName(path) {
    const text = String(path);
    return text.slice(Math.max(text.lastIndexOf('/'), text.lastIndexOf('\\')) + 1);
  }

  function makeFsaHandle(path) {
    const name = bareName(path);
    return {
      kind: 'file',
      name,
      __path: path,
      createWritable: async () => makeWritable(path),
      getFile: async () => {
        const lastModified = Date.now();
        const bytes = await corlithReadBinary(path);
        return new File([bytes], name, { type: '', lastModified });
      },
    };
  }

  async function showSaveFilePicker(options) {
    const opts = options || {};
    const dialog = {};
    // The page names the file, never the folder: the panel opens where it would by itself.
    const suggested = opts.suggestedName;
    if (suggested !== undefined) dialog.defaultPath = typeof suggested === 'string' ? bareName(suggested) : suggested;
    dialog.filters = pickerFilters(opts.types);
    const path = await ipc('plugin:dialog|save', { options: dialog });
    if (path === null || path === undefined || path === '') {
      throw new DOMException('User cancelled the save dialog', 'AbortError');
    }
    noteSaved(path);
    return makeFsaHandle(path);
  }

  async function showOpenFilePicker(options) {
    const opts = options || {};
    const result = await ipc('plugin:dialog|open', {
      options: { multiple: !!opts.multiple, filters: pickerFilters(opts.types), directory: false },
    });
    if (result === null || result === undefined || result === '') {
      throw new DOMException('User cancelled the open dialog', 'AbortError');
    }
    return Array.isArray(result) ? result.map(makeFsaHandle) : [makeFsaHandle(result)];
  }

  function definePicker(name, fn) {
    try {
      Object.defineProperty(window, name, { value: fn, writable: true, enumerable: false, configurable: true });
    } catch (_) {
      window[name] = fn;
    }
  }

  definePicker('showSaveFilePicker', showSaveFilePicker);
  definePicker('showOpenFilePicker', showOpenFilePicker);

  // ---- Download routing -------------------------------------------------------------------

  // The web view will not fetch in-document blob URLs, so remember which Blob each one names.
  const blobMap = new Map();
  const previousCreateObjectURL = URL.createObjectURL;
  const previousRevokeObjectURL = URL.revokeObjectURL;

  URL.createObjectURL = function createObjectURL(object) {
    const url = previousCreateObjectURL.call(URL, object);
    if (object instanceof Blob) blobMap.set(url, object);
    return url;
  };

  URL.revokeObjectURL = function revokeObjectURL(url) {
    blobMap.delete(url);
    return previousRevokeObjectURL.call(URL, url);
  };

  const TEXT_TYPES = ['image/svg+xml', 'application/json', 'application/x-yaml', 'application/yaml'];
  const isTextType = (type) => type.includes('text') || TEXT_TYPES.includes(type);

  function extensionOf(name) {
    const dot = name.lastIndexOf('.');
    return dot >= 0 && dot < name.length - 1 ? name.slice(dot + 1) : '';
  }

  async function routeDownload(href, name, recorded) {
    const blob = recorded || await (await fetch(href)).blob();
    const ext = extensionOf(name);
    const filters = ext ? [{ name: ext.toUpperCase(), extensions: [ext] }] : [];
    const path = await ipc('plugin:dialog|save', { options: { defaultPath: name, filters } });
    if (!path) return;
    if (isTextType(blob.type)) await corlithWriteText(path, await blob.text());
    else await corlithWriteBinary(path, blob);
    noteSaved(path);
  }

  const previousClick = HTMLAnchorElement.prototype.click;

  HTMLAnchorElement.prototype.click = function click(...args) {
    const name = this.download;
    const href = this.href;
    if (!name || !href) return previousClick.apply(this, args);
    // Looked up now: the page may revoke the URL as soon as click returns. Only the file
    // name counts, as in a browser's download.
    routeDownload(href, bareName(name), blobMap.get(href)).catch(ignore);
    return undefined;
  };

  // ---- Account chip and document identity -------------------------------------------------

  async function fetchMe() {
    try {
      const response = await fetch(APEX_ORIGIN + '/api/me', { method: 'GET', credentials: 'include' });
      if (!response.ok) return null;
      const body = await response.json();
      return body && body.user && body.user.id ? body.user : null;
    } catch (_) {
      return null;
    }
  }

  function makeInitial(user) {
    const span = document.createElement('span');
    span.className = 'initial';
    const source = String(user.displayName || user.name || user.username || '?').trim();
    span.textContent = source ? Array.from(source)[0].toUpperCase() : '?';
    return span;
  }

  function renderAnon(button) {
    button.classList.remove('is-signed-in');
    button.classList.add('is-anon', 'is-resolved');
    button.textContent = 'Login';
    button.title = 'Log in via your default browser';
    button.onclick = (event) => {
      event.preventDefault();
      event.stopPropagation();
      triggerSignin();
    };
  }

  function renderSignedIn(button, user) {
    button.classList.remove('is-anon');
    button.classList.add('is-signed-in', 'is-resolved');
    button.textContent = '';
    let avatar;
    if (user.avatarUrl) {
      const img = document.createElement('img');
      img.alt = '';
      img.referrerPolicy = 'no-referrer';
      img.onerror = () => img.replaceWith(makeInitial(user));
      img.src = user.avatarUrl;
      avatar = img;
    } else {
      avatar = makeInitial(user);
    }
    const label = user.username ? '@' + user.username : user.displayName || user.name || 'You';
    button.append(avatar, document.createTextNode(String(label)));
    button.title = 'Open Dashboard in your browser';
    button.onclick = (event) => {
      event.preventDefault();
      event.stopPropagation();
      openExternal(APEX_ORIGIN + '/dashboard');
    };
  }

  // A browser sign-in finishes outside the window, so ask again whenever it regains focus.
  function bindAuthChip(button) {
    const refresh = async () => {
      const user = await fetchMe();
      if (user) renderSignedIn(button, user);
      else renderAnon(button);
    };
    refresh().catch(ignore);
    window.addEventListener('focus', refresh);
    return refresh;
  }

  const ACTIVE_TAB = '[data-tracel-tabs-bar] [class*="max-w-[220px]"][class*="bg-bg-emphasis"]';

  function readCloudTitle() {
    try {
      const raw = localStorage.getItem('tracel.cloud-saves.current');
      if (raw === null) return null;
      const value = JSON.parse(raw);
      return value && typeof value.title === 'string' && value.title !== '' ? value.title : null;
    } catch (_) {
      return null;
    }
  }

  function readIdentity() {
    const tab = document.querySelector(ACTIVE_TAB);
    return {
      name: (tab && tab.getAttribute('title')) || '',
      dirty: !!(tab && tab.querySelector('span[title="Unsaved"]')),
      cloudTitle: readCloudTitle(),
    };
  }

  ot.fetchMe = fetchMe;
  ot.bindAuthChip = bindAuthChip;
  ot.readIdentity = readIdentity;
})();
