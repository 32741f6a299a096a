// The pages' web for an engine without request interception: a loopback proxy that the
// browser sends every request through. HTTPS is answered under a throw-away certificate (the
// browser accepts it), so pages keep their real origins while nothing leaves the machine.
// Requests go to routes with the shape of playwright's: route.request(), fulfill(), abort().
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { TLSSocket } from 'node:tls';

function throwAwayCertificate() {
  const dir = mkdtempSync(join(tmpdir(), 'page-site-'));
  try {
    execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1',
      '-nodes', '-days', '1', '-subj', '/CN=page-tests', '-keyout', join(dir, 'key.pem'),
      '-out', join(dir, 'cert.pem')], { stdio: 'ignore' });
    return { key: readFileSync(join(dir, 'key.pem')), cert: readFileSync(join(dir, 'cert.pem')) };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// Playwright's URL globs: "**" spans slashes, "*" does not; any other text is literal.
export function globMatcher(pattern) {
  if (typeof pattern === 'function') return pattern;
  if (pattern instanceof RegExp) return (url) => pattern.test(url);
  if (!pattern.includes('*')) return (url) => url === pattern;
  const source = pattern.split(/(\*\*|\*)/).map((piece) => (piece === '**' ? '.*'
    : piece === '*' ? '[^/]*' : piece.replace(/[.+?^${}()|[\]\\]/g, '\\$&'))).join('');
  const re = new RegExp(`^${source}$`);
  return (url) => re.test(url);
}

function requestView(req, url, body) {
  const headers = Object.fromEntries(Object.entries(req.headers).filter(([k]) => k !== 'proxy-connection'));
  return {
    url: () => url,
    method: () => req.method,
    headers: () => headers,
    allHeaders: async () => headers,
    postData: () => (body.length ? body.toString('utf8') : null),
    postDataBuffer: () => (body.length ? body : null),
    // A navigation of a frame, not a fetch or a sub-resource.
    isNavigation: () => req.headers['sec-fetch-mode'] === 'navigate'
      || (req.headers['sec-fetch-mode'] === undefined && /text\/html/.test(req.headers.accept || '')),
  };
}

// `handle(request, route)` is called for every request; it ends the exchange with
// route.fulfill() or route.abort() (an unanswered request is aborted when it returns).
export async function startSite(handle) {
  const tls = throwAwayCertificate();
  const sockets = new Set();
  const serve = async (req, res, url) => {
    const chunks = [];
    for await (const chunk of req) chunks.push(chunk);
    const request = requestView(req, url, Buffer.concat(chunks));
    let done = false;
    const route = {
      request: () => request,
      fulfill: async ({ status = 200, headers = {}, contentType, body = '' } = {}) => {
        if (done) return;
        done = true;
        const bytes = Buffer.isBuffer(body) ? body : Buffer.from(String(body), 'utf8');
        const out = { ...headers };
        if (contentType) out['content-type'] = contentType;
        out['content-length'] = bytes.length;
        // A connection per request: the engine retries a request whose kept-alive connection
        // closes, which would turn one aborted request into two.
        out.connection = 'close';
        res.writeHead(status, out);
        res.end(bytes);
      },
      abort: async () => {
        if (done) return;
        done = true;
        req.socket.destroy();
      },
    };
    try {
      await handle(request, route);
    } finally {
      await route.abort();
    }
  };
  // HTTPS arrives as CONNECT tunnels, decrypted here; plain HTTP as absolute request URLs.
  const inner = createServer((req, res) => {
    const url = `https://${req.headers.host}${req.url}`.replace(/^https:\/\/([^/]+):443\//, 'https://$1/');
    serve(req, res, url).catch(() => req.socket.destroy());
  });
  const proxy = createServer((req, res) => {
    serve(req, res, req.url).catch(() => req.socket.destroy());
  });
  proxy.on('connect', (req, socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
    socket.on('error', () => socket.destroy());
    socket.write('HTTP/1.1 200 Connection Established\r\n\r\n', () => {
      const secure = new TLSSocket(socket, { isServer: true, key: tls.key, cert: tls.cert });
      secure.on('error', () => socket.destroy());
      inner.emit('connection', secure);
    });
  });
  proxy.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  await new Promise((resolve) => proxy.listen(0, '127.0.0.1', resolve));
  return {
    address: `127.0.0.1:${proxy.address().port}`,
    close: () => new Promise((resolve) => {
      for (const s of sockets) s.destroy();
      proxy.close(() => resolve());
    }),
  };
}
