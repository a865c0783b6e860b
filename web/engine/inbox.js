// The inbox's rules for the page: where each source's start begins, how a backlog is worked
// through in windows that each fit a batch, what the inbox routes' answers mean, and the count
// in the window title.

import { refusalText } from "./service_client.js";

// A start never looks further back than this, however old the newest message seen.
export const lookbackMs = 7 * 24 * 60 * 60 * 1000;
// The most records one answer of a message route holds.
export const batchLimit = 100;

// The monitors a source reads: the feed lists direct conversations only.
export function monitorsOf(source, monitors) {
  return source === "feed" ? monitors.filter((entry) => entry.kind === "direct") : monitors;
}

// Where a source's start begins: for each conversation it reads, the newest time the inbox has
// seen for it, at most `lookbackMs` back (a conversation never seen: `lookbackMs` back); the
// source starts at the earliest of these, so that every conversation is read from its own point.
// Records read again are dropped by id.
export function startSince(cursors, source, monitors, now) {
  const earliest = now - lookbackMs;
  let since = now;
  for (const { name } of monitorsOf(source, monitors)) {
    const cursor = cursors.find((entry) => entry.source === source && entry.conversation === name);
    since = Math.min(since, cursor ? Math.max(cursor.newest, earliest) : earliest);
  }
  return Math.max(1, since);
}

// A source's reading position: records created at or after `since` and, when `until` is not null,
// before `until`. `width` is the span of the last window that fitted.
export function openWindow(since) {
  return { since, until: null, width: 0 };
}

function newest(records, since) {
  return records.reduce((latest, record) => Math.max(latest, record.created), since);
}

// The next position after an answer, and whether the source has caught up (`done`: nothing
// waiting beyond what it has now). `outcome` is "batch" (with `records`, `full` when the route
// may have left records out: the notification route answers at most its 100 oldest) or "limit"
// (the route refused a window holding over 100 records).
export function nextWindow(window, outcome, now) {
  const { since, until } = window;
  if (outcome.kind === "limit") {
    const end = until ?? Math.max(now, since + 1);
    const width = Math.floor((end - since) / 2);
    // Over 100 records in one millisecond cannot be read in any window: that millisecond is
    // passed over rather than asked for without end.
    if (width < 1) return { window: { since: end, until: null, width: 0 }, done: false, skipped: true };
    return { window: { since, until: since + width, width }, done: false };
  }
  const records = outcome.records;
  if (outcome.full) {
    // The oldest 100 came: the rest begin at the newest of them (read again, dropped by id).
    const next = newest(records, since);
    if (next > since) return { window: { since: next, until, width: window.width }, done: false };
    // All 100 in the window's first millisecond: the rest of it cannot be reached.
    return { window: { since: since + 1, until, width: window.width }, done: false, skipped: true };
  }
  if (until === null) return { window: { since: newest(records, since), until: null, width: 0 }, done: true };
  // The window fitted: the next one starts where it ended and may be twice as wide.
  const width = Math.max(1, window.width * 2);
  const nextUntil = until + width;
  return { window: { since: until, until: nextUntil >= now ? null : nextUntil, width }, done: false };
}

// The monitor request of a window.
export function windowRequest(window, monitors) {
  const body = { since: window.since, monitors };
  if (window.until !== null) body.until = window.until;
  return body;
}

// The page's title with the count still to handle, so that it shows in the taskbar.
export function titleWithCount(base, count) {
  return count > 0 ? `(${count}) ${base}` : base;
}

const isRecord = (value) => value !== null && typeof value === "object" && !Array.isArray(value);

// A message of inbox-list as the page keeps it, or null when it is not usable.
function acceptListed(entry) {
  if (!isRecord(entry) || !isRecord(entry.record)) return null;
  const { id, conversation, text, created } = entry.record;
  if (typeof id !== "string" || id === "" || typeof text !== "string") return null;
  if (typeof conversation !== "string" || !Number.isSafeInteger(created)) return null;
  return {
    id,
    source: entry.source === "wechat" ? "notification" : "feed",
    conversation,
    kind: entry.record.kind === "group" ? "group" : "direct",
    sender: typeof entry.record.sender === "string" ? entry.record.sender : "",
    text,
    created,
    handled: entry.handled === true,
  };
}

// The inbox's name of a source.
export const inboxSource = { notification: "wechat", feed: "feed" };

// inbox-list's answer: { messages, next, unhandled, cursors, recovered }, or null when it is not one.
export function acceptList(json) {
  if (!isRecord(json) || !Array.isArray(json.messages) || !Number.isSafeInteger(json.unhandled)) return null;
  const next = isRecord(json.next) && Number.isSafeInteger(json.next.created) && typeof json.next.id === "string"
    ? { created: json.next.created, id: json.next.id }
    : null;
  const cursors = Array.isArray(json.cursors)
    ? json.cursors.filter((entry) => isRecord(entry) && typeof entry.conversation === "string" && Number.isSafeInteger(entry.newest))
      .map((entry) => ({ source: entry.source === "wechat" ? "notification" : "feed", conversation: entry.conversation, newest: entry.newest }))
    : [];
  return {
    messages: json.messages.map(acceptListed).filter(Boolean),
    next,
    unhandled: json.unhandled,
    cursors,
    recovered: typeof json.recovered === "string" ? json.recovered : "",
  };
}

// Records received but not yet stored, with those of `incoming` added (one per id).
export function addPending(pending, incoming) {
  const known = new Set(pending.map((record) => record.id));
  const added = [];
  for (const record of incoming) {
    if (known.has(record.id)) continue;
    known.add(record.id);
    added.push(record);
  }
  return [...pending, ...added];
}

// What the page shows: the records not yet stored (unhandled, newest first) ahead of the inbox's
// page, each id once.
export function shownMessages(listed, pending) {
  const listedIds = new Set(listed.map((record) => record.id));
  const waiting = pending.filter((record) => !listedIds.has(record.id))
    .map((record) => ({ ...record, handled: false, pending: true }))
    .sort((a, b) => b.created - a.created || (a.id < b.id ? 1 : a.id > b.id ? -1 : 0));
  return [...waiting, ...listed];
}

// Why the inbox cannot be used, by the route's refusal text.
const unavailableReasons = [
  ["inbox unavailable: database cannot be written", "收件箱无法写入（数据文件夹可能是只读的，或磁盘已满）"],
  ["inbox unavailable: database locked by another program", "收件箱正被另一个程序占用"],
  ["inbox unavailable: database damaged", "收件箱文件已损坏，且无法另建"],
  ["inbox unavailable: sqlite library missing", "收件箱所需的组件缺失，请重新安装 Calvetra"],
];

// An inbox route's failure in words, or "" for a good answer. `kept` says what the page keeps
// meanwhile.
export function inboxProblem(answer, kept = "页面保留已显示的消息") {
  if (answer.status === 200) return "";
  if (answer.status === 503) {
    const text = refusalText(answer);
    const reason = unavailableReasons.find(([refusal]) => text === refusal)?.[1] ?? "收件箱暂时无法使用";
    return `${reason}。${kept}，稍后自动重试。`;
  }
  if (answer.status === 0) return `无法连接本地服务，收件箱暂时读不到。${kept}。`;
  if (answer.status === 404) return "本地服务没有提供收件箱（HTTP 404）。";
  return `收件箱出错（HTTP ${answer.status}：${refusalText(answer) || "无说明"}）。`;
}

// The words for a damaged inbox file that was set aside, or "" when none was.
export function recoveredNotice(recovered) {
  return recovered ? `收件箱文件已损坏，已改名为 ${recovered} 保存在数据文件夹中，并新建了收件箱；之前的消息可能需要重新确认。` : "";
}
