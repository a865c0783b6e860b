// The page's rules without a browser: the fragment, the watch list's checks, the message list's
// merging and source states, the recognition checks and the clipboard history.

import assert from "node:assert/strict";
import { test } from "node:test";

import { parseFragment, pingState } from "../../web/engine/connection.js";
import { rememberText } from "../../web/engine/clipboard_history.js";
import { feedState, mergeMessages, narrowedSince, nextSince, notificationState } from "../../web/engine/message_list.js";
import { buildLocalRequest, buildRequest, checkKey, imageType, isAllowedBase, isValidModel, recognitionResult } from "../../web/engine/recognition.js";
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

test("merging keeps one record per id, newest first, within the limit", () => {
  const first = mergeMessages([], [record("a", 10), record("b", 30)]);
  const second = mergeMessages(first, [record("b", 30, "notification"), record("c", 20), record("d", 30)]);
  assert.deepEqual(second.map((item) => item.id), ["b", "d", "c", "a"]);
  assert.equal(second[0].source, "feed", "the first copy of an id stays");
  assert.deepEqual(mergeMessages(second, [], 2).map((item) => item.id), ["b", "d"]);
});

test("since moves to the newest creation time and halves towards now after an over-full feed", () => {
  assert.equal(nextSince(100, [record("a", 150), record("b", 120)]), 150);
  assert.equal(nextSince(100, []), 100);
  assert.equal(narrowedSince(1000, 2000), 1500);
  assert.equal(narrowedSince(1000, 1001), 1001);
  assert.equal(narrowedSince(3000, 2000), 3000);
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
    [feedState, answer(503, "backend offline\n"), "warn", /好友动态服务离线/],
    [feedState, answer(502, "invalid feed\n"), "error", /无效数据/],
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
  ];
  for (const [answer, outcome] of cases) assert.deepEqual(recognitionResult(answer), outcome, JSON.stringify(answer));
});

test("the clipboard history keeps distinct texts, newest first", () => {
  let history = [];
  for (const text of ["a", "b", "", "b", "a", "c"]) history = rememberText(history, text, 3);
  assert.deepEqual(history, ["c", "a", "b"]);
  assert.deepEqual(rememberText(["x", "y", "z"], "w", 3), ["w", "x", "y"]);
});
