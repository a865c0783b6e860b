// The watched conversations: a name and a kind ("direct" or "group") each, kept in the inbox
// (this page's localStorage held them before and is read once to hand them over).
// Names are checked by the same rules the notification route applies, so the server never has to
// refuse the list.

import { codePointCount, trimUnicodeSpace } from "./text_rules.js";

export const maxConversations = 100;
export const maxNameLength = 128;
export const kinds = Object.freeze(["direct", "group"]);
const storageKey = "calvetra.watch-list";

// Checks a name typed for a new conversation. The name is trimmed first: the notification script
// compares trimmed toast titles with the names as given, so surrounding spaces would never match.
// Gives { name } or { error } with the text to show.
export function checkNewName(typed, list) {
  const name = trimUnicodeSpace(typed);
  if (name === "") return { error: "请输入会话名称。" };
  if (codePointCount(name) > maxNameLength) {
    return { error: `会话名称最多 ${maxNameLength} 个字符。` };
  }
  if (list.some((entry) => entry.name === name)) return { error: "这个会话已在关注列表中。" };
  if (list.length >= maxConversations) {
    return { error: `关注列表最多 ${maxConversations} 个会话。` };
  }
  return { name };
}

export function isValidEntry(entry) {
  return entry !== null && typeof entry === "object" && typeof entry.name === "string" &&
    kinds.includes(entry.kind) && trimUnicodeSpace(entry.name) === entry.name &&
    entry.name !== "" && codePointCount(entry.name) <= maxNameLength;
}

// The stored list, keeping only valid entries with distinct names, at most maxConversations.
export function loadWatchList(storage) {
  let stored;
  try {
    stored = JSON.parse(storage.getItem(storageKey) || "[]");
  } catch {
    return [];
  }
  if (!Array.isArray(stored)) return [];
  const list = [];
  for (const entry of stored) {
    if (list.length >= maxConversations) break;
    if (isValidEntry(entry) && !list.some((kept) => kept.name === entry.name)) {
      list.push({ name: entry.name, kind: entry.kind });
    }
  }
  return list;
}

// Drops the page's own copy once the inbox holds the list.
export function forgetWatchList(storage) {
  try {
    storage.removeItem(storageKey);
  } catch {
    // A copy left behind is never read again: the inbox answered.
  }
}

export function kindLabel(kind) {
  return kind === "group" ? "群聊" : "私聊";
}
