// One event stream per browser, however many windows show the page. Over HTTP/1.1 Chromium (and
// the client shell's WebView2, whose windows share one profile) opens at most six connections to
// a host, and an open stream holds one for good: three windows holding two streams each would
// leave none for the page's files and fetches, and a fourth window would stay blank.
//
// So the window that holds the lock named after the stream (the leader) opens it and relays each
// event to the page's other windows over a BroadcastChannel of the same name (both are scoped to
// the origin: nothing leaves it, and the token is in neither the names nor the events). The others
// wait in line for the lock. When the leader closes, the browser hands the lock to the next window,
// which opens the stream again; a stream's first events tell the current state, which every
// window takes, so nothing changed in between is lost. A window that joins while another leads,
// or wakes from being frozen, has missed what was relayed before: `onResync` asks it to read its
// state once. A leader whose stream fails reports `onLost` (its caller polls, as without a
// stream), keeps taking what is relayed, and leaves the lock to the next window, which tries
// once in turn. Without locks or channels each window opens a stream of its own.

const ignore = () => {};

// A stream of this window alone: `onData` per event's data; `onLost` once, at its first error
// (the stream is closed then, not retried by the browser).
export function openOwnEvents(url, { onData, onLost, EventSourceClass = globalThis.EventSource }) {
  if (typeof EventSourceClass !== "function") {
    onLost();
    return { close() {} };
  }
  const source = new EventSourceClass(url, { withCredentials: false });
  let ended = false;
  source.onmessage = (message) => onData(message.data);
  source.onerror = () => {
    if (ended) return;
    ended = true;
    source.close();
    onLost();
  };
  return {
    close() {
      ended = true;
      source.close();
    },
  };
}

// The stream at `url`, shared by the windows under `name` (the route's word). Gives { close() }.
export function openSharedEvents(url, {
  name, onData, onLost, onResync,
  locks = globalThis.navigator?.locks,
  BroadcastChannelClass = globalThis.BroadcastChannel,
  EventSourceClass = globalThis.EventSource,
  doc = globalThis.document,
}) {
  if (!locks || typeof locks.request !== "function" || typeof BroadcastChannelClass !== "function") {
    return openOwnEvents(url, { onData, onLost, EventSourceClass });
  }
  const key = `calvetra.${name}`;
  // Listening before any read of the state: nothing relayed after a read began is missed.
  const channel = new BroadcastChannelClass(key);
  const inLine = new AbortController();
  let closed = false;
  let stream = null;
  let release = null;

  channel.onmessage = (message) => {
    if (!closed && message.data && typeof message.data.event === "string") onData(message.data.event);
  };

  // The lock's holder: its stream, relayed, until it fails or the window stops.
  function lead() {
    if (closed) return undefined;
    return new Promise((resolve) => {
      let lost = false;
      const opened = openOwnEvents(url, {
        EventSourceClass,
        onData(data) {
          channel.postMessage({ event: data });
          onData(data);
        },
        onLost() {
          lost = true;
          stream = null;
          release = null;
          resolve();
          if (!closed) onLost();
        },
      });
      // Lost already when the browser has no EventSource.
      if (lost) return;
      stream = opened;
      release = resolve;
    });
  }

  function resync() {
    if (!closed && !stream) onResync();
  }

  locks.request(key, { ifAvailable: true }, (lock) => {
    if (lock) return lead();
    if (closed) return undefined;
    // Another window leads: this one reads what it has missed, then waits its turn.
    onResync();
    locks.request(key, { signal: inLine.signal }, lead).catch(ignore);
    return undefined;
  }).catch(ignore);
  doc?.addEventListener?.("resume", resync);

  return {
    close() {
      if (closed) return;
      closed = true;
      inLine.abort();
      stream?.close();
      stream = null;
      release?.();
      release = null;
      channel.close();
      doc?.removeEventListener?.("resume", resync);
    },
  };
}
