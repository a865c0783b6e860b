// The inbox's changes pushed by the local server as server-sent events: each event names what
// changed ("messages" or "watch"), and every window reads that part again, so that what one window
// marks, adds or watches shows in the others at once. The stream's first events name both parts.
// When the stream cannot be had (no EventSource here, a refusal, a dropped connection) the lost
// handlers are called once and the callers go on polling as before.

// Gives "messages" or "watch" from an event's data, or null for data that is not such an event.
export function inboxChange(data) {
  let parsed;
  try {
    parsed = JSON.parse(data);
  } catch {
    return null;
  }
  if (!parsed || !Number.isInteger(parsed.change)) return null;
  return parsed.what === "messages" || parsed.what === "watch" ? parsed.what : null;
}

// One stream for the window, shared by the panels: `on(what, handler)` and `onLost(handler)`
// register, `open(url)` starts it (again after `close()`).
export function createInboxEvents({ EventSourceClass = globalThis.EventSource } = {}) {
  const handlers = { messages: [], watch: [] };
  const lostHandlers = [];
  let source = null;

  function lost() {
    for (const handler of lostHandlers) handler();
  }

  return {
    on(what, handler) {
      handlers[what].push(handler);
    },
    onLost(handler) {
      lostHandlers.push(handler);
    },
    open(url) {
      if (source) return;
      if (typeof EventSourceClass !== "function") {
        lost();
        return;
      }
      const opened = new EventSourceClass(url, { withCredentials: false });
      source = opened;
      opened.onmessage = (message) => {
        const what = inboxChange(message.data);
        if (what) for (const handler of handlers[what]) handler();
      };
      opened.onerror = () => {
        if (source !== opened) return;
        source = null;
        opened.close();
        lost();
      };
    },
    close() {
      source?.close();
      source = null;
    },
  };
}
