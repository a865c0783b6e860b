// The messages panel, a work list kept in the inbox: each source's batches (the notification
// route and the feed route, polled with the watch list) are stored through inbox-add, and the
// list is read back from inbox-list, a page at a time, newest first. A backlog is worked through
// in windows that each fit a batch, oldest first, so that no waiting message is left out. The list
// is read again at each change the inbox's event stream tells, and polled only without it. One
// window of the browser polls the sources for all (shared_sources.js); the others show the
// sources' state it relays.

import { byId, copyWithFeedback, element, formatTime, showError } from "./dom.js";
import {
  acceptList, addPending, inboxProblem, inboxSource, nextWindow, openWindow, recoveredNotice, shownMessages,
  startSince, titleWithCount, windowRequest,
} from "./inbox.js";
import { feedState, notificationState } from "./message_list.js";
import { createPoller } from "./poller.js";
import { joinSharedSources, relayedState } from "./shared_sources.js";
import { createUndoBar } from "./undo_bar.js";
import { kindLabel } from "./watch_list.js";

const pollMs = 5000;
// The messages read for the first screen; 显示更多 adds as many again.
const pageSize = 200;
// The most inbox-add takes in one request.
const addLimit = 500;
// A round ends after this many windows even when the backlog goes on; the next round goes on.
const windowsPerRound = 500;
const inboxTimeoutMs = 8000;
const sourceLabels = { notification: "微信通知", feed: "待解析" };

// Runs `task` once at a time: a call during a run asks for one more run after it, and every call's
// promise ends with a run that started after the call. `settled()` waits for the run going on
// (or starts one) without asking for another.
function coalesced(task) {
  let running = null;
  let queued = null;
  function run() {
    if (!running) {
      running = task().finally(() => { running = null; });
      return running;
    }
    if (!queued) queued = running.then(() => { queued = null; return run(); });
    return queued;
  }
  run.settled = () => running ?? run();
  return run;
}

export function createMessagesView(client, events) {
  const list = byId("message-list");
  const empty = byId("messages-empty");
  const count = byId("messages-count");
  const notice = byId("messages-notice");
  const more = byId("messages-more");
  const filters = Array.from(document.querySelectorAll("#messages-filter button"));
  const undo = createUndoBar(byId("messages-undo"));
  const baseTitle = document.title;

  let monitors = [];
  let connected = false;
  // The inbox's newest time per source and conversation; null until the inbox has been read.
  let cursors = null;
  let listed = [];
  let next = null;
  let unhandled = 0;
  // Records received but not yet stored (the inbox could not be used): shown, and stored later.
  let pending = [];
  let view = "unhandled";
  let wanted = pageSize;
  // What went wrong with the inbox, kept apart: a read that works again does not mean that the
  // records still unsaved were written.
  const trouble = { write: "", read: "" };
  let recovered = "";
  let drawn = "";
  let marking = 0;
  // The sources' share with the browser's other windows while connected; whether this window
  // polls them (`leading`), alone; what the polling window relayed while this one does not.
  let shared = null;
  let leading = false;
  let alone = false;
  // Counts this window's starts and ends of polling: a poll begun in an earlier one stops.
  let term = 0;
  let relayed = null;
  // The window that polls for others polls at its full pace while hidden: another may be shown.
  const pollingDoc = { get hidden() { return alone && document.hidden; } };

  function createSource(name, word, describe, node, timeoutMs) {
    const words = node.querySelector(".source-words");
    const source = { window: null, shown: { tone: node.dataset.tone, words: words.textContent } };
    function show(tone, text) {
      node.dataset.tone = tone;
      words.textContent = text;
      source.shown = { tone, words: text };
      shareState();
    }
    // What a poll finds is shown only while this window polls: a poll that was on its way when
    // the window stopped leading does not replace what the polling window relays.
    function report(tone, text) {
      if (leading) show(tone, text);
    }
    async function poll() {
      const began = term;
      await storePending();
      if (monitors.length === 0) {
        report("quiet", "等待关注会话");
        return;
      }
      if (cursors === null) await refresh.settled();
      if (began !== term) return;
      const sent = monitors;
      if (source.window === null) {
        source.window = openWindow(startSince(cursors ?? [], name, sent, Date.now()));
        report("quiet", "正在读取…");
      }
      let received = 0;
      let skipped = false;
      for (let round = 0; round < windowsPerRound; round += 1) {
        const answer = await client.post(word, windowRequest(source.window, sent), { timeoutMs });
        // A batch asked for an older watch list is dropped; the new list is asked for at once.
        // A window that no longer polls leaves the rest to the one that does.
        if (sent !== monitors || began !== term) return;
        const state = describe(answer);
        let outcome;
        if (state.tone === "ok") {
          await store(state.records);
          // The watch list changed meanwhile: its new start point stands.
          if (sent !== monitors || began !== term) return;
          received += state.records.length;
          outcome = { kind: "batch", records: state.records, full: name === "notification" && state.full };
        } else if (state.limit) {
          outcome = { kind: "limit" };
        } else {
          report(state.tone, state.words);
          return;
        }
        const step = nextWindow(source.window, outcome, Date.now());
        source.window = step.window;
        skipped ||= Boolean(step.skipped);
        if (step.done) {
          if (skipped) report("warn", "同一时刻的消息超过 100 条，其中一部分无法读取");
          else report("ok", "正常");
          return;
        }
        report("warn", `正在读取积压的消息，已读到 ${received} 条…`);
      }
    }
    return {
      name,
      poller: createPoller(poll, { intervalMs: pollMs, doc: pollingDoc }),
      show,
      shown: () => source.shown,
      reset() { source.window = null; },
    };
  }

  const sources = [
    createSource("notification", "wechat-notifications", notificationState, byId("source-notification"), 10000),
    createSource("feed", "local-friend-feed", feedState, byId("source-feed"), 8000),
  ];

  // What this window shows of the sources, for the windows that do not poll them.
  function sourcesState() {
    return {
      sources: Object.fromEntries(sources.map((source) => [source.name, source.shown()])),
      pending,
      writeTrouble: trouble.write,
    };
  }

  function shareState() {
    shared?.share(sourcesState());
  }

  // Records not yet stored: this window's own and those the polling window relayed, each id once.
  function allPending() {
    return relayed ? addPending(pending, relayed.pending) : pending;
  }

  async function store(records) {
    if (records.length === 0) return;
    pending = addPending(pending, records);
    await storePending();
  }

  const storePending = coalesced(async () => {
    let added = false;
    for (const source of Object.keys(inboxSource)) {
      const waiting = pending.filter((record) => record.source === source);
      for (let start = 0; start < waiting.length; start += addLimit) {
        const part = waiting.slice(start, start + addLimit);
        const answer = await client.post("inbox-add", { source: inboxSource[source], messages: part.map((record) => record.record) },
          { timeoutMs: inboxTimeoutMs });
        if (answer.status !== 200) {
          trouble.write = inboxProblem(answer);
          draw();
          return;
        }
        const stored = new Set(part.map((record) => record.id));
        pending = pending.filter((record) => !stored.has(record.id));
        added = true;
        trouble.write = "";
      }
    }
    if (added) await refresh();
  });

  const refresh = coalesced(async () => {
    const state = view;
    const collected = [];
    let before = null;
    let page;
    do {
      const body = { state, limit: Math.min(pageSize, wanted - collected.length) };
      if (before) body.before = before;
      const answer = await client.post("inbox-list", body, { timeoutMs: inboxTimeoutMs });
      page = answer.status === 200 ? acceptList(answer.json) : null;
      if (!page) {
        trouble.read = answer.status === 200 ? "收件箱返回了无法识别的数据，页面保留已显示的消息。" : inboxProblem(answer);
        draw();
        return;
      }
      collected.push(...page.messages);
      before = page.next;
    } while (before && collected.length < wanted);
    cursors = page.cursors;
    if (page.recovered) recovered = page.recovered;
    trouble.read = "";
    if (pending.length === 0 && !marking) trouble.write = "";
    // A choice made while this read ran is read again at once.
    if (state !== view) return;
    listed = collected;
    next = before;
    unhandled = page.unhandled;
    draw();
  });

  async function mark(record, handled) {
    marking += 1;
    const answer = await client.post("inbox-mark", { id: record.id, handled }, { timeoutMs: inboxTimeoutMs });
    marking -= 1;
    if (answer.status !== 200 && answer.status !== 404) {
      trouble.write = inboxProblem(answer);
      draw();
      return false;
    }
    trouble.write = "";
    await refresh();
    return answer.status === 200;
  }

  async function markHandled(record) {
    if (!(await mark(record, true))) return;
    undo.offer(`已处理：${record.conversation}「${snippet(record.text)}」`, () => mark(record, false));
  }

  function snippet(text) {
    const flat = text.replace(/\s+/g, " ").trim();
    return flat.length > 12 ? `${flat.slice(0, 12)}…` : flat;
  }

  function item(record, now) {
    const meta = [
      element("span", { className: "conversation", textContent: record.conversation }),
      element("span", { className: "tag", textContent: kindLabel(record.kind) }),
    ];
    if (record.sender && record.sender !== record.conversation) {
      meta.push(element("span", { className: "sender", textContent: record.sender }));
    }
    meta.push(element("span", { className: "tag source", textContent: sourceLabels[record.source] }));
    if (record.handled) meta.push(element("span", { className: "tag handled", textContent: "已处理" }));
    meta.push(element("time", { dateTime: new Date(record.created).toISOString(), textContent: formatTime(record.created, now) }));

    const copy = element("button", { type: "button", className: "quiet", textContent: "复制", title: "复制这条消息的文字" });
    copy.addEventListener("click", () => copyWithFeedback(copy, record.text));
    const toggle = element("button", {
      type: "button",
      className: record.handled ? "quiet mark" : "mark",
      textContent: record.handled ? "改回未处理" : "已处理",
      disabled: Boolean(record.pending),
      title: record.pending ? "收件箱可用后才能标记" : "",
    });
    toggle.addEventListener("click", () => {
      toggle.disabled = true;
      if (record.handled) mark(record, false);
      else markHandled(record);
    });
    return element("li", { dataset: { id: record.id, handled: String(record.handled) } }, [
      element("div", { className: "message-meta" }, meta),
      element("p", { className: "message-text", textContent: record.text }),
      element("div", { className: "message-actions" }, [copy, toggle]),
    ]);
  }

  function emptyWords() {
    if (monitors.length === 0) return "还没有关注的会话。在下方添加会话后，它们的新消息显示在这里。";
    if (view === "unhandled") return "没有待处理的消息。关注会话的新消息会显示在这里。";
    return "收件箱里还没有消息。";
  }

  function draw() {
    shareState();
    const shown = shownMessages(listed, allPending());
    // Records not yet kept count once: those the inbox already lists are in its count.
    const toHandle = unhandled + shown.filter((record) => record.pending).length;
    count.textContent = toHandle > 0 ? `${toHandle} 条待处理` : "";
    count.hidden = toHandle === 0;
    document.title = titleWithCount(baseTitle, toHandle);
    showError(notice, trouble.write || relayed?.writeTrouble || trouble.read || recoveredNotice(recovered));
    for (const button of filters) button.setAttribute("aria-pressed", String(button.dataset.state === view));

    more.hidden = next === null;
    empty.hidden = shown.length > 0;
    empty.textContent = emptyWords();
    // Redrawn only when something changed, so that a copy button's confirmation stays.
    const signature = JSON.stringify(shown.map((record) => [record.id, record.handled, Boolean(record.pending)]));
    if (signature === drawn) return;
    drawn = signature;
    const now = new Date();
    list.replaceChildren(...shown.map((record) => item(record, now)));
  }

  for (const button of filters) {
    button.addEventListener("click", () => {
      if (view === button.dataset.state) return;
      view = button.dataset.state;
      wanted = pageSize;
      listed = [];
      next = null;
      draw();
      if (connected) refresh();
    });
  }
  more.addEventListener("click", () => {
    wanted += pageSize;
    refresh();
  });

  const listPoller = createPoller(refresh, { intervalMs: pollMs });
  events.on("messages", () => {
    if (connected) refresh();
  });
  events.onLost(() => {
    if (connected) listPoller.start();
  });
  draw();

  return {
    setMonitors(entries) {
      monitors = entries.map(({ name, kind }) => ({ name, kind }));
      for (const source of sources) source.reset();
      draw();
      if (connected) for (const source of sources) source.poller.poke();
    },
    start() {
      connected = true;
      events.open(client.url("inbox-events"));
      shared = joinSharedSources({
        onLead(how) {
          leading = true;
          term += 1;
          alone = how.alone;
          relayed = null;
          // From the inbox's start points: where a window that polled before stopped.
          for (const source of sources) {
            source.reset();
            source.poller.start();
          }
          draw();
        },
        onFollow() {
          for (const source of sources) source.show("quiet", "正在读取…");
          // Records this window could not store before it stopped: the inbox may take them now.
          if (pending.length > 0) storePending();
        },
        onRelayed(state) {
          relayed = relayedState(state);
          for (const source of sources) {
            const shown = relayed.sources[source.name];
            if (shown) source.show(shown.tone, shown.words);
          }
          draw();
        },
        current: sourcesState,
      });
    },
    stop() {
      connected = false;
      shared?.close();
      shared = null;
      leading = false;
      term += 1;
      alone = false;
      relayed = null;
      events.close();
      listPoller.stop();
      for (const source of sources) {
        source.poller.stop();
        source.show("quiet", "未连接");
      }
      draw();
    },
  };
}
