// The message routes' answers: the records of a batch as the page keeps them, and each source's
// state in words.

import { refusalText } from "./service_client.js";

// A message record as the page keeps it (with `record`, the record as answered, for the inbox),
// or null when the record is not usable.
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
    record,
  };
}

// A source's state: { tone: "ok" | "quiet" | "warn" | "error", words, records, full }.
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
    return state("ok", "正常", { records, full: batch.messages.length >= 100 });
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

// The feed route's answer in words. An over-full feed is "limit" so that the caller reads it in
// narrower windows.
export function feedState(answer) {
  if (answer.status === 200) return batchState(answer, "feed");
  const text = refusalText(answer);
  if (answer.status === 503 && text === "backend offline") return state("warn", "服务离线");
  if (answer.status === 502 && text === "invalid feed") {
    return state("error", "服务返回了无效数据");
  }
  if (answer.status === 409 && text === "feed exceeds batch limit") {
    return state("warn", "待处理消息超过 100 条，正在分批读取", { limit: true });
  }
  if (answer.status === 400 && text === "invalid request") {
    return state("error", "服务端不接受这次请求");
  }
  return commonState(answer);
}
