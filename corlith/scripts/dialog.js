// Host page script: alert and confirm go to the native dialog service instead of the web
// view's own dialogs.
(() => {
  const text = (message) => (message === undefined ? '' : String(message));

  // Any failure, a missing host object included, ends up as the promise's rejection.
  const invoke = (cmd, payload) =>
    new Promise((resolve) => resolve(window.__CORLITH_INTERNALS__.invoke(cmd, payload)));

  window.alert = function alert(message) {
    invoke('plugin:dialog|message', { message: text(message) }).catch(() => {});
  };

  // Resolves to the user's answer; rejects with the host's error when the host refuses.
  window.confirm = function confirm(message) {
    return invoke('plugin:dialog|confirm', { message: text(message) });
  };
})();
