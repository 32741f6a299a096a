// A small stand-in for the bridge object window.__ot__, with just the members the chrome
// script uses, behaving as the real bridge does:
// - readIdentity reads the editor's tab strip, unsaved marker and cloud-save key;
// - bindAuthChip records the button in window.__chipButtons and renders it anonymous
//   ("Login") a moment later, unless window.__chipPending is set, when it never answers;
// - noteSaved raises "ot:saved" on the document.
export const FAKE_BRIDGE = `(() => {
  if (window.__ot__) return;
  const ot = {};
  window.__ot__ = ot;
  window.__chipButtons = [];

  ot.noteSaved = (path) => {
    if (path === undefined || path === null || path === '') return;
    try {
      document.dispatchEvent(new CustomEvent('ot:saved', { detail: { path: String(path) } }));
    } catch (_) {}
  };

  ot.bindAuthChip = (button) => {
    window.__chipButtons.push(button);
    const refresh = () => {
      if (window.__chipPending) return;
      Promise.resolve().then(() => {
        button.classList.remove('is-signed-in');
        button.classList.add('is-anon', 'is-resolved');
        button.textContent = 'Login';
        button.title = 'Log in via your default browser';
      });
    };
    refresh();
    window.addEventListener('focus', refresh);
    return refresh;
  };

  ot.readIdentity = () => {
    const tab = document.querySelector(
      '[data-tracel-tabs-bar] [class*="max-w-[220px]"][class*="bg-bg-emphasis"]');
    const name = (tab && tab.getAttribute('title')) || '';
    const dirty = !!(tab && tab.querySelector('span[title="Unsaved"]'));
    let cloudTitle = null;
    try {
      const raw = localStorage.getItem('tracel.cloud-saves.current');
      if (raw) {
        const value = JSON.parse(raw);
        if (value && typeof value.title === 'string' && value.title) cloudTitle = value.title;
      }
    } catch (_) {}
    return { name, dirty, cloudTitle };
  };
})();`;

export const fakeBridge = { content: FAKE_BRIDGE };
