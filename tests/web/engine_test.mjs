// The page's rules without a browser: the fragment, the watch list's checks, the sources' states,
// the inbox's start points, windows, answers and title, the recognition checks, the clipboard
// history and the windows' sharing of an event stream and of the sources' polling.

import assert from "node:assert/strict";
import { test } from "node:test";

import { parseFragment, pingState } from "../../web/engine/connection.js";
import { loadHistory, rememberText, saveHistory } from "../../web/engine/clipboard_history.js";
import {
  acceptList, addPending, inboxProblem, lookbackMs, nextWindow, openWindow, shownMessages, startSince, titleWithCount, windowRequest,
} from "../../web/engine/inbox.js";
import { createInboxEvents, inboxChange } from "../../web/engine/inbox_events.js";
import { openSharedEvents } from "../../web/engine/shared_events.js";
import { joinSharedSources, relayedState } from "../../web/engine/shared_sources.js";
import { feedState, notificationState } from "../../web/engine/message_list.js";
import { buildLocalRequest, buildRequest, checkKey, completeWorkspace, imageType, isAllowedBase, isValidModel, recognitionResult } from "../../web/engine/recognition.js";
import { trimUnicodeSpace } from "../../web/engine/text_rules.js";
import { checkNewName, loadWatchList } from "../../web/engine/watch_list.js";

const token = "0123456789abcdef0123456789abcdef";

test("the fragment gives port and token only in its exact form", () => {
  const cases = [
    [`#clipboard=47639.${token}`, { port: 47639, token }],
    ["", null],
    ["#other=1", null],
    [`#clipboard=47639${token}`, { error: "malformed" }],
    [`#clipboard=0.${token}`, { error: "malformed" }],
    [`#clipboard=65536.${token}`, { error: "malformed" }],
    [`#clipboard=47639.${token.toUpperCase()}`, { error: "malformed" }],
    [`#clipboard=47639.${token}0`, { error: "malformed" }],
  ];
  for (const [hash, expected] of cases) assert.deepEqual(parseFragment(hash), expected, hash);
  assert.equal(pingState({ status: 204 }), "connected");
  assert.equal(pingState({ status: 404 }), "token-refused");
  assert.equal(pingState({ status: 0, failure: "network" }), "unreachable");
});

test("watch list names follow the notification route's rules", () => {
  const list = [{ name: "张三", kind: "direct" }];
  const cases = [
    ["  李四\u3000", { name: "李四" }],
    ["   ", { error: "请输入会话名称。" }],
    ["\u3000\u00a0", { error: "请输入会话名称。" }],
    ["群".repeat(128), { name: "群".repeat(128) }],
    ["群".repeat(129), { error: "会话名称最多 128 个字符。" }],
    ["😀".repeat(128), { name: "😀".repeat(128) }],
    [" 张三 ", { error: "这个会话已在关注列表中。" }],
    ["张三 2", { name: "张三 2" }],
  ];
  for (const [typed, expected] of cases) assert.deepEqual(checkNewName(typed, list), expected, typed);
  const full = Array.from({ length: 100 }, (_, index) => ({ name: `n${index}`, kind: "group" }));
  assert.deepEqual(checkNewName("one more", full), { error: "关注列表最多 100 个会话。" });
  // U+200B is not white space for the server, so it is a name.
  assert.equal(trimUnicodeSpace("\u200b"), "\u200b");
});

test("a stored watch list keeps only valid distinct entries", () => {
  const storage = (value) => ({ getItem: () => value });
  const stored = JSON.stringify([
    { name: "A", kind: "direct" }, { name: "A", kind: "group" }, { name: "B", kind: "Direct" },
    { name: " C", kind: "group" }, { name: "", kind: "group" }, "D", null, { name: "E", kind: "group", extra: 1 },
  ]);
  assert.deepEqual(loadWatchList(storage(stored)), [{ name: "A", kind: "direct" }, { name: "E", kind: "group" }]);
  assert.deepEqual(loadWatchList(storage("{not json")), []);
  assert.deepEqual(loadWatchList(storage('{"name":"A"}')), []);
  assert.deepEqual(loadWatchList(storage(null)), []);
});

const record = (id, created, source = "feed") => ({ id, created, source, conversation: "c", kind: "direct", sender: "", text: id });

test("a start goes on from each conversation's newest record, at most seven days back", () => {
  const now = 10 * lookbackMs;
  const cursors = [
    { source: "feed", conversation: "张伟", newest: now - 1000 },
    { source: "feed", conversation: "老客户", newest: now - 2 * lookbackMs },
    { source: "notification", conversation: "项目群", newest: now - 5000 },
  ];
  const watch = (...names) => names.map((name) => ({ name, kind: name.endsWith("群") ? "group" : "direct" }));
  const cases = [
    ["feed", watch("张伟"), now - 1000],
    ["feed", watch("张伟", "老客户"), now - lookbackMs],
    ["feed", watch("张伟", "新客户"), now - lookbackMs],
    // The feed reads direct conversations only: a group's missing cursor does not move it back.
    ["feed", watch("张伟", "项目群"), now - 1000],
    ["notification", watch("项目群"), now - 5000],
    // A feed cursor says nothing of the notification source.
    ["notification", watch("项目群", "张伟"), now - lookbackMs],
    ["notification", [], now],
  ];
  for (const [source, monitors, expected] of cases) {
    assert.equal(startSince(cursors, source, monitors, now), expected, `${source} ${JSON.stringify(monitors)}`);
  }
  assert.equal(startSince([], "feed", watch("张伟"), now), now - lookbackMs, "nothing seen yet: seven days back");
});

// Works a backlog through a route that refuses a window holding more than 100 records (as the
// feed does) or answers only its 100 oldest (as the notification route does), the way the page
// does; gives the ids received in order and the number of requests.
function drain(createdTimes, { since, now, truncates }) {
  const records = createdTimes.map((created, index) => ({ id: `m${index}`, created })).sort((a, b) => a.created - b.created);
  let window = openWindow(since);
  const received = [];
  for (let requests = 1; requests < 10000; requests += 1) {
    const body = windowRequest(window, []);
    const inside = records.filter((record) => record.created >= body.since && (body.until === undefined || record.created < body.until));
    let outcome;
    if (inside.length > 100 && !truncates) outcome = { kind: "limit" };
    else outcome = { kind: "batch", records: inside.slice(0, 100), full: truncates && inside.length >= 100 };
    if (outcome.kind === "batch") for (const record of outcome.records) if (!received.includes(record.id)) received.push(record.id);
    const step = nextWindow(window, outcome, now);
    window = step.window;
    if (step.done) return { received, requests, window };
  }
  throw new Error("the backlog never ended");
}

test("a backlog of any size is read in windows of at most 100, oldest first, none left out", () => {
  const now = 1_800_000_000_000;
  const since = now - lookbackMs;
  const backlogs = {
    "150 in the last 40 minutes": Array.from({ length: 150 }, (_, index) => now - 40 * 60000 + index * 16000),
    "1,000 over two days": Array.from({ length: 1000 }, (_, index) => now - 2 * 86400000 + index * 170000),
    "130 in one second and one at since": [since, ...Array.from({ length: 130 }, (_, index) => now - 1000 + (index % 7))],
    "exactly 100": Array.from({ length: 100 }, (_, index) => now - 100 + index),
    none: [],
  };
  for (const [name, times] of Object.entries(backlogs)) {
    for (const truncates of [false, true]) {
      const { received, requests, window } = drain(times, { since, now, truncates });
      const expected = times.map((created, index) => ({ id: `m${index}`, created }))
        .sort((a, b) => a.created - b.created).map((record) => record.id);
      assert.deepEqual(received.slice().sort(), expected.slice().sort(), `${name}, truncating ${truncates}: every record came`);
      if (!truncates) assert.deepEqual(received, expected, `${name}: oldest first`);
      // Halving a seven-day window down to a millisecond takes 30 steps: a window of 100 never
      // costs more than twice that.
      assert.ok(requests <= 60 * Math.ceil((times.length + 1) / 100), `${name}, truncating ${truncates}: ${requests} requests`);
      assert.equal(window.until, null, "caught up: the next round asks without an upper bound");
      assert.ok(window.since >= Math.max(since, ...times) && window.since <= now, `${name}: goes on from what was read through`);
    }
  }
});

test("a window's request carries until only while a backlog is read", () => {
  assert.deepEqual(windowRequest(openWindow(5), [{ name: "a", kind: "direct" }]), { since: 5, monitors: [{ name: "a", kind: "direct" }] });
  assert.deepEqual(windowRequest({ since: 5, until: 9, width: 4 }, []), { since: 5, monitors: [], until: 9 });
  // Over 100 records in one millisecond: that millisecond is passed over, not asked for forever.
  const step = nextWindow({ since: 5, until: 6, width: 1 }, { kind: "limit" }, 100);
  assert.deepEqual(step.window, { since: 6, until: null, width: 0 });
  assert.equal(step.skipped, true);
  const truncated = nextWindow(openWindow(7), { kind: "batch", records: Array.from({ length: 100 }, () => ({ created: 7 })), full: true }, 100);
  assert.deepEqual([truncated.window.since, truncated.skipped], [8, true]);
});

test("the inbox's list answer is read defensively, and stored records go ahead of unsaved ones once", () => {
  const entry = (id, created, handled = false) => ({
    source: "feed", arrived: 1, handled, handled_at: 0,
    record: { account: "vorlinn-7", conversation: "张伟", sender: "张伟", id, kind: "direct", text: `t${id}`, created },
  });
  const listed = acceptList({
    messages: [entry("b", 20, true), { source: "wechat", record: { id: "x" } }, entry("a", 10)],
    next: { created: 10, id: "a" }, unhandled: 1, recovered: "",
    cursors: [{ source: "wechat", conversation: "项目群", newest: 9 }, { conversation: 3 }],
  });
  assert.deepEqual(listed.messages.map((record) => [record.id, record.handled, record.source]), [["b", true, "feed"], ["a", false, "feed"]]);
  assert.deepEqual(listed.cursors, [{ source: "notification", conversation: "项目群", newest: 9 }]);
  assert.deepEqual(listed.next, { created: 10, id: "a" });
  assert.equal(acceptList({ messages: [] }), null);
  assert.equal(acceptList(undefined), null);

  const unsaved = addPending(addPending([], [record("a", 10), record("c", 30)]), [record("c", 30), record("d", 5)]);
  assert.deepEqual(unsaved.map((item) => item.id), ["a", "c", "d"]);
  assert.deepEqual(shownMessages(listed.messages, unsaved).map((item) => [item.id, Boolean(item.pending)]),
    [["c", true], ["d", true], ["b", false], ["a", false]]);
});

test("an inbox that cannot be used is told in words, with what the page keeps", () => {
  const cases = [
    [{ status: 503, text: "inbox unavailable: database locked by another program\n" }, "收件箱正被另一个程序占用。页面保留已显示的消息，稍后自动重试。"],
    [{ status: 503, text: "inbox unavailable: database cannot be written\n" }, /^收件箱无法写入/],
    [{ status: 503, text: "inbox unavailable\n" }, "收件箱暂时无法使用。页面保留已显示的消息，稍后自动重试。"],
    [{ status: 0, failure: "network" }, /^无法连接本地服务/],
    [{ status: 400, text: "invalid request\n" }, "收件箱出错（HTTP 400：invalid request）。"],
    [{ status: 200 }, ""],
  ];
  for (const [answer, words] of cases) {
    if (words instanceof RegExp) assert.match(inboxProblem(answer), words, JSON.stringify(answer));
    else assert.equal(inboxProblem(answer), words, JSON.stringify(answer));
  }
  assert.match(inboxProblem({ status: 503, text: "inbox unavailable\n" }, "关注列表暂时无法读取或修改"), /关注列表暂时无法读取或修改，稍后自动重试/);
});

test("the title shows the count still to handle", () => {
  assert.equal(titleWithCount("Calvetra", 3), "(3) Calvetra");
  assert.equal(titleWithCount("Calvetra", 0), "Calvetra");
});

const answer = (status, body, json) => ({ status, text: body, json });

test("each source's answers are told in words", () => {
  const batch = { status: "ok", messages: [{ id: "1-2", account: "x", conversation: "A", kind: "group", text: "hi", created: 5 }, { id: 3 }] };
  const ok = notificationState(answer(200, "", batch));
  assert.equal(ok.tone, "ok");
  assert.deepEqual(ok.records.map((item) => [item.id, item.kind, item.source]), [["1-2", "group", "notification"]]);
  const cases = [
    [notificationState, answer(200, "", { status: "permission", messages: [] }), "warn", /未允许读取通知/],
    [notificationState, answer(200, "", { status: "unavailable", messages: [] }), "warn", /暂时读不到系统通知/],
    [notificationState, answer(200, "not json", undefined), "error", /无法识别/],
    [notificationState, answer(503, "notification reader busy\n"), "quiet", /正忙/],
    [notificationState, answer(503, "notification reader unavailable\n"), "warn", /通知读取器不可用/],
    [notificationState, answer(400, "invalid monitor conversation\n"), "error", /不接受的会话/],
    [notificationState, answer(404, "404 page not found\n"), "error", /HTTP 404/],
    [notificationState, { status: 0, failure: "network" }, "error", /无法连接本地服务/],
    [feedState, answer(503, "backend offline\n"), "warn", /^服务离线$/],
    [feedState, answer(502, "invalid feed\n"), "error", /^服务返回了无效数据$/],
    [feedState, answer(409, "feed exceeds batch limit\n"), "warn", /超过 100 条/],
    [feedState, answer(400, "invalid request\n"), "error", /不接受这次请求/],
    [feedState, answer(500, "boom\n"), "error", /HTTP 500：boom/],
  ];
  for (const [describe, given, tone, words] of cases) {
    const state = describe(given);
    assert.equal(state.tone, tone, JSON.stringify(given));
    assert.match(state.words, words);
    assert.deepEqual(state.records, []);
  }
  assert.equal(feedState(answer(409, "feed exceeds batch limit\n")).limit, true);
});

test("cloud addresses are judged as the recognition route judges them", () => {
  const dashscope = "https://dashscope.aliyuncs.com";
  const accepted = [
    `${dashscope}/compatible-mode/v1`, `${dashscope}/compatible-mode/v1/`, `${dashscope}/compatible-mode/v1/chat/completions`,
    `${dashscope}/compatible-mode/v1/chat/completions/`, `${dashscope}/compatible-mode/v1#`, `HTTPS://dashscope.aliyuncs.com/compatible-mode/v1`,
    "https://ark.cn-beijing.volces.com/api/v3", "https://dashscope-intl.aliyuncs.com/compatible-mode/v1",
    "https://ws-abc-1.cn-beijing.maas.aliyuncs.com/compatible-mode/v1",
  ];
  const refused = [
    dashscope, `${dashscope}/`, `${dashscope}/compatible-mode`, `${dashscope}/compatible-mode/v1//`,
    "https://ark.cn-beijing.volces.com/compatible-mode/v1", `http://dashscope.aliyuncs.com/compatible-mode/v1`,
    "https://dashscope.aliyuncs.com:443/compatible-mode/v1", "https://@dashscope.aliyuncs.com/compatible-mode/v1",
    `${dashscope}/compatible-mode/v1?`, `${dashscope}/compatible-mode/v1#x`, "https://DASHSCOPE.aliyuncs.com/compatible-mode/v1",
    "https://ws-ABC.cn-beijing.maas.aliyuncs.com/compatible-mode/v1", "https://ws-a_b.cn-beijing.maas.aliyuncs.com/compatible-mode/v1",
    `${dashscope}/compatible-mode%2Fv1`, `${dashscope}/compatible-mode/./v1`, " https://dashscope.aliyuncs.com/compatible-mode/v1",
    "https://example.com/compatible-mode/v1", "not a url",
  ];
  for (const base of accepted) assert.equal(isAllowedBase(base), true, base);
  for (const base of refused) assert.equal(isAllowedBase(base), false, base);
});

test("a bare workspace host is completed, and a missing or plain scheme is named", () => {
  const full = "https://ws-abc.cn-beijing.maas.aliyuncs.com/compatible-mode/v1";
  const cases = [
    ["ws-abc.cn-beijing.maas.aliyuncs.com", full],
    [" ws-abc.cn-beijing.maas.aliyuncs.com/ ", full],
    ["ws-abc.cn-beijing.maas.aliyuncs.com/compatible-mode/v1", full],
    [full, full],
    ["http://ws-abc.cn-beijing.maas.aliyuncs.com/compatible-mode/v1", "http://ws-abc.cn-beijing.maas.aliyuncs.com/compatible-mode/v1"],
    ["example.com/compatible-mode/v1", "example.com/compatible-mode/v1"],
  ];
  for (const [typed, expected] of cases) assert.equal(completeWorkspace(typed), expected, typed);
  const request = { model: "qwen-vl-ocr-latest", key: "sk-1", image: "data:image/png;base64,AAAA" };
  assert.match(buildRequest({ ...request, base: "http://ws-abc.cn-beijing.maas.aliyuncs.com/compatible-mode/v1" }).error, /必须以 https:\/\/ 开头/);
  assert.match(buildRequest({ ...request, base: "example.com/compatible-mode/v1" }).error, /缺少开头的 https:\/\//);
  assert.match(buildRequest({ ...request, base: "https://example.com/compatible-mode/v1" }).error, /不在允许范围内/);
});

test("model names and keys follow the recognition route's limits", () => {
  assert.equal(isValidModel("q" + "w".repeat(159)), true);
  assert.equal(isValidModel("q" + "w".repeat(160)), false);
  assert.equal(isValidModel("-qwen"), false);
  assert.equal(isValidModel("qwen-vl:ocr/v1.2_x"), true);
  assert.equal(isValidModel("qwen\n"), false);
  assert.deepEqual(checkKey("k".repeat(512)), { key: "k".repeat(512) });
  assert.match(checkKey("k".repeat(513)).error, /最多 512 字节/);
  assert.match(checkKey("密".repeat(171)).error, /最多 512 字节/, "bytes, not characters");
  assert.deepEqual(checkKey(" sk-abc\n"), { key: "sk-abc" }, "a pasted line break is dropped");
  assert.match(checkKey("sk abc").error, /空格或换行/);
  assert.match(checkKey("sk\tabc").error, /空格或换行/);
  assert.match(checkKey("sk\u0001abc").error, /控制字符/);
  assert.match(checkKey("").error, /请输入/);
});

test("only PNG and JPEG images of a size the route takes are sent", () => {
  assert.equal(imageType(Uint8Array.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0])), "png");
  assert.equal(imageType(Uint8Array.from([0xff, 0xd8, 0xff, 0xe0])), "jpeg");
  assert.equal(imageType(new TextEncoder().encode("GIF89a")), "");
  const good = { base: "https://dashscope.aliyuncs.com/compatible-mode/v1", model: "qwen-vl-ocr-latest", key: "sk-1", image: "data:image/png;base64,AAAA" };
  assert.deepEqual(buildRequest(good), { body: good });
  assert.match(buildRequest({ ...good, image: "" }).error, /截图/);
  assert.match(buildRequest({ ...good, base: "https://example.com/v1" }).error, /云端地址/);
  assert.match(buildRequest({ ...good, model: "" }).error, /模型名称/);
  assert.match(buildRequest({ ...good, key: "" }).error, /密钥/);
  assert.match(buildRequest({ ...good, image: "data:image/png;base64," + "A".repeat(8 * 1024 * 1024) }).error, /图片过大/);
});

test("a local recognition sends the image alone, and its refusals are shown in the route's words", () => {
  const image = "data:image/png;base64,AAAA";
  assert.deepEqual(buildLocalRequest({ image }), { body: { image } });
  assert.match(buildLocalRequest({ image: "" }).error, /截图/);
  assert.match(buildLocalRequest({ image: "data:image/png;base64," + "A".repeat(8 * 1024 * 1024) }).error, /图片过大/);
  const cases = [
    [{ status: 200, json: { text: "第一行\nline" } }, { text: "第一行\nline" }],
    [{ status: 200, json: { text: "" } }, { text: "" }],
    [{ status: 400, text: "图片太大\n" }, { error: "图片太大" }],
    [{ status: 503, text: "本机文字识别正忙\n" }, { error: "本机文字识别正忙" }],
    [{ status: 503, text: "本机文字识别不可用\n" }, { error: "本机文字识别不可用" }],
    [{ status: 502, text: "本机文字识别失败\n" }, { error: "本机文字识别失败" }],
    [{ status: 503, text: "" }, { error: "识别失败（HTTP 503）。" }],
    [{ status: 503, text: "503 Service Unavailable\n" }, { error: "本机暂时忙不过来，请稍后重试。" }],
    [{ status: 408, text: "408 Request Timeout\n" }, { error: "识别失败（HTTP 408）。" }],
  ];
  for (const [answer, outcome] of cases) assert.deepEqual(recognitionResult(answer), outcome, JSON.stringify(answer));
});

test("the clipboard history keeps distinct texts, newest first, and survives in storage", () => {
  let history = [];
  for (const text of ["a", "b", "", "b", "a", "c"]) history = rememberText(history, text, 3);
  assert.deepEqual(history, ["c", "a", "b"]);
  assert.deepEqual(rememberText(["x", "y", "z"], "w", 3), ["w", "x", "y"]);
  const kept = new Map();
  const storage = { getItem: (key) => kept.get(key) ?? null, setItem: (key, value) => kept.set(key, value) };
  saveHistory(storage, history);
  assert.deepEqual(loadHistory(storage), ["c", "a", "b"]);
  kept.set("calvetra.clipboard-history", JSON.stringify(["a", 3, "", null, "b"]));
  assert.deepEqual(loadHistory(storage), ["a", "b"]);
  kept.set("calvetra.clipboard-history", "{broken");
  assert.deepEqual(loadHistory(storage), []);
});

test("the inbox's events wake the panel that shows what changed; a lost stream is told once", () => {
  assert.equal(inboxChange('{"change":3,"what":"messages"}'), "messages");
  assert.equal(inboxChange('{"change":0,"what":"watch"}'), "watch");
  for (const data of ["", "{", "null", '{"what":"watch"}', '{"change":1,"what":"other"}', '{"change":"1","what":"watch"}']) {
    assert.equal(inboxChange(data), null, data);
  }

  const opened = [];
  class FakeEventSource {
    constructor(url) {
      this.url = url;
      this.closed = false;
      opened.push(this);
    }
    close() {
      this.closed = true;
    }
  }
  const events = createInboxEvents({ EventSourceClass: FakeEventSource, locks: null });
  const seen = [];
  events.on("messages", () => seen.push("messages"));
  events.on("watch", () => seen.push("watch"));
  events.onLost(() => seen.push("lost"));
  events.open("/t/inbox-events");
  events.open("/t/inbox-events");
  assert.equal(opened.length, 1, "one stream for the window");
  const [source] = opened;
  source.onmessage({ data: '{"change":1,"what":"watch"}' });
  source.onmessage({ data: "not json" });
  source.onmessage({ data: '{"change":2,"what":"messages"}' });
  source.onerror();
  source.onerror();
  assert.deepEqual(seen, ["watch", "messages", "lost"]);
  assert.ok(source.closed, "a failed stream is closed, not retried by the browser");
  events.open("/t/inbox-events");
  assert.equal(opened.length, 1, "a lost stream stays lost until the window stops");
  events.close();
  events.open("/t/inbox-events");
  assert.equal(opened.length, 2, "opened again at the next start");

  const without = createInboxEvents({ EventSourceClass: null });
  let lost = 0;
  without.onLost(() => { lost += 1; });
  without.open("/t/inbox-events");
  assert.equal(lost, 1);
});

// The browser's parts that the windows share a stream through, in memory: a lock manager that
// grants each name to one holder at a time, in the order asked; channels that hand each message
// to the other open channels of the name; event sources that the test drives.
function sharedBrowser() {
  const held = new Set();
  const queues = new Map();
  async function run(name, entry, lock) {
    try {
      entry.resolve(await entry.callback(lock));
    } catch (error) {
      entry.reject(error);
    }
    if (lock) {
      held.delete(name);
      grant(name);
    }
  }
  function grant(name) {
    const queue = queues.get(name) ?? [];
    if (held.has(name) || queue.length === 0) return;
    held.add(name);
    run(name, queue.shift(), { name });
  }
  const locks = {
    request(name, options, callback) {
      return new Promise((resolve, reject) => {
        const entry = { callback, resolve, reject };
        if (!queues.has(name)) queues.set(name, []);
        const queue = queues.get(name);
        if (options.ifAvailable) {
          if (held.has(name) || queue.length > 0) {
            run(name, entry, null);
          } else {
            held.add(name);
            run(name, entry, { name });
          }
          return;
        }
        options.signal?.addEventListener("abort", () => {
          const at = queue.indexOf(entry);
          if (at < 0) return;
          queue.splice(at, 1);
          reject(new Error("aborted"));
        });
        queue.push(entry);
        grant(name);
      });
    },
  };
  const channels = new Set();
  class Channel {
    constructor(name) {
      this.name = name;
      channels.add(this);
    }
    postMessage(data) {
      for (const other of channels) if (other !== this && other.name === this.name) other.onmessage?.({ data: structuredClone(data) });
    }
    close() {
      channels.delete(this);
    }
  }
  const sources = [];
  class Source {
    constructor(url) {
      this.url = url;
      this.closed = false;
      sources.push(this);
    }
    close() {
      this.closed = true;
    }
  }
  return { locks, BroadcastChannelClass: Channel, EventSourceClass: Source, sources, openSources: () => sources.filter((source) => !source.closed) };
}

// Every promise the lock manager chained has run.
const settle = () => new Promise((resolve) => setImmediate(resolve));

test("one window holds the stream and relays it; the next in line takes over; a failed one polls and stays out of line", async () => {
  const browser = sharedBrowser();
  const windows = {};
  function openWindow(name) {
    const log = [];
    const doc = new EventTarget();
    const stream = openSharedEvents("/t/text-events", {
      name: "text-events", locks: browser.locks, BroadcastChannelClass: browser.BroadcastChannelClass, EventSourceClass: browser.EventSourceClass, doc,
      onData: (data) => log.push(data), onLost: () => log.push("lost"), onResync: () => log.push("resync"),
    });
    windows[name] = { log, doc, stream };
  }
  const logs = () => Object.fromEntries(Object.entries(windows).map(([name, { log }]) => [name, log.join(" ")]));

  for (const name of ["a", "b", "c", "d"]) openWindow(name);
  await settle();
  assert.equal(browser.sources.length, 1, "one stream for four windows");
  browser.sources[0].onmessage({ data: "1" });
  windows.b.doc.dispatchEvent(new Event("resume"));
  windows.a.doc.dispatchEvent(new Event("resume"));
  assert.deepEqual(logs(), { a: "1", b: "resync 1 resync", c: "resync 1", d: "resync 1" });

  // The leader closes, and one that waits in line stops: the next still waiting opens the stream.
  windows.a.stream.close();
  windows.c.stream.close();
  await settle();
  assert.equal(browser.openSources().length, 1);
  assert.equal(browser.sources.length, 2, "b took over");
  browser.sources[1].onmessage({ data: "2" });
  assert.deepEqual(logs(), { a: "1", b: "resync 1 resync 2", c: "resync 1", d: "resync 1 2" });

  // b's stream fails: b polls (lost) and still takes what d, leading now, relays.
  browser.sources[1].onerror();
  browser.sources[1].onerror();
  await settle();
  assert.equal(browser.sources.length, 3, "d took over");
  browser.sources[2].onmessage({ data: "3" });
  assert.deepEqual(logs(), { a: "1", b: "resync 1 resync 2 lost 3", c: "resync 1", d: "resync 1 2 3" });

  // d fails too: b, whose stream failed before, does not try again.
  browser.sources[2].onerror();
  await settle();
  assert.equal(browser.sources.length, 3);
  assert.equal(browser.openSources().length, 0);
  assert.equal(logs().d, "resync 1 2 3 lost");
  for (const { stream } of Object.values(windows)) stream.close();
});

test("without locks, channels or EventSource each window falls back to what it had alone", async () => {
  const browser = sharedBrowser();
  const cases = [
    ["no locks", { locks: null }, 2],
    ["no BroadcastChannel", { BroadcastChannelClass: null }, 2],
  ];
  for (const [what, missing, streams] of cases) {
    const before = browser.sources.length;
    const opened = [0, 1].map(() => openSharedEvents("/t/inbox-events", {
      name: "inbox-events", locks: browser.locks, BroadcastChannelClass: browser.BroadcastChannelClass, EventSourceClass: browser.EventSourceClass,
      ...missing, onData() {}, onLost() {}, onResync() { assert.fail(`${what}: no window follows another`); },
    }));
    await settle();
    assert.equal(browser.sources.length - before, streams, `${what}: a stream per window`);
    for (const stream of opened) stream.close();
  }
  let lost = 0;
  openSharedEvents("/t/inbox-events", {
    name: "inbox-events", locks: browser.locks, BroadcastChannelClass: browser.BroadcastChannelClass, EventSourceClass: null,
    onData() {}, onLost() { lost += 1; }, onResync() {},
  });
  await settle();
  assert.equal(lost, 1, "no EventSource: lost at once, and the window polls");
});

// A window that joins the sources' share: `log` tells when it was to poll or to follow, `shown`
// the feed's words last relayed to it, `relays` how many states it was relayed; `state` is what
// it shows, handed to a window that asks.
function joinSources(browser, { locks = browser.locks, BroadcastChannelClass = browser.BroadcastChannelClass } = {}) {
  const window = { log: [], shown: "", relays: 0, doc: new EventTarget(), state: feedShown("正在读取…") };
  window.share = joinSharedSources({
    locks, BroadcastChannelClass, doc: window.doc,
    onLead: ({ alone }) => window.log.push(alone ? "lead alone" : "lead"),
    onFollow: () => window.log.push("follow"),
    onRelayed: (state) => {
      window.shown = state.sources.feed.words;
      window.relays += 1;
    },
    current: () => window.state,
  });
  return window;
}

function feedShown(words, extra = {}) {
  return { sources: { feed: { tone: "warn", words } }, pending: [], writeTrouble: "", ...extra };
}

// Sets what the window shows and shares it.
function show(window, words) {
  window.state = feedShown(words);
  window.share.share(window.state);
}

test("one window polls the sources and relays what they show; the next in line takes over at once", async () => {
  const browser = sharedBrowser();
  const windows = {};
  for (const name of ["a", "b", "c"]) windows[name] = joinSources(browser);
  await settle();
  const seen = (field) => Object.fromEntries(Object.entries(windows).map(([name, window]) => [name, field(window)]));
  const roles = () => seen((window) => window.log.join(", "));
  const shown = () => seen((window) => window.shown);
  assert.deepEqual(roles(), { a: "lead", b: "follow", c: "follow" });
  assert.deepEqual(shown(), { a: "", b: "正在读取…", c: "正在读取…" }, "each window that joins is told the current state");

  // Each distinct state once; a window that follows shares nothing.
  const before = windows.b.relays;
  show(windows.a, "服务离线");
  windows.a.share.share(feedShown("服务离线"));
  show(windows.b, "b 不该发出");
  assert.equal(windows.b.relays - before, 1, "the same state is relayed once");
  assert.deepEqual(shown(), { a: "", b: "服务离线", c: "服务离线" });

  // A window that joins, or wakes from being frozen, is told the current state.
  windows.d = joinSources(browser);
  windows.c.shown = "";
  windows.c.doc.dispatchEvent(new Event("resume"));
  await settle();
  assert.deepEqual(shown(), { a: "", b: "服务离线", c: "服务离线", d: "服务离线" });

  // The polling window closes and one in line stops: the next still waiting polls at once, and
  // what it shows reaches the windows that remain; a closed window sends nothing.
  windows.c.share.close();
  windows.a.share.close();
  await settle();
  assert.deepEqual(roles(), { a: "lead", b: "follow, lead", c: "follow", d: "follow" });
  show(windows.b, "等待超时");
  show(windows.a, "a 已关闭");
  assert.deepEqual(shown(), { a: "", b: "服务离线", c: "服务离线", d: "等待超时" });

  // A new leader's first state reaches the windows that followed the one before, even unchanged.
  windows.e = joinSources(browser);
  await settle();
  windows.b.share.close();
  await settle();
  const relays = { d: windows.d.relays, e: windows.e.relays };
  show(windows.d, "等待超时");
  assert.deepEqual(roles(), { a: "lead", b: "follow, lead", c: "follow", d: "follow, lead", e: "follow" });
  assert.equal(windows.e.shown, "等待超时");
  assert.deepEqual({ d: windows.d.relays - relays.d, e: windows.e.relays - relays.e }, { d: 0, e: 1 }, "relayed to the others, not to itself");
  windows.d.share.close();
  windows.e.share.close();
});

test("without locks or channels every window polls the sources alone", async () => {
  const browser = sharedBrowser();
  for (const missing of [{ locks: null }, { BroadcastChannelClass: null }, { locks: {} }]) {
    const windows = [joinSources(browser, missing), joinSources(browser, missing)];
    await settle();
    for (const window of windows) {
      assert.deepEqual(window.log, ["lead alone"], JSON.stringify(Object.keys(missing)));
      window.share.share(feedShown("只在本窗口"));
      window.share.close();
    }
  }
});

test("a relayed state keeps only the parts of its shape", () => {
  const pendingRecord = { id: "wxid_zhang.1", source: "feed", conversation: "张伟", kind: "direct", sender: "", text: "两箱苹果", created: 5 };
  const cases = [
    [feedShown("服务离线", { pending: [pendingRecord], writeTrouble: "收件箱正被另一个程序占用" }),
      feedShown("服务离线", { pending: [pendingRecord], writeTrouble: "收件箱正被另一个程序占用" })],
    [{ sources: { feed: { tone: "loud", words: "x" }, notification: { tone: "ok", words: 3 }, other: null } }, { sources: {}, pending: [], writeTrouble: "" }],
    [{ pending: [{ ...pendingRecord, id: "" }, { ...pendingRecord, created: "5" }, { ...pendingRecord, source: "other" }, null, "x"], writeTrouble: 1 },
      { sources: {}, pending: [], writeTrouble: "" }],
    [null, { sources: {}, pending: [], writeTrouble: "" }],
  ];
  for (const [given, expected] of cases) assert.deepEqual(relayedState(given), expected, JSON.stringify(given));
});
