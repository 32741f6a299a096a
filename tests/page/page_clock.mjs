// A stopped clock for the page, the same in every engine: installed before the page's own
// scripts, it stands still at `start` and moves only when the test runs it forward. Timers,
// intervals, animation frames, Date and performance.now all follow it.
export const clockScript = (start) => `(() => {
  const RealDate = Date;
  const channel = new MessageChannel();
  const waiting = [];
  channel.port1.onmessage = () => waiting.shift()();
  // One real task, so that promise chains and event handlers a timer started can run.
  const nextTask = () => new Promise((resolve) => { waiting.push(resolve); channel.port2.postMessage(0); });
  const origin = ${Number(start)};
  let now = origin;
  let nextId = 1;
  const timers = new Map();
  const add = (fn, delay, args, repeat) => {
    const id = nextId++;
    const wait = Math.max(0, Number(delay) || 0);
    timers.set(id, { id, at: now + wait, fn, args, every: repeat ? Math.max(1, wait) : 0 });
    return id;
  };
  const remove = (id) => { timers.delete(id); };
  window.setTimeout = (fn, delay, ...args) => add(fn, delay, args, false);
  window.setInterval = (fn, delay, ...args) => add(fn, delay, args, true);
  window.clearTimeout = remove;
  window.clearInterval = remove;
  // Frames every 16 ms, on the frame boundary after the request.
  window.requestAnimationFrame = (fn) => add(() => fn(now - origin), 16 - ((now - origin) % 16), [], false);
  window.cancelAnimationFrame = remove;
  function FakeDate(...args) {
    if (!new.target) return new RealDate(now).toString();
    return args.length ? new RealDate(...args) : new RealDate(now);
  }
  FakeDate.prototype = RealDate.prototype;
  FakeDate.now = () => now;
  FakeDate.parse = RealDate.parse;
  FakeDate.UTC = RealDate.UTC;
  window.Date = FakeDate;
  Object.defineProperty(performance, 'now', { configurable: true, value: () => now - origin });
  const due = (end) => {
    let first = null;
    for (const t of timers.values()) {
      if (t.at <= end && (!first || t.at < first.at || (t.at === first.at && t.id < first.id))) first = t;
    }
    return first;
  };
  const runFor = async (ms) => {
    const end = now + ms;
    await nextTask();
    for (let t = due(end); t; t = due(end)) {
      now = t.at;
      if (t.every) t.at += t.every; else timers.delete(t.id);
      try {
        if (typeof t.fn === 'function') t.fn(...t.args);
      } catch (e) {
        // Reported as the page's own uncaught error, as a real timer's would be.
        queueMicrotask(() => { throw e; });
      }
      await nextTask();
    }
    now = end;
  };
  Object.defineProperty(window, '__harnessClock', { value: Object.freeze({ runFor, now: () => now }) });
})();`;

// The page's clock as the tests drive it.
export const clockControl = (page) => ({
  runFor: (ms) => page.evaluate((t) => window.__harnessClock.runFor(t), Number(ms)),
  pauseAt: (date) => page.evaluate((t) => window.__harnessClock.runFor(Math.max(0, t - window.__harnessClock.now())),
    new Date(date).getTime()),
});
