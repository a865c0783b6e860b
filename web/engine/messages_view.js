// The messages panel: polls the notification route and the feed route with the watch list, each
// with its own "since" that moves forward, and shows one merged list, newest first, with each
// source's state in words.

import { byId, element, formatTime } from "./dom.js";
import { feedState, initialLookbackMs, mergeMessages, narrowedSince, nextSince, notificationState } from "./message_list.js";
import { kindLabel } from "./watch_list.js";
import { createPoller } from "./poller.js";

const pollMs = 5000;
const sourceLabels = { notification: "通知", feed: "动态" };

export function createMessagesView(client) {
  const list = byId("message-list");
  const empty = byId("messages-empty");
  let messages = [];
  let monitors = [];
  let connected = false;

  function createSource(word, describe, node, timeoutMs) {
    const words = node.querySelector(".source-words");
    const source = { since: 0 };
    function show(tone, text) {
      node.dataset.tone = tone;
      words.textContent = text;
    }
    async function poll() {
      if (monitors.length === 0) {
        show("quiet", "等待关注会话");
        return;
      }
      const sent = monitors;
      const answer = await client.post(word, { since: source.since, monitors: sent }, { timeoutMs });
      // A batch asked for an older watch list is dropped; the new list is asked for at once.
      if (sent !== monitors) return;
      const state = describe(answer);
      show(state.tone, state.words);
      if (state.tone === "ok") {
        source.since = nextSince(source.since, state.records);
        receive(state.records);
      } else if (state.limit) {
        source.since = narrowedSince(source.since, Date.now());
      }
    }
    source.poller = createPoller(poll, { intervalMs: pollMs });
    source.show = show;
    return source;
  }

  const sources = [
    createSource("wechat-notifications", notificationState, byId("source-notification"), 10000),
    createSource("local-friend-feed", feedState, byId("source-feed"), 8000),
  ];

  function receive(records) {
    const merged = mergeMessages(messages, records);
    if (merged.length === messages.length && merged.every((record, index) => record === messages[index])) return;
    messages = merged;
    render();
  }

  function render() {
    empty.hidden = messages.length > 0;
    const now = new Date();
    list.replaceChildren(...messages.map((record) => {
      const meta = [
        element("span", { className: "conversation", textContent: record.conversation }),
        element("span", { className: "tag", textContent: kindLabel(record.kind) }),
      ];
      if (record.sender && record.sender !== record.conversation) {
        meta.push(element("span", { className: "sender", textContent: record.sender }));
      }
      meta.push(element("span", { className: "tag source", textContent: sourceLabels[record.source] }));
      meta.push(element("time", { dateTime: new Date(record.created).toISOString(), textContent: formatTime(record.created, now) }));
      return element("li", { dataset: { id: record.id } }, [
        element("div", { className: "message-meta" }, meta),
        element("p", { className: "message-text", textContent: record.text }),
      ]);
    }));
  }

  function resetWindows() {
    const since = Date.now() - initialLookbackMs;
    for (const source of sources) source.since = since;
  }

  return {
    setMonitors(entries) {
      monitors = entries.map(({ name, kind }) => ({ name, kind }));
      resetWindows();
      if (connected) for (const source of sources) source.poller.poke();
    },
    start() {
      connected = true;
      for (const source of sources) source.poller.start();
    },
    stop() {
      connected = false;
      for (const source of sources) {
        source.poller.stop();
        source.show("quiet", "未连接");
      }
    },
  };
}
