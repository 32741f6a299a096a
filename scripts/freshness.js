// Editor freshness check: the window can run one editor build for days while the service
// deploys newer ones. Now and then fetch the site's root page, compare the hash in the name
// of its main script asset with the running build's, and offer a reload when they differ.
(() => {
  'use strict';

  if (window.__ot_freshness__) return;
  // Set before the host test, so other hosts carry the flag too.
  window.__ot_freshness__ = true;

  const APEX_HOST = 'orrendal.com';
  const host = location.hostname;
  if (host !== APEX_HOST && !host.endsWith('.' + APEX_HOST)) return;

  const ASSET_RE = /\/assets\/index-([A-Za-z0-9_-]+)\.js/;
  const CHECK_INTERVAL_MS = 10 * 60 * 1000;
  const FIRST_CHECK_DELAY_MS = 60 * 1000;
  const MIN_SPACING_MS = 5 * 60 * 1000;
  const REARM_AFTER_MS = 6 * 60 * 60 * 1000;
  const TOAST_ID = '__ot_update_toast__';

  const FONT = ' -apple-system,system-ui,sans-serif;';
  const TOAST_STYLE = 'position:fixed;bottom:24px;left:50%;transform:translateX(-50%);'
    + 'z-index:2147483647;display:flex;align-items:center;gap:12px;'
    + 'background:rgba(15,28,48,0.97);color:#fff;'
    + 'font:500 12px/1.4' + FONT
    + 'padding:10px 14px;border-radius:8px;'
    + 'border:1px solid rgba(56,139,251,0.4);'
    + 'box-shadow:0 8px 24px rgba(0,0,0,0.4);'
    + 'opacity:0;transition:opacity 200ms;';
  const RELOAD_STYLE = 'background:#388bfb;color:#fff;border:none;border-radius:6px;'
    + 'padding:5px 12px;font:600 12px/1' + FONT
    + 'cursor:pointer;';
  const LATER_STYLE = 'background:transparent;color:rgba(255,255,255,0.7);border:none;'
    + 'padding:5px 4px;font:500 12px/1' + FONT
    + 'cursor:pointer;';

  let baseline = null; // hash of the build running in this page
  let lastCheck = 0;
  let prompted = false;

  function domHash() {
    for (const script of document.querySelectorAll('script[src]')) {
      const match = ASSET_RE.exec(script.getAttribute('src'));
      if (match) return match[1];
    }
    return null;
  }

  function button(text, style) {
    const node = document.createElement('button');
    node.type = 'button';
    node.textContent = text;
    node.style.cssText = style;
    return node;
  }

  function showToast() {
    if (document.getElementById(TOAST_ID)) return;
    const toast = document.createElement('div');
    toast.id = TOAST_ID;
    toast.style.cssText = TOAST_STYLE;
    const message = document.createElement('span');
    message.textContent = 'Tracel has been updated.';
    const reload = button('Reload', RELOAD_STYLE);
    reload.addEventListener('click', () => location.reload());
    const later = button('Later', LATER_STYLE);
    later.addEventListener('click', () => toast.remove());
    toast.append(message, reload, later);
    (document.body || document.documentElement).appendChild(toast);
    requestAnimationFrame(() => { toast.style.opacity = '1'; });
  }

  async function fetchedHash() {
    try {
      const response = await fetch(location.origin + '/', { cache: 'no-store', credentials: 'omit' });
      if (!response.ok) return null;
      const match = ASSET_RE.exec(await response.text());
      return match ? match[1] : null;
    } catch (_) {
      return null;
    }
  }

  async function check() {
    if (prompted) return;
    const now = Date.now();
    if (now - lastCheck < MIN_SPACING_MS) return;
    // Taken before the request, so a failed one counts as well.
    lastCheck = now;

    const latest = await fetchedHash();
    if (latest === null) return;
    if (baseline === null) baseline = domHash() || latest;
    if (latest !== baseline) {
      prompted = true;
      showToast();
      setTimeout(() => { prompted = false; }, REARM_AFTER_MS);
    }
  }

  function trigger() {
    check().catch(() => {});
  }

  setInterval(trigger, CHECK_INTERVAL_MS);
  window.addEventListener('focus', trigger);
  setTimeout(trigger, FIRST_CHECK_DELAY_MS);
})();
