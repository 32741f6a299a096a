// Headless Chromium through playwright-core. One context for the whole run; pages are kept
// and handed out again once closed, since a fresh context costs a renderer process each time.
import { chromium } from 'playwright-core';
import { clockControl } from './page_clock.mjs';
import { routeTable, dispatch } from './routes.mjs';

export async function launch() {
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: [
      '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      // One process for browser, renderers and GPU: the pages here are trusted test pages,
      // and every extra process costs its start-up on each run.
      '--single-process',
    ],
  });
  const shared = await browser.newContext();
  const free = [];

  const pooled = async () => {
    const page = await shared.newPage();
    const slot = { page, tables: [] };
    await page.route('**/*', (route, request) => dispatch(slot.tables, route, request));
    return slot;
  };

  return {
    engine: 'chromium',
    async open({ initScripts }) {
      const slot = free.pop() || await pooled();
      const { page } = slot;
      const pageRoutes = routeTable();
      const contextRoutes = routeTable();
      slot.tables = [pageRoutes, contextRoutes];
      const disposables = [];
      for (const content of initScripts) disposables.push(await page.addInitScript({ content }));
      const listeners = [];
      const listen = (target, event, fn) => { listeners.push([target, event, fn]); target.on(event, fn); };
      let closed = false;
      const context = {
        route: async (pattern, handler) => contextRoutes.add(pattern, handler),
        unroute: async (pattern) => contextRoutes.remove(pattern),
        addCookies: (cookies) => shared.addCookies(cookies),
        pages: () => shared.pages(),
        on: (event, fn) => listen(shared, event, fn),
        async close() {
          if (closed) return;
          closed = true;
          for (const [target, event, fn] of listeners) target.off(event, fn);
          await page.evaluate(() => { try { localStorage.clear(); sessionStorage.clear(); } catch (_) { /* none */ } })
            .catch(() => {});
          for (const d of disposables) await d.dispose();
          slot.tables = [];
          await page.goto('about:blank');
          free.push(slot);
        },
      };
      const overrides = {
        clock: null,
        context: () => context,
        route: async (pattern, handler) => pageRoutes.add(pattern, handler),
        unroute: async (pattern) => pageRoutes.remove(pattern),
        unrouteAll: async () => pageRoutes.clear(),
        on: (event, fn) => { listen(page, event, fn); return facade; },
        off: (event, fn) => { page.off(event, fn); return facade; },
      };
      const facade = new Proxy(page, {
        get(target, name) {
          if (Object.hasOwn(overrides, name)) return overrides[name];
          const value = Reflect.get(target, name);
          return typeof value === 'function' ? value.bind(target) : value;
        },
      });
      overrides.clock = clockControl(facade);
      return { page: facade, context };
    },
    close: () => browser.close(),
  };
}
