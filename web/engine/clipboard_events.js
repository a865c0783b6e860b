// The clipboard's changes pushed by the local server as server-sent events: each event carries the
// text and its sequence number as the text route answers them, so a copy shows at once. When the
// stream cannot be had (no EventSource here, a refusal, a dropped connection) `onLost` is called
// once and the caller falls back to polling the text route.

// Gives { text, sequence } from an event's data (sequence as the text route's header gives it:
// a string, or null when the system keeps none), or null for data that is not such an object.
export function clipboardEvent(data) {
  let parsed;
  try {
    parsed = JSON.parse(data);
  } catch {
    return null;
  }
  if (!parsed || typeof parsed.text !== "string") return null;
  const sequence = Number.isInteger(parsed.sequence) ? String(parsed.sequence) : null;
  return { text: parsed.text, sequence };
}

export function openClipboardEvents(url, { onText, onLost, EventSourceClass = globalThis.EventSource }) {
  if (typeof EventSourceClass !== "function") {
    onLost();
    return { close() {} };
  }
  const source = new EventSourceClass(url, { withCredentials: false });
  let ended = false;
  source.onmessage = (message) => {
    const event = clipboardEvent(message.data);
    if (event) onText(event);
  };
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
