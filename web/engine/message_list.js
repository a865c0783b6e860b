// The message list: batches from the notification route and the feed route merged into one list
// without duplicates (by "id"), newest first, and each source's state in words.

import { refusalText } from "./service_client.js";

export const listLimit = 500;
// How far back the first request of a source looks.
export const initialLookbackMs = 60 * 60 * 1000;

// A message record as the page keeps it, or null when the record is not usable.
export function acceptRecord(record, source) {
  if (record === null || typeof record !== "object") return null;
  const { id, conversation, text, created } = record;
  if (typeof id !== "string" || id === "" || typeof text !== "string") return null;
  if (typeof conversation !== "string" || !Number.isSafeInteger(created)) return null;
  return {
    id,
    source,
    conversation,
    kind: record.kind === "group" ? "group" : "direct",
    sender: typeof record.sender === "string" ? record.sender : "",
    text,
    created,
  };
}

function newestFirst(a, b) {
  if (a.created !== b.created) return b.created - a.created;
  return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
}

// The list with the new records added: one record per id (the first one seen stays), newest first,
// at most `limit` records.
export function mergeMessages(current, incoming, limit = listLimit) {
  const byId = new Map(current.map((record) => [record.id, record]));
  for (const record of incoming) {
    if (!byId.has(record.id)) byId.set(record.id, record);
  }
  return Array.from(byId.values()).sort(newestFirst).slice(0, limit);
}

// The next "since" of a source after a good batch: the newest creation time seen. Records created
// at that same millisecond are asked for again and dropped as duplicates, so none is skipped.
export function nextSince(since, records) {
  return records.reduce((latest, record) => Math.max(latest, record.created), since);
}

// After "feed exceeds batch limit" no record comes back, so the window is halved towards now
// until the feed fits in one batch.
export function narrowedSince(since, now) {
  return since >= now ? since : since + Math.ceil((now - since) / 2);
}

// A source's state: { tone: "ok" | "quiet" | "warn" | "error", words, records, fullWindow }.
// tone "ok" carries records; the others carry none.
function state(tone, words, extra = {}) {
  return { tone, words, records: [], ...extra };
}

function batchState(answer, source) {
  const batch = answer.json;
  if (!batch || typeof batch !== "object" || !Array.isArray(batch.messages)) {
    return state("error", "返回了无法识别的数据");
  }
  if (batch.status === "ok") {
    const records = batch.messages.map((record) => acceptRecord(record, source)).filter(Boolean);
    return state("ok", "正常", { records, fullWindow: batch.messages.length >= 100 });
  }
  if (batch.status === "permission") {
    return state("warn", "未允许读取通知：请在 Windows 设置的“通知”隐私选项中允许访问");
  }
  if (batch.status === "unavailable") return state("warn", "暂时读不到系统通知");
  return state("error", "返回了未知状态");
}

function commonState(answer) {
  if (answer.status === 0) {
    return answer.failure === "timeout" ? state("warn", "等待超时") : state("error", "无法连接本地服务");
  }
  if (answer.status === 404) return state("error", "本地服务没有提供这项功能（HTTP 404）");
  return state("error", `出错（HTTP ${answer.status}：${refusalText(answer) || "无说明"}）`);
}

// The notification route's answer in words.
export function notificationState(answer) {
  if (answer.status === 200) return batchState(answer, "notification");
  const text = refusalText(answer);
  if (answer.status === 503 && text === "notification reader busy") {
    return state("quiet", "通知读取正忙，稍后重试");
  }
  if (answer.status === 503 && text === "notification reader unavailable") {
    return state("warn", "通知读取器不可用");
  }
  if (answer.status === 400 && text === "invalid monitor conversation") {
    return state("error", "关注列表中有服务端不接受的会话");
  }
  if (answer.status === 400 && text === "invalid monitor request") {
    return state("error", "服务端不接受这次请求");
  }
  return commonState(answer);
}

// The feed route's answer in words. An over-full feed is "limit" so that the caller narrows its
// window.
export function feedState(answer) {
  if (answer.status === 200) return batchState(answer, "feed");
  const text = refusalText(answer);
  if (answer.status === 503 && text === "backend offline") return state("warn", "好友动态服务离线");
  if (answer.status === 502 && text === "invalid feed") {
    return state("error", "好友动态服务返回了无效数据");
  }
  if (answer.status === 409 && text === "feed exceeds batch limit") {
    return state("warn", "待处理消息超过 100 条，正在缩短时间范围", { limit: true });
  }
  if (answer.status === 400 && text === "invalid request") {
    return state("error", "服务端不接受这次请求");
  }
  return commonState(answer);
}
