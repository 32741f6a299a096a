// The transient message script in a real engine: plain text, click-through, its schedule.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, scriptText } from './harness.mjs';

// The native side puts the message's JSON string literal where "{}" stands.
const TEMPLATE = scriptText('toast.js');
const toast = (message) => TEMPLATE.replace('{}', () => JSON.stringify(message));

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

const boxes = (page) => page.evaluate(() => [...document.querySelectorAll('div')].map((d) => ({
  text: d.textContent, children: d.children.length, opacity: d.style.opacity,
  parent: d.parentNode.nodeName, pointer: getComputedStyle(d).pointerEvents,
  z: getComputedStyle(d).zIndex, position: getComputedStyle(d).position,
})));

test('messages are shown as plain text, whatever they hold', async () => {
  const { context, page } = await openPage(browser, { stub: false });
  const messages = ['say "hi" \\ back', 'line one\nline two\tafter a tab', '</script><b>bold</b>',
    'Update 0.1.24 found — downloading…', "it's <img src=x onerror=alert(1)>"];
  for (const m of messages) await page.evaluate(toast(m));
  const shown = await boxes(page);
  assert.deepEqual(shown.map((b) => b.text), messages);
  for (const b of shown) {
    assert.equal(b.children, 0);
    assert.equal(b.parent, 'BODY');
    assert.equal(b.pointer, 'none');
    assert.equal(b.position, 'fixed');
    assert.equal(b.z, '2147483647');
  }
  assert.equal(await page.evaluate(() => document.querySelectorAll('b, img').length), 0);
  await context.close();
});

test('clicks pass through the message to the page beneath', async () => {
  const html = `<!doctype html><body style="margin:0">
    <button style="position:fixed;left:0;right:0;bottom:0;height:80px">under</button></body>`;
  const { context, page } = await openPage(browser, { stub: false, html });
  await page.evaluate(() => { window.clicks = 0; document.querySelector('button').onclick = () => { window.clicks++; }; });
  await page.evaluate(toast('Checking for updates…'));
  const box = await page.evaluate(() => {
    const r = document.querySelector('div').getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  });
  await page.mouse.click(box.x, box.y);
  assert.equal(await page.evaluate(() => window.clicks), 1);
  await context.close();
});

test('fades in, fades out after 5000 ms and is gone 250 ms later; messages overlap', async () => {
  const { context, page } = await openPage(browser, { stub: false, clock: true });
  // Only runFor moves the page's time from here on, however busy the machine is.
  await page.clock.pauseAt(new Date('2026-01-01T01:00:00Z'));
  await page.evaluate(toast('first'));
  await page.clock.runFor(1000);
  await page.evaluate(toast('second'));
  await page.clock.runFor(100);
  assert.deepEqual((await boxes(page)).map((b) => [b.text, b.opacity]), [['first', '1'], ['second', '1']]);
  await page.clock.runFor(3950);  // 5050 ms after the first
  assert.deepEqual((await boxes(page)).map((b) => [b.text, b.opacity]), [['first', '0'], ['second', '1']]);
  await page.clock.runFor(250);  // 5300 ms after the first
  assert.deepEqual((await boxes(page)).map((b) => b.text), ['second']);
  await page.clock.runFor(1000);
  assert.deepEqual(await boxes(page), []);
  await context.close();
});

test('a page without a body gets the message on its root element', async () => {
  const { context, page } = await openPage(browser, { stub: false });
  await page.evaluate(() => document.body.remove());
  await page.evaluate(toast('no body'));
  assert.deepEqual((await boxes(page)).map((b) => [b.text, b.parent]), [['no body', 'HTML']]);
  await context.close();
});
