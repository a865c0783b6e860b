// The inbox's changes pushed by the local server as server-sent events: each event names what
// changed ("messages" or "watch"), and every window reads that part again, so that what one window
// marks, adds or watches shows in the others at once. The stream's first events name both parts.
// One window of the browser holds the stream and relays its events to the others
// (shared_events.js); a window that joins while another holds it reads both parts once. When the
// stream cannot be had (no EventSource here, a refusal, a dropped connection) the lost handlers are
// called once and the callers go on polling as before.

import { openSharedEvents } from "./shared_events.js";

const parts = ["messages", "watch"];

// Gives "messages" or "watch" from an event's data, or null for data that is not such an event.
export function inboxChange(data) {
  let parsed;
  try {
    parsed = JSON.parse(data);
  } catch {
    return null;
  }
  if (!parsed || !Number.isInteger(parsed.change)) return null;
  return parts.includes(parsed.what) ? parsed.what : null;
}

// One stream for the window, shared by the panels: `on(what, handler)` and `onLost(handler)`
// register, `open(url)` starts it (again after `close()`). `environment` may replace the
// browser's EventSource, locks, BroadcastChannel and document.
export function createInboxEvents(environment = {}) {
  const handlers = { messages: [], watch: [] };
  const lostHandlers = [];
  let stream = null;

  function changed(what) {
    for (const handler of handlers[what]) handler();
  }

  return {
    on(what, handler) {
      handlers[what].push(handler);
    },
    onLost(handler) {
      lostHandlers.push(handler);
    },
    open(url) {
      if (stream) return;
      stream = openSharedEvents(url, {
        ...environment,
        name: "inbox-events",
        onData(data) {
          const what = inboxChange(data);
          if (what) changed(what);
        },
        onLost() {
          for (const handler of lostHandlers) handler();
        },
        onResync() {
          for (const what of parts) changed(what);
        },
      });
    },
    close() {
      stream?.close();
      stream = null;
    },
  };
}
