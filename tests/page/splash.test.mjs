// The splash page in a real engine, under the policy the asset protocol sends with it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHash, randomBytes } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { launchBrowser, openPage, REMOTE_URL } from './harness.mjs';

const root = new URL('../../', import.meta.url);
const PAGE = readFileSync(new URL('dist/index.html', root), 'utf8');
const POLICY = readFileSync(new URL('tests/fixtures/app_policy.txt', root), 'utf8');
const LOCAL = 'https://corlith.localhost/';

const scriptText = (html) => html.slice(html.indexOf('<script>') + 8, html.indexOf('</script>'));
const sha256 = (text) => `'sha256-${createHash('sha256').update(text, 'utf8').digest('base64')}'`;

// What the asset protocol sends: the nonce in the page, nonce and digest added to the policy.
function served({ html = PAGE, headerNonce } = {}) {
  const nonce = randomBytes(16).toString('base64');
  const extend = (policy, name, source) => policy.split('; ')
    .map((d) => (d.split(' ')[0] === name ? `${d} ${source}` : d)).join('; ');
  let csp = extend(POLICY, 'style-src', `'nonce-${headerNonce ?? nonce}'`);
  csp = extend(csp, 'script-src', sha256(scriptText(PAGE)));
  return { html: html.replace('__CORLITH_STYLE_NONCE__', nonce), headers: { 'Content-Security-Policy': csp } };
}

const recordViolations = {
  content: `window.__violations = [];
    document.addEventListener('securitypolicyviolation', (e) => window.__violations.push(e.effectiveDirective));`,
};

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

async function openSplash(options) {
  return openPage(browser, {
    url: LOCAL, stub: false, clock: 'paused', scripts: [recordViolations],
    routes: { [REMOTE_URL]: { contentType: 'text/html', body: '<!doctype html><title>editor</title>' } },
    ...served(options),
  });
}

const styleOf = (page) => page.evaluate(() => {
  const s = getComputedStyle(document.body);
  return { background: s.backgroundColor, display: s.display };
});

test('the page names the product, offers the link and forwards once with no history entry', async () => {
  const { context, page } = await openSplash();
  try {
    assert.equal(await page.title(), 'Orrendal Tracel');
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'en');
    assert.deepEqual(await page.$$eval('.splash > div', (ds) => ds.map((d) => d.textContent.replace(/\s+/g, ' ').trim())),
      ['Orrendal Tracel', 'Connecting to the Tracel editor…', 'If you are offline, reconnect and try again.']);
    assert.equal(await page.$eval('a', (a) => a.href), REMOTE_URL);
    assert.deepEqual(await styleOf(page), { background: 'rgb(11, 13, 16)', display: 'grid' });

    // The tab's first entry (before the splash page) counts here too; replacing adds none.
    const entries = await page.evaluate(() => history.length);
    await page.clock.runFor(2499);
    assert.equal(await page.url(), LOCAL);
    await page.clock.runFor(1);
    await page.waitForURL(REMOTE_URL);
    assert.equal(await page.title(), 'editor');
    assert.equal(await page.evaluate(() => history.length), entries);
  } finally {
    await context.close();
  }
});

test('the style applies only through its nonce, never through unsafe-inline', async () => {
  const { context, page } = await openSplash({ headerNonce: randomBytes(16).toString('base64') });
  try {
    assert.deepEqual(await styleOf(page), { background: 'rgba(0, 0, 0, 0)', display: 'block' });
    assert.ok((await page.evaluate(() => window.__violations)).includes('style-src-elem'));
  } finally {
    await context.close();
  }
});

test('a script text that differs from the digest by one blank does not run', async () => {
  const changed = PAGE.replace('setTimeout(', 'setTimeout( ');
  assert.notEqual(changed, PAGE);
  const { context, page } = await openSplash({ html: changed });
  try {
    assert.ok((await page.evaluate(() => window.__violations)).includes('script-src-elem'));
    await page.clock.runFor(5000);
    assert.equal(await page.url(), LOCAL);
  } finally {
    await context.close();
  }
});
