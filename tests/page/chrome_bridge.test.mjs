// The chrome script beside the real bridge script, loaded in the window's order.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, REMOTE_URL, APEX_ORIGIN } from './harness.mjs';
import { editorPage, brandState } from './chrome_fixture.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

const CORS = { 'access-control-allow-origin': new URL(REMOTE_URL).origin, 'access-control-allow-credentials': 'true' };
const me = (body, status = 200) => ({
  [`${APEX_ORIGIN}/api/me`]: { status, contentType: 'application/json', headers: CORS, body: JSON.stringify(body) },
});

function open(html, routes = {}, scripts = ['bridge.js', 'chrome.js']) {
  return openPage(browser, { html, routes, scripts });
}

const commands = (page) => page.evaluate(() => window.__calls.map((c) => c.cmd));

test('a save through the picker names the document before anything is written', async () => {
  const { context, page } = await open(editorPage({ tabs: [['Flow', { active: true, unsaved: true }]] }));
  await page.evaluate(() => {
    window.__answer = (cmd) => (cmd === 'plugin:dialog|save' ? '/home/ada/Documents/report.tracel' : null);
  });
  const shownAfterPanel = await page.evaluate(async () => {
    await window.showSaveFilePicker({ suggestedName: 'Flow.tracel' });
    return document.querySelector('#__ot_brand__ .name').textContent;
  });
  assert.equal(shownAfterPanel, 'report');
  assert.ok(!(await commands(page)).some((c) => c.startsWith('plugin:fs|')), 'no write yet');
  assert.deepEqual(await brandState(page), { name: 'report', dirty: true, dotShown: true });

  await page.evaluate(() => localStorage.setItem('tracel.cloud-saves.current', JSON.stringify({ title: 'Cloud copy' })));
  await page.waitForFunction(() => document.querySelector('#__ot_brand__ .name').textContent === 'Cloud copy', null, { timeout: 5000 });
  await context.close();
});

test('a cancelled save panel leaves the name alone', async () => {
  const { context, page } = await open(editorPage({ tabs: [['Flow', { active: true }]] }));
  const outcome = await page.evaluate(() => window.showSaveFilePicker({ suggestedName: 'x.tracel' }).then(() => 'saved', (e) => e.name));
  assert.equal(outcome, 'AbortError');
  assert.equal((await brandState(page)).name, 'Flow');
  await context.close();
});

test('the account chip inside the widget: shown once answered, never a drag handle', async (t) => {
  const cases = [
    ['signed in', me({ user: { id: 7, username: 'ada' } }), 'A@ada', 'plugin:opener|open_url'],
    ['signed out', me({ user: null }), 'Login', 'plugin:event|emit'],
    ['endpoint refuses', me({ error: 'no' }, 401), 'Login', 'plugin:event|emit'],
  ];
  for (const [label, routes, text, clickCommand] of cases) {
    await t.test(label, async () => {
      const { context, page } = await open(editorPage(), routes);
      const chip = page.locator('#__ot_brand__ .auth');
      await page.waitForFunction(() => document.querySelector('#__ot_brand__ .auth').classList.contains('is-resolved'), null, { timeout: 5000 });
      assert.equal(await chip.textContent(), text);
      assert.notEqual(await chip.evaluate((b) => getComputedStyle(b).display), 'none');
      await page.evaluate(() => { window.__calls.length = 0; });
      await chip.click();
      assert.deepEqual(await commands(page), [clickCommand], 'one command, and no drag');
      await context.close();
    });
  }
});

test('a page that brings its own bridge object: the chrome script works with that one', async () => {
  const own = `window.__ot__ = {
    readIdentity: () => ({ name: 'From the page', dirty: true, cloudTitle: null }),
    bindAuthChip: (b) => { window.__ownChip = b.className; },
  };`;
  const { context, page } = await open(editorPage({ tabs: [['Flow', { active: true }]] }), {},
    [{ content: own }, 'bridge.js', 'chrome.js']);
  assert.deepEqual(await brandState(page), { name: 'From the page', dirty: true, dotShown: true });
  assert.equal(await page.evaluate(() => window.__ownChip), 'auth');
  assert.equal(await page.evaluate(() => 'noteSaved' in window.__ot__), false, 'the bridge stood aside');
  await context.close();
});
