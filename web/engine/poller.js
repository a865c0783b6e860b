// Runs one asynchronous task again and again: the next run starts a fixed time after the previous
// one ended, so runs never overlap and a slow server is never flooded. Slower while the page is
// hidden.

export function createPoller(task, { intervalMs, hiddenIntervalMs = intervalMs * 4, doc = document }) {
  let timer = 0;
  let running = false;
  let active = false;
  let again = false;

  async function run() {
    timer = 0;
    if (running) {
      again = true;
      return;
    }
    running = true;
    try {
      await task();
    } catch (error) {
      // A task reports its own failures; this only keeps the loop alive.
      console.warn(error);
    }
    running = false;
    if (!active) return;
    if (again) {
      again = false;
      schedule(0);
    } else {
      schedule(doc.hidden ? hiddenIntervalMs : intervalMs);
    }
  }

  function schedule(delay) {
    clearTimeout(timer);
    timer = setTimeout(run, delay);
  }

  return {
    start() {
      if (active) return;
      active = true;
      schedule(0);
    },
    stop() {
      active = false;
      clearTimeout(timer);
      timer = 0;
    },
    // Runs the task as soon as possible (after the current run, if one is going on).
    poke() {
      if (active) {
        if (running) again = true;
        else schedule(0);
      }
    },
  };
}
