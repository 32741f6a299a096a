// Window chrome for the main window: the page runs under a hidden title bar, so this script
// lays a transparent drag strip over the top 44 px (leaving the window buttons at the left
// free) and puts the brand widget beside them: document name, ".tracel", unsaved dot, the
// library toggle and the account chip. It also starts native drags for elements marked with
// data-corlith-drag-region.
//
// capabilities/default must grant "plugin:window|start_dragging" (sent from here) and
// "plugin:window|internal_toggle_maximize" (sent by the host's own drag-region handling on a
// double press) to the main window, or dragging and maximising stop working.
(() => {
  'use strict';

  const MARKER_ATTR = 'data-corlith-chrome';
  const DRAG_ATTR = 'data-corlith-drag-region';
  const STRIP_ID = '__corlith_drag_strip__';
  const BRAND_ID = '__ot_brand__';
  const SYNC_INTERVAL_MS = 2000;
  const SVG_NS = 'http://www.w3.org/2000/svg';

  const FG = 'color:var(--fg,#e6e6e6);';
  const FG_MUTED = 'color:var(--fg-muted,#9a9a9a);';

  // One entry per rule: selector, then its declaration texts.
  const RULES = [
    ['#__corlith_drag_strip__', [
      'position:fixed;top:0;left:84px;right:0;height:44px;',
      'z-index:5;pointer-events:auto;cursor:default;',
      'background:transparent;',
    ]],
    ['#__ot_brand__', [
      'position:fixed;top:11px;left:88px;z-index:25;',
      'display:flex;align-items:center;gap:6px;',
      'pointer-events:none;user-select:none;',
      'font:500 12px/1 -apple-system,system-ui,sans-serif;',
      FG,
    ]],
    ['#__ot_brand__ .ext', [
      'font:400 10px/1 ui-monospace,SFMono-Regular,Menlo,monospace;',
      FG_MUTED,
    ]],
    ['#__ot_brand__ .dot', [
      'width:5px;height:5px;border-radius:50%;',
      'background:var(--accent,#388bfb);display:none;',
    ]],
    ['#__ot_brand__.is-dirty .dot', [
      'display:block;',
    ]],
    ['#__ot_brand__ .lib', [
      'pointer-events:auto;cursor:pointer;',
      'width:22px;height:22px;border-radius:5px;',
      'display:inline-flex;align-items:center;justify-content:center;',
      'background:transparent;border:none;padding:0;margin-left:4px;',
      FG_MUTED,
      'transition:background-color 100ms,color 100ms;',
    ]],
    ['#__ot_brand__ .lib:hover', [
      'background:var(--bg-emphasis,rgba(255,255,255,0.08));',
      FG,
    ]],
    ['#__ot_brand__ .auth', [
      'pointer-events:auto;cursor:pointer;margin-left:8px;',
      'display:none;align-items:center;gap:6px;',
      'padding:3px 8px;border-radius:9999px;',
      'font:500 11px/1 -apple-system,system-ui,sans-serif;',
      'background:transparent;' + FG_MUTED,
      'border:1px solid var(--border,rgba(255,255,255,0.10));',
      'transition:background-color 100ms,color 100ms,border-color 100ms;',
    ]],
    ['#__ot_brand__ .auth.is-resolved', [
      'display:inline-flex;',
    ]],
    ['#__ot_brand__ .auth:hover', [
      FG,
      'background:var(--bg-emphasis,rgba(255,255,255,0.06));',
    ]],
    ['#__ot_brand__ .auth.is-anon', [
      'color:var(--accent,#388bfb);',
      'border-color:var(--accent,#388bfb);',
    ]],
    ['#__ot_brand__ .auth.is-anon:hover', [
      'background:var(--accent,#388bfb);color:#fff;',
    ]],
    ['#__ot_brand__ .auth img,#__ot_brand__ .auth .initial', [
      'width:16px;height:16px;border-radius:50%;',
      'object-fit:cover;flex-shrink:0;',
      'background:var(--bg-emphasis,rgba(255,255,255,0.08));',
      'display:inline-flex;align-items:center;justify-content:center;',
      'font:600 9px/1 ui-monospace,monospace;color:var(--accent,#388bfb);',
    ]],
  ];

  const STYLE_SHEET = RULES.map(([selector, decls]) => `${selector}{${decls.join('')}}`).join('\n');

  // Per page: the base name of the last file saved through the shell, the tab title seen by
  // the last sync, and what the widget shows now.
  let savedName = null;
  let lastObservedTitle = null;
  let lastBrandName = '';
  let lastBrandDirty = null;

  let bridge = null;
  let brand = null;
  let nameSpan = null;

  function container(preferred) {
    return preferred || document.documentElement;
  }

  function el(tag, props) {
    const node = document.createElement(tag);
    if (props) Object.assign(node, props);
    return node;
  }

  function svgEl(tag, attrs) {
    const node = document.createElementNS(SVG_NS, tag);
    for (const [name, value] of Object.entries(attrs)) node.setAttribute(name, value);
    return node;
  }

  function libraryIcon() {
    const svg = svgEl('svg', {
      width: '16', height: '16', viewBox: '0 0 16 16', fill: 'none',
      stroke: 'currentColor', 'stroke-width': '1.25',
    });
    for (const [x, y] of [['2.5', '2.5'], ['9', '2.5'], ['2.5', '9']]) {
      svg.appendChild(svgEl('rect', { x, y, width: '4.5', height: '4.5', rx: '1' }));
    }
    svg.appendChild(svgEl('circle', { cx: '11.25', cy: '11.25', r: '2' }));
    svg.appendChild(svgEl('path', { d: 'M11.25 10v2.5M10 11.25h2.5', 'stroke-linecap': 'round' }));
    return svg;
  }

  function toggleLibrary(event) {
    event.preventDefault();
    event.stopPropagation();
    // With no editor button this finds our own, and click() on a button already being
    // clicked does nothing.
    const editorButton = document.querySelector('button[title*="Shapes & icons"]');
    if (editorButton) editorButton.click();
  }

  function buildBrand() {
    const widget = el('div', { id: BRAND_ID });
    widget.appendChild(el('span', { className: 'name' }));
    widget.appendChild(el('span', { className: 'ext', textContent: '.tracel' }));
    widget.appendChild(el('span', { className: 'dot', title: 'Unsaved' }));
    const lib = el('button', {
      className: 'lib', type: 'button', title: 'Shapes & icons (toggle library panel)',
    });
    lib.appendChild(libraryIcon());
    lib.addEventListener('click', toggleLibrary);
    widget.appendChild(lib);
    widget.appendChild(el('button', { className: 'auth', type: 'button', textContent: '…' }));
    return widget;
  }

  function onStrip(target) {
    const root = document.documentElement;
    for (let node = target; node && node !== root; node = node.parentNode) {
      if (node.nodeType !== Node.ELEMENT_NODE) continue;
      if (node.id === STRIP_ID || node.hasAttribute(DRAG_ATTR)) return true;
    }
    return false;
  }

  function startDragging() {
    const internals = window.__CORLITH_INTERNALS__;
    if (!internals || typeof internals.invoke !== 'function') return;
    try {
      const pending = internals.invoke('plugin:window|start_dragging');
      if (pending && typeof pending.catch === 'function') pending.catch(() => {});
    } catch (_) {
      // No drag; nothing to show.
    }
  }

  // Capture phase, so it runs before the host's own bubbling drag-region listener; the press
  // is left alone so that listener and the page still see it.
  function onMouseDown(event) {
    if (event.button !== 0) return;
    if (onStrip(event.target)) startDragging();
  }

  function syncIdentity() {
    if (typeof bridge.readIdentity !== 'function') return;
    const { name, dirty, cloudTitle } = bridge.readIdentity();
    // A changed tab title means a rename or another tab: the saved name no longer applies.
    if (lastObservedTitle !== null && name !== lastObservedTitle) savedName = null;
    lastObservedTitle = name;

    const display = cloudTitle || savedName || name || 'untitled';
    if (display !== lastBrandName) {
      lastBrandName = display;
      if (nameSpan) nameSpan.textContent = display;
    }
    if (dirty !== lastBrandDirty) {
      lastBrandDirty = dirty;
      brand.classList.toggle('is-dirty', dirty === true);
    }
  }

  function applySavedName(path) {
    if (path === undefined || path === null || path === '') return;
    const text = String(path);
    const slash = Math.max(text.lastIndexOf('/'), text.lastIndexOf('\\'));
    const base = text.slice(slash + 1).replace(/\.[^.]+$/, '');
    if (!base) return; // only an extension, such as ".tracel"
    savedName = base;
    syncIdentity();
  }

  function install() {
    if (document.querySelector(`style[${MARKER_ATTR}]`)) return;
    bridge = window.__ot__;
    if (!bridge) return;

    const style = el('style', { textContent: STYLE_SHEET });
    style.setAttribute(MARKER_ATTR, '');
    container(document.head).appendChild(style);
    // A page whose policy refuses inline style elements (the splash page's has a nonce)
    // leaves it without a sheet; a constructed sheet is not subject to that policy.
    if (!style.sheet && typeof CSSStyleSheet === 'function' && document.adoptedStyleSheets) {
      try {
        const sheet = new CSSStyleSheet();
        sheet.replaceSync(STYLE_SHEET);
        document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
      } catch (_) {
        // No strip styles: the page keeps working without them.
      }
    }

    if (!document.getElementById(STRIP_ID)) {
      container(document.body).appendChild(el('div', { id: STRIP_ID }));
    }

    brand = document.getElementById(BRAND_ID);
    if (!brand) {
      brand = buildBrand();
      container(document.body).appendChild(brand);
    }
    nameSpan = brand.querySelector('.name');

    const chip = brand.querySelector('.auth');
    if (chip && typeof bridge.bindAuthChip === 'function') bridge.bindAuthChip(chip);

    document.addEventListener('mousedown', onMouseDown, true);

    // The timer catches a cloud-save title that the editor stores without touching the page.
    setInterval(syncIdentity, SYNC_INTERVAL_MS);
    syncIdentity();
    if (document.body) {
      const identityObserver = new MutationObserver(syncIdentity);
      identityObserver.observe(document.body, {
        childList: true, subtree: true, attributes: true, attributeFilter: ['class', 'title'],
      });
    }

    document.addEventListener('ot:saved', (event) => {
      if (event.detail) applySavedName(event.detail.path);
    });
  }

  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', install, { once: true });
  } else {
    install();
  }
})();
