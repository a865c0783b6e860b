// The page in headless Chromium against the real clipboard-host executable: the browser sends its
// own Origin and Sec-Fetch-Site headers, so these runs also prove that the gate admits the page.

import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import fs from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import { isDeepStrictEqual, promisify } from "node:util";

import { launchBrowser, openPage } from "./browser.mjs";
import { freePort, routeIsServed, setClipboardText, sourceRoot, startDisplay, startFeedService, startHost, waitFor } from "./host_harness.mjs";
import { expectCount, expectText, expectValue, expectVisible, waitForValue } from "./page_waits.mjs";

const executable = process.env.CLIPBOARD_HOST_EXECUTABLE;
const artifacts = process.env.CLIPBOARD_HOST_ARTIFACTS || path.join(os.tmpdir(), "clipboard-host-artifacts");
const png = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==", "base64");
const secretKey = "sk-test-3f9c2a71d4e8b605";

let display;
let host;
let browser;

before(async () => {
  assert.ok(executable, "CLIPBOARD_HOST_EXECUTABLE names the executable under test");
  await fs.mkdir(artifacts, { recursive: true });
  display = await startDisplay();
  // The recognition call goes through a proxy that is not there: the route then answers its
  // network error without anything leaving the machine.
  const deadProxy = `http://127.0.0.1:${await freePort()}`;
  host = await startHost({
    executable,
    environment: {
      DISPLAY: display.display ?? undefined,
      HTTPS_PROXY: deadProxy, https_proxy: deadProxy,
      NO_PROXY: undefined, no_proxy: undefined, ALL_PROXY: undefined, all_proxy: undefined,
    },
  });
  for (const [word, method] of [["text", "GET"], ["wechat-notifications", "POST"], ["local-friend-feed", "POST"], ["ocr", "POST"], ["ocr-local", "POST"]]) {
    assert.ok(await routeIsServed(host, word, method), `the executable serves its ${word} route`);
  }
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  const code = await host?.stop();
  await display?.stop?.();
  assert.equal(code, 0, `the executable ends with its client shell, with status 0; its standard error: ${host?.errorOutput()}`);
});

async function openConnected(t, options, on = host) {
  const opened = await openPage(browser, options);
  t.after(() => opened.context.close());
  await opened.page.goto(on.url);
  await opened.page.locator("#connection", { hasText: "本地服务已连接" }).waitFor();
  return opened;
}

async function addConversation(page, name, kind = "direct") {
  await page.fill("#watch-name", name);
  await page.selectOption("#watch-kind", kind);
  await page.press("#watch-name", "Enter");
}

// A program of the test's own, for a test that changes what the program keeps (the inbox).
async function startOwnHost(t) {
  const own = await startHost({ executable });
  t.after(() => own.stop());
  return own;
}

// Accepts a value deeply equal to `expected` (for waitForValue).
const equalTo = (expected) => (value) => isDeepStrictEqual(value, expected);

// Counts, by route word, the service routes' answers that reach the page from now on.
function countAnswers(page) {
  const counts = {};
  page.on("requestfinished", (request) => {
    const word = /^\/[0-9a-f]{32}\/([a-z-]+)$/.exec(new URL(request.url()).pathname)?.[1];
    if (word) counts[word] = (counts[word] ?? 0) + 1;
  });
  return counts;
}

test("the page loads without errors, clears the fragment and shows the server connected", async (t) => {
  const { page, problems } = await openConnected(t, { viewport: { width: 800, height: 600 } });
  await waitForValue(() => page.evaluate(() => location.hash), equalTo(""), "the fragment to be cleared");
  await waitForValue(() => page.url(), equalTo(`${host.origin}/index.html`), "the address without the fragment");
  await expectVisible(page.locator("#notice"), false);
  // A few rounds of the ping, then nothing may have gone wrong. The clipboard's text comes by its
  // event stream (its poll is only the fallback; clipboard_events_test.mjs shows it).
  const answers = countAnswers(page);
  await waitFor(() => answers.ping >= 2,
    { what: "two more pings", lastSeen: () => JSON.stringify(answers) });
  await page.screenshot({ path: path.join(artifacts, "page-800x600.png") });
  assert.deepEqual(problems, []);
  // A reload keeps the connection for this tab, though the address no longer holds it.
  await page.reload();
  await page.locator("#connection", { hasText: "本地服务已连接" }).waitFor();
});

test("a page opened without a token, or with a token of no server, says so and calls nothing", async (t) => {
  const { page, context, problems } = await openPage(browser);
  t.after(() => context.close());
  const calls = [];
  page.on("requestfinished", (request) => { if (/\/[0-9a-f]{32}\//.test(request.url())) calls.push(request.url()); });
  await page.goto(`${host.origin}/index.html`);
  await page.locator("#notice", { hasText: "页面缺少连接令牌" }).waitFor();
  await expectText(page.locator("#connection"), "未连接");
  // A connected page's refreshes each begin with a call at once. A timer queued now runs after
  // any the page queued when it started, and the second page's ping below is answered later
  // still: by then the first page would have called.
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));

  // A fragment change alone does not reload the page: the second case gets a page of its own.
  const port = new URL(host.origin).port;
  const other = await context.newPage();
  await other.goto(`${host.origin}/index.html#clipboard=${port}.${"0".repeat(32)}`);
  await other.locator("#notice", { hasText: "不认识这个连接令牌" }).waitFor();
  await expectText(other.locator("#connection"), "连接令牌无效");
  assert.deepEqual(calls, [], "the page without a token called nothing");
  assert.deepEqual(problems, []);
});

test("the watch list is edited, checked like the server checks it, and kept in the inbox", async (t) => {
  const { page, problems } = await openConnected(t, undefined, await startOwnHost(t));
  const error = page.locator("#watch-error");
  await addConversation(page, "   ");
  await expectText(error, "请输入会话名称。");
  await addConversation(page, "长".repeat(129));
  await expectText(error, "会话名称最多 128 个字符。");
  await waitForValue(() => page.getAttribute("#watch-name", "aria-invalid"), equalTo("true"), "the name field marked invalid");
  await addConversation(page, " 张三 ");
  await expectVisible(error, false);
  await expectCount(page.locator('#watch-list li[data-name="张三"]'), 1);
  await addConversation(page, "张三", "group");
  await expectText(error, "这个会话已在关注列表中。");
  await addConversation(page, "长".repeat(128), "group");
  await expectCount(page.locator("#watch-list li"), 2);
  await addConversation(page, "项目群", "group");
  await expectText(page.locator("#watch-count"), "3 / 100");

  // A changed kind is the conversation watched anew: it moves to the end.
  await page.locator('#watch-list li[data-name="张三"] select').selectOption("group");
  await page.locator(`#watch-list li[data-name="${"长".repeat(128)}"] button`).click();
  const shownNames = () => page.locator("#watch-list .watch-name").allTextContents();
  await waitForValue(shownNames, equalTo(["项目群", "张三"]), "the edited watch list");
  await expectValue(page.locator('#watch-list li[data-name="张三"] select'), "group");

  await page.reload();
  await page.locator("#connection", { hasText: "本地服务已连接" }).waitFor();
  await waitForValue(shownNames, equalTo(["项目群", "张三"]), "the stored watch list shown again");
  await expectValue(page.locator('#watch-list li[data-name="张三"] select'), "group");
  assert.deepEqual(problems, []);
});

test("the recognition form explains each refusal before anything is sent", async (t) => {
  const { page, problems } = await openConnected(t);
  const sent = [];
  page.on("requestfinished", (request) => { if (request.url().endsWith("/ocr")) sent.push(request); });
  const error = page.locator("#ocr-error");
  const submit = () => page.click("#ocr-submit");

  await submit();
  await expectText(error, /请先粘贴、拖入或选择一张截图/);
  // The page reads the chosen file before it judges it.
  await page.setInputFiles("#ocr-file", { name: "anim.gif", mimeType: "image/png", buffer: Buffer.from("GIF89a\x01\x00\x01\x00") });
  await expectText(error, "只支持 PNG 或 JPEG 图片。");
  await page.setInputFiles("#ocr-file", { name: "shot.png", mimeType: "image/png", buffer: png });
  await page.locator("#ocr-preview").waitFor();
  await expectText(page.locator("#ocr-drop-hint"), /shot\.png/);
  // A wrong file after a good one: the good one stays chosen, and the panel says so.
  await page.setInputFiles("#ocr-file", { name: "notes.txt", mimeType: "text/plain", buffer: Buffer.from("not an image") });
  await expectText(error, "只支持 PNG 或 JPEG 图片。仍选用之前的截图。");
  await expectText(page.locator("#ocr-drop-hint"), /shot\.png/);
  await expectVisible(page.locator("#ocr-preview"));

  await page.selectOption("#ocr-provider", "workspace");
  await page.fill("#ocr-workspace", "https://ws-demo.cn-beijing.maas.aliyuncs.com:8443/compatible-mode/v1");
  await submit();
  await expectText(error, /云端地址不在允许范围内/);
  await page.fill("#ocr-workspace", "http://ws-demo.cn-beijing.maas.aliyuncs.com/compatible-mode/v1");
  await submit();
  await expectText(error, /必须以 https:\/\/ 开头/);
  // A bare workspace host, as copied from the console, is completed.
  await page.fill("#ocr-workspace", "ws-demo.cn-beijing.maas.aliyuncs.com");
  await page.press("#ocr-workspace", "Tab");
  await expectValue(page.locator("#ocr-workspace"), "https://ws-demo.cn-beijing.maas.aliyuncs.com/compatible-mode/v1");
  await page.fill("#ocr-model", "-qwen");
  await submit();
  await expectText(error, /模型名称无效/);
  await page.fill("#ocr-model", "qwen-vl-ocr-latest");
  await submit();
  await expectText(error, "请输入 API 密钥。");
  await page.fill("#ocr-key", "sk abc");
  await page.press("#ocr-key", "Enter");
  await expectText(error, "API 密钥不能包含空格或换行。");
  // A refused key is not left on screen either.
  await expectValue(page.locator("#ocr-key"), "");
  assert.deepEqual(sent, []);
  assert.deepEqual(problems, []);
});

test("the key stays in memory, is never shown again, and is stored only when remembered", async (t) => {
  const { page, problems } = await openConnected(t);
  await page.selectOption("#ocr-provider", "dashscope");
  const storedKey = () => page.evaluate(() => localStorage.getItem("calvetra.recognition-key"));
  // Anywhere in the document or in a field, shown or hidden.
  const keyOnScreen = () => page.evaluate((key) => {
    const values = Array.from(document.querySelectorAll("input, textarea"), (field) => field.value);
    return values.includes(key) || document.documentElement.outerHTML.includes(key);
  }, secretKey);

  await page.fill("#ocr-key", ` ${secretKey}\n`);
  await page.press("#ocr-key", "Enter");
  await page.locator("#ocr-key-set").waitFor();
  await expectVisible(page.locator("#ocr-key"), false);
  // The key is taken at once, in the same step that shows it set: nothing later writes it back.
  assert.equal(await keyOnScreen(), false);
  assert.equal(await storedKey(), null);

  await page.check("#ocr-remember");
  await waitForValue(storedKey, equalTo(secretKey), "the remembered key stored");
  await page.reload();
  await page.locator("#ocr-key-set").waitFor();
  await waitForValue(() => page.isChecked("#ocr-remember"), equalTo(true), "the remember box ticked after the reload");
  assert.equal(await keyOnScreen(), false);

  await page.uncheck("#ocr-remember");
  await waitForValue(storedKey, equalTo(null), "the stored key removed");
  await page.click("#ocr-key-clear");
  await expectVisible(page.locator("#ocr-key"));
  await waitForValue(() => page.evaluate(() => document.activeElement.id), equalTo("ocr-key"), "the focus on the key field");
  assert.deepEqual(problems, []);
});

test("a pasted screenshot is sent with the settings and the route's answer is shown", async (t) => {
  const { page, problems } = await openConnected(t);
  await pasteImage(page, png);
  await page.selectOption("#ocr-provider", "dashscope");
  await page.fill("#ocr-model", "qwen-vl-ocr-latest");
  await page.fill("#ocr-key", secretKey);
  const requestSent = page.waitForRequest((request) => request.url().endsWith("/ocr"));
  await page.press("#ocr-model", "Control+Enter");
  const body = JSON.parse((await requestSent).postData());
  assert.deepEqual(Object.keys(body).sort(), ["base", "image", "key", "model"]);
  assert.equal(body.base, "https://dashscope.aliyuncs.com/compatible-mode/v1");
  assert.equal(body.model, "qwen-vl-ocr-latest");
  assert.equal(body.key, secretKey);
  assert.equal(body.image, `data:image/png;base64,${png.toString("base64")}`);

  // The proxy is not there: the route answers its network failure.
  await expectText(page.locator("#ocr-error"), "无法连接云端识别，请检查网络");
  await expectText(page.locator("#ocr-state"), "识别失败");
  await waitForValue(() => page.isEnabled("#ocr-submit"), equalTo(true), "the submit button enabled again");
  assert.deepEqual(problems, []);
});

test("the clipboard's text is shown as it changes and kept in a short history", async (t) => {
  if (!display.display) {
    t.skip(`no X display for the clipboard: ${display.reason}`);
    return;
  }
  const { page, context, problems } = await openConnected(t);
  const state = page.locator("#clipboard-state");
  await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: host.origin });
  await setClipboardText(display.display, "订单 0012：两箱苹果");
  await page.locator("#clipboard-text", { hasText: "订单 0012：两箱苹果" }).waitFor();
  await setClipboardText(display.display, "第二段文字\n两行");
  await page.locator("#clipboard-text", { hasText: "第二段文字" }).waitFor();
  await expectText(state, "自动刷新");
  await waitForValue(() => page.locator("#clipboard-history .clip-snippet").allTextContents(),
    equalTo(["第二段文字\n两行", "订单 0012：两箱苹果"]), "both texts in the history, newest first");
  // The copy button's confirmation shows for a moment only: the page notes each label its
  // buttons take, however late this test looks.
  await page.evaluate(() => {
    const history = document.querySelector("#clipboard-history");
    window.copyLabels = [];
    new MutationObserver(() => {
      for (const button of history.querySelectorAll("button")) window.copyLabels.push(button.firstChild?.nodeValue);
    }).observe(history, { childList: true, characterData: true, subtree: true });
  });
  await page.locator("#clipboard-history li").nth(1).locator("button").click();
  await page.waitForFunction(() => window.copyLabels.some((label) => label === "已复制" || label === "复制失败"));
  const labels = await page.evaluate(() => window.copyLabels);
  assert.ok(labels.includes("已复制"), `the button confirmed the copy; its labels: ${JSON.stringify(labels)}`);
  // The history survives a reload.
  await page.reload();
  await waitForValue(() => page.locator("#clipboard-history .clip-snippet").allTextContents(),
    equalTo(["第二段文字\n两行", "订单 0012：两箱苹果"]), "the history after a reload");
  assert.deepEqual(problems, []);
});

test("an unreadable clipboard is a quiet state, and one that cannot be read at all says why", async (t) => {
  // Without a display the Linux clipboard cannot be read: the route answers 503, every time.
  const quietHost = await startHost({ executable, environment: { DISPLAY: undefined, WAYLAND_DISPLAY: undefined } });
  t.after(() => quietHost.stop());
  const { page, context, problems } = await openPage(browser);
  t.after(() => context.close());
  await page.goto(quietHost.url);
  const state = page.locator("#clipboard-state");
  await expectText(state, "剪贴板暂不可用，稍后自动重试");
  await waitForValue(() => state.getAttribute("data-tone"), equalTo("quiet"), "the clipboard state's quiet tone");
  await expectVisible(page.locator("#notice"), false);
  // Seven refusals in a row, 1.5 s apart: no retry is promised any more.
  await expectText(state, "无法读取剪贴板：Linux 上需要 X 显示（桌面，或 xvfb-run）", { timeout: 45000 });
  await waitForValue(() => state.getAttribute("data-tone"), equalTo("warn"), "the clipboard state's warning tone");
  await page.screenshot({ path: path.join(artifacts, "page-clipboard-unreadable.png") });
  assert.deepEqual(problems, []);
});

function feedItem(name, rawId, text, receivedAt) {
  return {
    status: "failed", fail_reason: "等待自动解析", orders: [], entry_id: null, raw_msg_id: rawId, member_id: 7,
    member_name: name, raw_text: text, chat_wxid: "wxid_zhang", sender_wxid: "wxid_zhang",
    received_at: new Date(receivedAt).toISOString(), is_upstream: false,
  };
}

test("messages of both sources are merged without duplicates, newest first, as since moves on", async (t) => {
  const now = Date.now();
  const host = await startOwnHost(t);
  await host.setNotificationAnswer({
    status: "ok",
    messages: [
      { id: `${now - 90000}-1002`, account: "Tencent.WeChat!WeChat", conversation: "张三", kind: "direct", text: "收到", created: now - 90000 },
      { id: `${now - 30000}-1001`, account: "Tencent.WeChat!WeChat", conversation: "项目群", kind: "group", text: "明天十点开会", created: now - 30000 },
    ],
  });
  const feed = await startFeedService({ data: [feedItem("张三", 42, "我要两箱苹果", now - 60000)] });
  t.after(() => feed.stop());
  const { page, problems } = await openConnected(t, { viewport: { width: 1280, height: 800 } }, host);
  await addConversation(page, "张三");
  await addConversation(page, "项目群", "group");
  const notification = page.locator("#source-notification");
  const feedSource = page.locator("#source-feed");

  const items = page.locator("#message-list li");
  await waitForValue(() => items.evaluateAll((nodes) => nodes.map((node) => node.dataset.id)),
    equalTo([`${now - 30000}-1001`, "wxid_zhang.42", `${now - 90000}-1002`]), "the three messages, newest first");
  await waitForValue(() => page.locator("#message-list .message-text").allTextContents(), equalTo(["明天十点开会", "我要两箱苹果", "收到"]), "the three messages' texts");
  await waitForValue(() => notification.getAttribute("data-tone"), equalTo("ok"), "the notification source's tone");
  await waitForValue(() => feedSource.getAttribute("data-tone"), equalTo("ok"), "the feed source's tone");

  // The next rounds bring the same records again: still three, and "since" has moved on to the
  // newest record the child returned. The page asks again only once it has handled the last
  // answer, so the second request from here on proves that the first one's answer was handled.
  const requestCount = (await host.notificationRequests()).length;
  const requests = await waitFor(async () => {
    const seen = await host.notificationRequests();
    return seen.length >= requestCount + 2 && seen;
  }, {
    // Two rounds, 5 s apart.
    limitMs: 30000,
    what: "two more rounds of the notification route",
    lastSeen: async () => `${(await host.notificationRequests()).length} requests, ${requestCount} before the wait`,
  });
  await expectCount(items, 3);
  const last = requests.at(-1);
  assert.deepEqual(last.monitors, [{ name: "张三", kind: "direct" }, { name: "项目群", kind: "group" }]);
  assert.equal(last.since, now - 30000);
  assert.ok(Number.isInteger(requests[0].since) && requests[0].since >= 1 && requests[0].since < now - 90000);
  await page.screenshot({ path: path.join(artifacts, "page-1280x800.png") });
  assert.deepEqual(problems, []);
});

test("each source's trouble is told in words", async (t) => {
  const host = await startOwnHost(t);
  await host.setNotificationAnswer({ status: "permission", messages: [] });
  const { page, problems } = await openConnected(t, undefined, host);
  await addConversation(page, "张三");
  const notification = page.locator("#source-notification .source-words");
  const feedWords = page.locator("#source-feed .source-words");
  await notification.filter({ hasText: "未允许读取通知" }).waitFor();
  // No feed service running.
  await expectText(feedWords, "服务离线");
  // 101 qualifying messages are over the route's batch limit: read in windows, all of them.
  const now = Date.now();
  const feed = await startFeedService({ data: Array.from({ length: 101 }, (_, index) => feedItem("张三", index + 1, `第 ${index + 1} 条`, now - 1000 - index)) });
  t.after(() => feed.stop());
  await expectCount(page.locator("#message-list li"), 101, { timeout: 30000 });
  await expectText(feedWords, "正常");
  assert.deepEqual(problems, []);
});

// A screenshot of the lines, drawn by the recognition tests' renderer with Debian's Noto Sans CJK.
async function renderScreenshot(lines) {
  const folder = await fs.mkdtemp(path.join(os.tmpdir(), "clipboard-host-shot-"));
  const out = path.join(folder, "shot.png");
  const renderer = path.join(sourceRoot, "tests/recognition/render_screenshot.py");
  await promisify(execFile)("/usr/bin/python3", [renderer, out, ...lines], { timeout: 60000 });
  const bytes = await fs.readFile(out);
  await fs.rm(folder, { recursive: true, force: true });
  return bytes;
}

async function pasteImage(page, bytes) {
  await page.evaluate((values) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([Uint8Array.from(values)], "", { type: "image/png" }));
    document.dispatchEvent(new ClipboardEvent("paste", { clipboardData: transfer, bubbles: true }));
  }, Array.from(bytes));
  await page.locator("#ocr-preview").waitFor();
}

const normalised = (text) => text.replace(/\s+/g, "").replace(/[\uFF01-\uFF5E]/g, (c) => String.fromCharCode(c.charCodeAt(0) - 0xFEE0));

test("without a key, a pasted screenshot is recognised on this computer and its text shown", async (t) => {
  const { page, problems } = await openConnected(t);
  const firstChoice = page.locator("#ocr-provider option").first();
  assert.equal(await firstChoice.getAttribute("value"), "local", "the page's own choices, not changed by any script");
  await expectText(firstChoice, "本机识别（不上传）");
  await expectValue(page.locator("#ocr-provider"), "local");
  // No model to choose, no key to give.
  await expectVisible(page.locator("#ocr-model"), false);
  await expectVisible(page.locator("#ocr-key"), false);

  const lines = ["本机识别不上传", "Screenshot text 2026"];
  await pasteImage(page, await renderScreenshot(lines));
  const requestSent = page.waitForRequest((request) => request.url().endsWith("/ocr-local"));
  await page.click("#ocr-submit");
  const body = JSON.parse((await requestSent).postData());
  assert.deepEqual(Object.keys(body), ["image"]);
  assert.match(body.image, /^data:image\/png;base64,/);
  await page.locator("#ocr-result").waitFor({ timeout: 60000 });
  await waitForValue(async () => normalised(await page.locator("#ocr-text").evaluate((field) => field.value)),
    equalTo(normalised(lines.join(""))), "the recognised lines in the text field");
  await expectText(page.locator("#ocr-state"), "识别完成");
  // The last result survives a reload.
  await page.reload();
  await expectText(page.locator("#ocr-state"), "上次的识别结果");
  await waitForValue(async () => normalised(await page.locator("#ocr-text").evaluate((field) => field.value)),
    equalTo(normalised(lines.join(""))), "the last result after a reload");

  // The route's refusal is shown in its words.
  const shot = await renderScreenshot(["截断"]);
  await pasteImage(page, shot.subarray(0, Math.floor(shot.length / 2)));
  await page.click("#ocr-submit");
  await page.locator("#ocr-state", { hasText: "识别失败" }).waitFor({ timeout: 60000 });
  await expectText(page.locator("#ocr-error"), "图片无效");
  assert.deepEqual(problems, []);
});

test("the chosen cloud service is kept across reloads, with or without a stored key", async (t) => {
  const { page, problems } = await openConnected(t);
  await page.selectOption("#ocr-provider", "ark");
  await page.fill("#ocr-key", secretKey);
  await page.press("#ocr-key", "Enter");
  await page.check("#ocr-remember");
  await page.reload();
  await page.locator("#ocr-key-set").waitFor();
  await expectValue(page.locator("#ocr-provider"), "ark");
  await page.click("#ocr-key-clear");
  await page.uncheck("#ocr-remember");
  await page.reload();
  await page.locator("#connection", { hasText: "本地服务已连接" }).waitFor();
  // No key now: the chosen service is kept, and the key field asks for one.
  await expectValue(page.locator("#ocr-provider"), "ark");
  await expectVisible(page.locator("#ocr-key"));
  assert.deepEqual(problems, []);
});
