// The clipboard panel: the current text, pushed by the server as it changes (read once when this
// window joins a stream another window holds, polled where the stream cannot be had), and the
// recent distinct texts with copy buttons. An unreadable clipboard is a quiet state; the last text
// stays on screen. One that refuses every read for a while cannot be read at all here (on Linux:
// no X display), and the state says so instead of promising a retry; the reads go on, should it
// come back.

import { openClipboardEvents } from "./clipboard_events.js";
import { clipboardAnswer, loadHistory, rememberText, saveHistory } from "./clipboard_history.js";
import { byId, copyWithFeedback, element, showTone } from "./dom.js";
import { createPoller } from "./poller.js";

const pollMs = 1500;
// About ten seconds of refusals in a row.
const refusalsUntilUnreadable = 7;
const unreadableText = /Linux/.test(navigator.userAgent)
  ? "无法读取剪贴板：Linux 上需要 X 显示（桌面，或 xvfb-run）"
  : "无法读取剪贴板：系统一直不让读取";

export function createClipboardView(client, storage) {
  const state = byId("clipboard-state");
  const current = byId("clipboard-text");
  const copy = byId("clipboard-copy");
  const list = byId("clipboard-history");
  let history = loadHistory(storage);
  let currentText = "";
  let lastSequence = null;
  let refusalsInARow = 0;
  // Events shown so far: a read answered after an event may have been sent before it.
  let eventsShown = 0;

  copy.addEventListener("click", () => copyWithFeedback(copy, currentText));

  function showCurrent(text) {
    currentText = text;
    current.dataset.empty = String(text === "");
    current.textContent = text === "" ? "剪贴板中没有文字" : text;
    copy.disabled = text === "";
  }

  function showHistory() {
    list.replaceChildren(...history.map((text) => {
      const button = element("button", { type: "button", textContent: "复制", title: "复制这段文字" });
      button.addEventListener("click", () => copyWithFeedback(button, text));
      return element("li", {}, [element("span", { className: "clip-snippet", textContent: text, title: text }), button]);
    }));
  }

  // A text from either source: the stream's events or a poll's answer.
  function showText(answer) {
    showTone(state, "ok", "自动刷新");
    // The same sequence number means the same content: nothing to redraw.
    if (answer.sequence !== null && answer.sequence === lastSequence) return;
    lastSequence = answer.sequence;
    showCurrent(answer.text);
    const updated = rememberText(history, answer.text);
    if (updated !== history) {
      history = updated;
      saveHistory(storage, history);
      showHistory();
    }
  }

  function showEvent(event) {
    eventsShown += 1;
    showText(event);
  }

  async function refresh() {
    const shownBefore = eventsShown;
    const answer = clipboardAnswer(await client.get("text", { timeoutMs: 5000 }));
    // An event came while the read was on its way: the read may be older than it, and any change
    // the read may have seen comes as an event too.
    if (eventsShown !== shownBefore) return;
    refusalsInARow = answer.kind === "unavailable" ? refusalsInARow + 1 : 0;
    if (answer.kind === "text") {
      showText(answer);
    } else if (answer.kind === "unavailable") {
      lastSequence = null;
      if (refusalsInARow >= refusalsUntilUnreadable) showTone(state, "warn", unreadableText);
      else showTone(state, "quiet", "剪贴板暂不可用，稍后自动重试");
    } else if (answer.status === 0) {
      showTone(state, "warn", "无法连接本地服务");
    } else if (answer.status === 404) {
      showTone(state, "error", "本地服务没有提供剪贴板功能（HTTP 404）");
    } else {
      showTone(state, "error", `剪贴板读取出错（HTTP ${answer.status}）`);
    }
  }

  showHistory();
  // The poll runs only while the pushed changes cannot be had.
  const poller = createPoller(refresh, { intervalMs: pollMs });
  let events = null;
  return {
    start() {
      if (events) return;
      events = openClipboardEvents(client.url("text-events"), {
        onText: showEvent,
        onLost: () => poller.start(),
        onResync: refresh,
      });
    },
    stop() {
      events?.close();
      events = null;
      poller.stop();
      showTone(state, "quiet", "未连接");
    },
  };
}
