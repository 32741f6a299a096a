// A small W3C WebDriver client for WebKitGTK: WebKitWebDriver drives MiniBrowser under a
// private Xvfb, with a home and XDG folders of its own. Everything started here is stopped
// by its process id, also when the run fails.
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const DRIVER = process.env.WEBKIT_WEBDRIVER || '/usr/bin/WebKitWebDriver';
const MINIBROWSER = process.env.WEBKIT_MINIBROWSER || '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';

// Presses closer together than this, at one place, make a double click.
export const DOUBLE_CLICK_MS = 300;

const started = new Set();
const stopAll = () => {
  for (const pid of started) {
    try { process.kill(-pid, 'SIGKILL'); } catch (_) { /* already gone */ }
  }
  started.clear();
};
process.on('exit', stopAll);
for (const signal of ['SIGINT', 'SIGTERM']) {
  process.on(signal, () => { stopAll(); process.exit(128 + (signal === 'SIGINT' ? 2 : 15)); });
}

// Each child leads its own process group, so MiniBrowser and the web processes go with it.
function spawnGroup(command, args, options) {
  const child = spawn(command, args, { detached: true, ...options });
  started.add(child.pid);
  return child;
}

async function stop(child) {
  if (!started.has(child.pid)) return;
  started.delete(child.pid);
  const gone = new Promise((resolve) => { if (child.exitCode !== null) resolve(); else child.once('exit', resolve); });
  try { process.kill(-child.pid, 'SIGTERM'); } catch (_) { return; }
  const timer = setTimeout(() => { try { process.kill(-child.pid, 'SIGKILL'); } catch (_) { /* gone */ } }, 3000);
  await gone;
  clearTimeout(timer);
}

// Xvfb picks a free display itself and names it on the given descriptor.
async function startXvfb() {
  const child = spawnGroup('Xvfb', ['-displayfd', '3', '-noreset', '-nolisten', 'tcp', '-screen', '0', '1600x1200x24'],
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  const display = await new Promise((resolve, reject) => {
    let text = '';
    child.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) resolve(`:${text.trim()}`);
    });
    child.once('exit', (code) => reject(new Error(`Xvfb exited with ${code}`)));
  });
  return { child, display };
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => { const { port } = server.address(); server.close(() => resolve(port)); });
  });
}

export class WebDriverError extends Error {
  constructor(value) {
    super(`${value.error}: ${value.message}`);
    this.code = value.error;
  }
}

// Starts Xvfb, the driver and one MiniBrowser session whose traffic goes through `proxy`.
export async function startSession({ proxy }) {
  const home = mkdtempSync(join(tmpdir(), 'page-webkit-'));
  const xvfb = await startXvfb();
  const env = {
    ...process.env, DISPLAY: xvfb.display, HOME: home, GSETTINGS_BACKEND: 'memory',
    WEBKIT_DISABLE_DMABUF_RENDERER: '1', XDG_CONFIG_HOME: join(home, 'config'),
    XDG_DATA_HOME: join(home, 'data'), XDG_CACHE_HOME: join(home, 'cache'), XDG_RUNTIME_DIR: home,
    NO_AT_BRIDGE: '1',
  };
  // A short double-click time, so that tests wait less between presses that must stay apart.
  mkdirSync(join(env.XDG_CONFIG_HOME, 'gtk-3.0'), { recursive: true });
  writeFileSync(join(env.XDG_CONFIG_HOME, 'gtk-3.0', 'settings.ini'),
    `[Settings]\ngtk-double-click-time=${DOUBLE_CLICK_MS}\n`);
  const port = await freePort();
  const driver = spawnGroup(DRIVER, [`--port=${port}`], { env, stdio: 'ignore' });
  const base = `http://127.0.0.1:${port}`;
  const call = async (method, path, body) => {
    const response = await fetch(base + path, {
      method, headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const { value } = await response.json();
    if (!response.ok) throw new WebDriverError(value);
    return value;
  };
  const shutDown = async () => {
    await stop(driver);
    await stop(xvfb.child);
    rmSync(home, { recursive: true, force: true });
  };
  try {
    let session;
    for (let tries = 0; ; tries++) {
      try {
        session = await call('POST', '/session', { capabilities: { alwaysMatch: {
          acceptInsecureCerts: true,
          'webkitgtk:browserOptions': { binary: MINIBROWSER, args: ['--automation', `--proxy=http://${proxy}`] },
        } } });
        break;
      } catch (e) {
        // The driver takes a moment to listen.
        if (tries > 200 || e instanceof WebDriverError) throw e;
        await new Promise((r) => setTimeout(r, 50));
      }
    }
    const prefix = `/session/${session.sessionId}`;
    // No script timeout: the driver would time scripts with the page's own setTimeout, which
    // a stopped page clock fires when a test moves it forward. The tests have limits of their own.
    await call('POST', `${prefix}/timeouts`, { script: null });
    return {
      call: (method, path, body) => call(method, prefix + path, body),
      close: async () => {
        try { await call('DELETE', prefix); } catch (_) { /* the browser may be gone */ }
        await shutDown();
      },
    };
  } catch (e) {
    await shutDown();
    throw e;
  }
}
