// The clipboard's changes pushed by the local server as server-sent events: each event carries the
// text and its sequence number as the text route answers them, so a copy shows at once. One window
// of the browser holds the stream and relays its events to the others (shared_events.js); a window
// that joins while another holds it reads the text route once (`onResync`). When the stream cannot
// be had (no EventSource here, a refusal, a dropped connection) `onLost` is called once and the
// caller falls back to polling the text route.

import { openSharedEvents } from "./shared_events.js";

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

// `environment` may replace the browser's EventSource, locks, BroadcastChannel and document.
export function openClipboardEvents(url, { onText, onLost, onResync, ...environment }) {
  return openSharedEvents(url, {
    ...environment,
    name: "text-events",
    onData(data) {
      const event = clipboardEvent(data);
      if (event) onText(event);
    },
    onLost,
    onResync,
  });
}
