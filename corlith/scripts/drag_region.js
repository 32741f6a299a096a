// Host page script: elements marked with data-corlith-drag-region move the window when
// pressed and toggle maximising on a double press.
//   "deep"           the element and everything inside it
//   "" or "true"     the element itself, not its children
//   "false"          nothing here or inside, whatever an ancestor says
// A clickable element without the attribute keeps its press for itself.
(() => {
  const ATTRIBUTE = 'data-corlith-drag-region';
  const CLICKABLE_TAGS = new Set(['a', 'button', 'input', 'select', 'textarea', 'label', 'summary']);
  const CLICKABLE_ROLES = new Set([
    'button', 'link', 'menuitem', 'tab', 'checkbox', 'radio', 'switch', 'option',
  ]);

  const send = (cmd) => {
    try {
      Promise.resolve(window.__CORLITH_INTERNALS__.invoke(cmd)).catch(() => {});
    } catch {
      // No host object: no drag.
    }
  };

  const isClickable = (element) =>
    CLICKABLE_TAGS.has(element.localName) ||
    element.isContentEditable ||
    (element.hasAttribute('tabindex') && element.tabIndex !== -1) ||
    CLICKABLE_ROLES.has(element.getAttribute('role'));

  const onDragRegion = (event) => {
    const path = event.composedPath();
    for (const node of path) {
      if (!(node instanceof Element)) continue;
      const value = node.getAttribute(ATTRIBUTE);
      if (value === null) {
        if (isClickable(node)) return false;
      } else if (value === 'false') {
        return false;
      } else if (value === 'deep') {
        return true;
      } else if ((value === '' || value === 'true') && node === path[0]) {
        return true;
      }
    }
    return false;
  };

  // Where a double press on a region happened, until its release.
  let doublePress = null;

  document.addEventListener('mousedown', (event) => {
    doublePress = null;
    if (event.button !== 0 || (event.detail !== 1 && event.detail !== 2)) return;
    if (!onDragRegion(event)) return;
    if (event.detail === 2) {
      doublePress = { x: event.clientX, y: event.clientY };
      return;
    }
    event.preventDefault();
    event.stopPropagation();
    send('plugin:window|start_dragging');
  });

  // Capture phase on window, so the page cannot keep the release from us.
  window.addEventListener('mouseup', (event) => {
    if (event.button !== 0 || !doublePress) return;
    const still = event.clientX === doublePress.x && event.clientY === doublePress.y;
    doublePress = null;
    if (still) send('plugin:window|internal_toggle_maximize');
  }, true);
})();
