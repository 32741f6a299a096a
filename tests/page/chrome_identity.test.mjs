// The brand widget's name and unsaved dot: tab strip, cloud-save title, saved names.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, REMOTE_URL } from './harness.mjs';
import { navigate } from './navigate.mjs';
import { fakeBridge } from './fake_bridge.mjs';
import { editorPage, brandState, saved } from './chrome_fixture.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

const CLOUD_KEY = 'tracel.cloud-saves.current';

async function open(html, { storage } = {}) {
  const scripts = [fakeBridge, 'chrome.js'];
  if (storage !== undefined) {
    scripts.unshift({ content: `localStorage.setItem(${JSON.stringify(CLOUD_KEY)}, ${JSON.stringify(storage)});` });
  }
  return openPage(browser, { html, scripts, clock: 'paused' });
}

test('what the widget shows on load', async (t) => {
  const cases = [
    { label: 'page without tab strip', html: '<!doctype html><body><p>Welcome</p></body>',
      want: { name: 'untitled', dirty: false } },
    { label: 'active tab title', html: editorPage({ tabs: [['Other'], ['Flow', { active: true }]] }),
      want: { name: 'Flow', dirty: false } },
    { label: 'unsaved marker on the active tab', html: editorPage({ tabs: [['Flow', { active: true, unsaved: true }]] }),
      want: { name: 'Flow', dirty: true } },
    { label: 'unsaved marker only on another tab', html: editorPage({ tabs: [['Other', { unsaved: true }], ['Flow', { active: true }]] }),
      want: { name: 'Flow', dirty: false } },
    { label: 'first of two active tabs', html: editorPage({ tabs: [['One', { active: true }], ['Two', { active: true, unsaved: true }]] }),
      want: { name: 'One', dirty: false } },
    { label: 'active tab without title', html: editorPage({ tabs: [[null, { active: true }]] }),
      want: { name: 'untitled', dirty: false } },
    { label: 'cloud-save title wins', html: editorPage({ tabs: [['Flow', { active: true }]] }),
      storage: JSON.stringify({ title: 'Quarterly plan' }), want: { name: 'Quarterly plan', dirty: false } },
    { label: 'empty cloud-save title', html: editorPage({ tabs: [['Flow', { active: true }]] }),
      storage: JSON.stringify({ title: '' }), want: { name: 'Flow', dirty: false } },
    { label: 'cloud-save title not a text', html: editorPage({ tabs: [['Flow', { active: true }]] }),
      storage: JSON.stringify({ title: 5 }), want: { name: 'Flow', dirty: false } },
    { label: 'cloud-save value not JSON', html: editorPage({ tabs: [['Flow', { active: true }]] }),
      storage: '{oops', want: { name: 'Flow', dirty: false } },
  ];
  const { context, page } = await open(editorPage());
  for (const c of cases) {
    await t.test(c.label, async () => {
      await page.evaluate(([key, value]) => {
        localStorage.clear();
        if (value !== null) localStorage.setItem(key, value);
      }, [CLOUD_KEY, c.storage ?? null]);
      await navigate(page, REMOTE_URL, c.html);
      const state = await brandState(page);
      assert.deepEqual(state, { ...c.want, dotShown: c.want.dirty });
      assert.equal(await page.locator('#__ot_brand__ .ext').textContent(), '.tracel');
    });
  }
  await context.close();
});

test('the widget follows the tab strip as the page changes, without waiting for the timer', async () => {
  const { context, page } = await open(editorPage({ tabs: [['Flow', { active: true }], ['Other']] }));
  const steps = [
    ['rename the active tab', () => document.querySelector('.bg-bg-emphasis').setAttribute('title', 'Renamed'),
      { name: 'Renamed', dirty: false }],
    ['unsaved marker appears', () => {
      const s = document.createElement('span'); s.title = 'Unsaved';
      document.querySelector('.bg-bg-emphasis').appendChild(s);
    }, { name: 'Renamed', dirty: true }],
    ['switch to the other tab', () => {
      const [a, b] = document.querySelectorAll('.tab');
      a.classList.remove('bg-bg-emphasis'); b.classList.add('bg-bg-emphasis');
    }, { name: 'Other', dirty: false }],
    ['switch back', () => {
      const [a, b] = document.querySelectorAll('.tab');
      b.classList.remove('bg-bg-emphasis'); a.classList.add('bg-bg-emphasis');
    }, { name: 'Renamed', dirty: true }],
    ['marker goes away', () => document.querySelector('.bg-bg-emphasis span[title="Unsaved"]').remove(),
      { name: 'Renamed', dirty: false }],
    ['tab strip removed', () => document.querySelector('[data-tracel-tabs-bar]').remove(),
      { name: 'untitled', dirty: false }],
  ];
  for (const [label, change, want] of steps) {
    await page.evaluate(change);
    assert.deepEqual(await brandState(page), { ...want, dotShown: want.dirty }, label);
  }
  await context.close();
});

test('a cloud-save title stored without a page change shows within two seconds', async () => {
  const { context, page } = await open(editorPage({ tabs: [['Flow', { active: true }]] }));
  await saved(page, '/home/ada/report.tracel');
  assert.equal((await brandState(page)).name, 'report');
  await page.evaluate((key) => localStorage.setItem(key, JSON.stringify({ title: 'Cloud copy' })), CLOUD_KEY);
  assert.equal((await brandState(page)).name, 'report', 'nothing in the page changed yet');
  await page.clock.runFor(2000);
  assert.equal((await brandState(page)).name, 'Cloud copy', 'over the saved name');
  await page.evaluate((key) => localStorage.removeItem(key), CLOUD_KEY);
  await page.clock.runFor(2000);
  assert.equal((await brandState(page)).name, 'report', 'saved name again once unbound');
  await context.close();
});

test('saved names from paths', async (t) => {
  const cases = [
    ['/home/ada/Documents/report.tracel', 'report'],
    ['C:\\Users\\ada\\report.tracel', 'report'],
    ['C:/Users\\ada/mixed\\plan.tracel', 'plan'],
    ['/home/ada/v1.2/notes', 'notes'],
    ['/tmp/archive.tar.gz', 'archive.tar'],
    ['/tmp/trailing.', 'trailing.'],
    ['report', 'report'],
    ['/tmp/.tracel', null],
    ['C:\\tmp\\.tracel', null],
    ['.tracel', null],
    ['/tmp/folder/', null],
    ['', null],
    [undefined, null],
  ];
  const { context, page } = await open(editorPage({ tabs: [['Flow', { active: true }]] }));
  for (const [path, want] of cases) {
    await t.test(String(JSON.stringify(path)), async () => {
      await saved(page, '/reset/base.tracel');
      await saved(page, path);
      assert.equal((await brandState(page)).name, want ?? 'base');
    });
  }
  await context.close();
});

test('a saved name lasts until the tab title changes', async () => {
  const { context, page } = await open(editorPage({ tabs: [['Flow', { active: true }], ['Other']] }));
  await page.evaluate(() => window.__ot__.noteSaved('/home/ada/report.tracel'));
  assert.equal((await brandState(page)).name, 'report');
  await page.evaluate(() => document.querySelector('.bg-bg-emphasis').setAttribute('title', 'Flow'));
  await page.clock.runFor(4000);
  assert.equal((await brandState(page)).name, 'report', 'same title written again, timer runs');
  await page.evaluate(() => {
    const [a, b] = document.querySelectorAll('.tab');
    a.classList.remove('bg-bg-emphasis'); b.classList.add('bg-bg-emphasis');
  });
  assert.equal((await brandState(page)).name, 'Other', 'switching tabs drops it');
  await page.evaluate(() => {
    const [a, b] = document.querySelectorAll('.tab');
    b.classList.remove('bg-bg-emphasis'); a.classList.add('bg-bg-emphasis');
  });
  assert.equal((await brandState(page)).name, 'Flow', 'and it does not come back');

  await saved(page, '/home/ada/second.tracel');
  await page.evaluate(() => document.querySelector('.bg-bg-emphasis').setAttribute('title', 'Renamed'));
  assert.equal((await brandState(page)).name, 'Renamed', 'renaming drops it');
  await context.close();
});

test('an ot:saved event without detail is ignored', async () => {
  const { context, page } = await open(editorPage({ tabs: [['Flow', { active: true }]] }));
  await page.evaluate(() => {
    document.dispatchEvent(new Event('ot:saved'));
    document.dispatchEvent(new CustomEvent('ot:saved', { detail: null }));
  });
  assert.equal((await brandState(page)).name, 'Flow');
  await context.close();
});

test('an idle page gets no writes from the sync', async () => {
  const { context, page } = await open(editorPage({ tabs: [['Flow', { active: true, unsaved: true }]] }));
  await page.evaluate(() => {
    window.__brandMutations = 0;
    new MutationObserver((list) => { window.__brandMutations += list.length; })
      .observe(document.getElementById('__ot_brand__'), { subtree: true, childList: true, attributes: true, characterData: true });
  });
  await page.clock.runFor(10000);
  // An unrelated page change runs the observer's sync too.
  await page.evaluate(() => document.body.appendChild(document.createElement('div')));
  await page.clock.runFor(10);
  assert.equal(await page.evaluate(() => window.__brandMutations), 0);

  // A real change writes once, and the widget's own write does not start a loop.
  await page.evaluate(() => document.querySelector('.bg-bg-emphasis').setAttribute('title', 'Renamed'));
  await page.clock.runFor(10);
  assert.equal(await page.evaluate(() => window.__brandMutations), 1);
  await context.close();
});
