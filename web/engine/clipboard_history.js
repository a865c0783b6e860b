// The clipboard's recent texts: distinct texts, newest first, kept only while the page is open.

export const historyLimit = 20;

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
