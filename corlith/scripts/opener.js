// Host page script: sends new-window links, and links clicked with Control or Shift, to the
// system opener instead of the web view.
(() => {
  const SCHEMES = new Set(['http:', 'https:', 'mailto:', 'tel:']);

  const nearestLink = (event) => {
    for (const node of event.composedPath()) {
      if (node instanceof HTMLAnchorElement) return node;
    }
    return null;
  };

  // Bubble phase on window: the page's own handlers have had their say by now.
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = nearestLink(event);
    if (!link || (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey)) return;
    let url;
    try {
      url = new URL(link.href);
    } catch {
      return;
    }
    if (!SCHEMES.has(url.protocol)) return;
    const internals = window.__CORLITH_INTERNALS__;
    if (!internals || typeof internals.invoke !== 'function') return;
    event.preventDefault();
    try {
      // A refused URL simply opens nothing.
      Promise.resolve(internals.invoke('plugin:opener|open_url', { url: link.href })).catch(() => {});
    } catch {
      // Same as a refusal.
    }
  });
})();
