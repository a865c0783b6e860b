// The clipboard's recent texts: distinct texts, newest first, kept in this page's storage so that
// a reload keeps them.

export const historyLimit = 20;
const storageKey = "calvetra.clipboard-history";

// The stored history: its texts only, at most `limit`.
export function loadHistory(storage, limit = historyLimit) {
  try {
    const stored = JSON.parse(storage.getItem(storageKey) || "[]");
    return Array.isArray(stored) ? stored.filter((text) => typeof text === "string" && text !== "").slice(0, limit) : [];
  } catch {
    return [];
  }
}

export function saveHistory(storage, history) {
  try {
    storage.setItem(storageKey, JSON.stringify(history));
  } catch {
    // Refused or full: the history then lives until the page closes.
  }
}

// The history with `text` at its top; an empty text changes nothing and a text seen before moves up.
export function rememberText(history, text, limit = historyLimit) {
  if (text === "" || history[0] === text) return history;
  return [text, ...history.filter((earlier) => earlier !== text)].slice(0, limit);
}

// What a clipboard answer means: { kind: "text", text, sequence } for 200; { kind: "unavailable" }
// for the quiet 503 "Clipboard unavailable"; { kind: "error", status } otherwise.
export function clipboardAnswer(answer) {
  if (answer.status === 200) return { kind: "text", text: answer.text, sequence: answer.sequence };
  if (answer.status === 503) return { kind: "unavailable" };
  return { kind: "error", status: answer.status };
}
