// One window per browser profile polls the message sources, however many windows show the page.
// Each poll of a source holds a connection until the source answers or the server gives up on it
// (a hanging feed service holds it for seconds each time), and the browser opens at most six
// connections to the server for all the windows of a profile, two of them held by the shared
// event streams: eight windows polling for themselves would fill the rest and leave every ping,
// mark and list read waiting behind them.
//
// So the window that holds the lock `calvetra.message-sources` polls (the leader), and relays
// what the sources' panel shows (each source's state, the records it could not store yet, the
// inbox's write trouble) over a BroadcastChannel of the same name; what it stores reaches the
// other windows through the inbox's event stream as before. The others wait in line for the
// lock and show what is relayed; a window that joins, or wakes from being frozen, asks for the
// leader's current state. When the leader closes or stops, the browser hands the lock to the
// next window, which polls at once from the inbox's own start points (kept by the server, so
// nothing the old leader had not stored is skipped; what is read twice the inbox keeps once).
// Without locks or channels each window polls for itself, as alone.

const ignore = () => {};
const tones = ["ok", "quiet", "warn", "error"];
const sourceNames = ["notification", "feed"];

// A relayed state as the window shows it: { sources: { [name]: { tone, words } }, pending,
// writeTrouble }, each part dropped that is not of its shape (a window of an older page may
// still be open).
export function relayedState(state) {
  const sources = {};
  if (state && typeof state.sources === "object" && state.sources !== null) {
    for (const [name, shown] of Object.entries(state.sources)) {
      if (shown && tones.includes(shown.tone) && typeof shown.words === "string") sources[name] = { tone: shown.tone, words: shown.words };
    }
  }
  const pending = Array.isArray(state?.pending)
    ? state.pending.filter((record) => record && sourceNames.includes(record.source) && typeof record.id === "string" && record.id !== "" &&
      typeof record.text === "string" && Number.isSafeInteger(record.created) && typeof record.conversation === "string")
    : [];
  return { sources, pending, writeTrouble: typeof state?.writeTrouble === "string" ? state.writeTrouble : "" };
}

// Joins the windows under `name`. `onLead({ alone })` is called when this window is to poll
// (`alone`: no other window can hear it), `onFollow()` once when another window polls, and
// `onRelayed(state)` with each state the leader shares while this one follows. `current()`
// gives this window's state, for a window that asks. Gives { share(state), close() }: `share`
// sends a state to the others while this window leads, once per distinct state.
export function joinSharedSources({
  name = "message-sources", onLead, onFollow, onRelayed, current,
  locks = globalThis.navigator?.locks,
  BroadcastChannelClass = globalThis.BroadcastChannel,
  doc = globalThis.document,
}) {
  if (!locks || typeof locks.request !== "function" || typeof BroadcastChannelClass !== "function") {
    onLead({ alone: true });
    return { share: ignore, close: ignore };
  }
  const key = `calvetra.${name}`;
  // Listening before asking: the answer to this window's question is not missed.
  const channel = new BroadcastChannelClass(key);
  const inLine = new AbortController();
  let closed = false;
  let leading = false;
  let release = null;
  let sent = "";

  function send(state) {
    sent = JSON.stringify(state);
    channel.postMessage({ state });
  }

  channel.onmessage = (message) => {
    const data = message.data;
    if (closed || !data || typeof data !== "object") return;
    if (data.ask === true) {
      if (leading) send(current());
    } else if (!leading && data.state && typeof data.state === "object") {
      onRelayed(data.state);
    }
  };

  function ask() {
    if (!closed && !leading) channel.postMessage({ ask: true });
  }

  function lead() {
    if (closed) return undefined;
    leading = true;
    return new Promise((resolve) => {
      release = resolve;
      onLead({ alone: false });
    });
  }

  locks.request(key, { ifAvailable: true }, (lock) => {
    if (lock) return lead();
    if (closed) return undefined;
    onFollow();
    ask();
    locks.request(key, { signal: inLine.signal }, lead).catch(ignore);
    return undefined;
  }).catch(ignore);
  doc?.addEventListener?.("resume", ask);

  return {
    share(state) {
      if (closed || !leading) return;
      if (JSON.stringify(state) !== sent) send(state);
    },
    close() {
      if (closed) return;
      closed = true;
      leading = false;
      inLine.abort();
      release?.();
      release = null;
      channel.close();
      doc?.removeEventListener?.("resume", ask);
    },
  };
}
