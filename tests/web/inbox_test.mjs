// The messages panel as a work list kept in the inbox, in headless Chromium against the real
// executable and a stand-in feed service: a backlog of any size reaches the page, what is handled
// stays handled across a reload and a restart, and the watch list's form cannot be turned against
// the list.

import assert from "node:assert/strict";
import fs from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";

import { expectShownIds, launchBrowser, openPage } from "./browser.mjs";
import { holdWriteLock, startFeedService, startHost } from "./host_harness.mjs";
import { expectCount, expectText, expectVisible, waitForValue } from "./page_waits.mjs";

const executable = process.env.CLIPBOARD_HOST_EXECUTABLE;
const artifacts = process.env.CLIPBOARD_HOST_ARTIFACTS || path.join(os.tmpdir(), "clipboard-host-artifacts");
const minute = 60 * 1000;
const day = 24 * 60 * minute;

let browser;

before(async () => {
  assert.ok(executable, "CLIPBOARD_HOST_EXECUTABLE names the executable under test");
  await fs.mkdir(artifacts, { recursive: true });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
});

// A program of the test's own, ended (with status 0) when the test ends unless the test ends it.
async function startOwnHost(t, options = {}) {
  const host = await startHost({ executable, ...options });
  let stopped = false;
  const stop = async () => {
    if (stopped) return;
    stopped = true;
    const code = await host.stop();
    assert.equal(code, 0, `the executable ends with its client shell; its standard error: ${host.errorOutput()}`);
  };
  t.after(stop);
  return { ...host, stop };
}

async function openConnected(t, host, options) {
  const opened = await openPage(browser, options);
  t.after(() => opened.context.close());
  await opened.page.goto(host.url);
  await expectText(opened.page.locator("#connection"), "本地服务已连接");
  return opened;
}

async function addConversation(page, name, kind = "direct") {
  await page.fill("#watch-name", name);
  await page.selectOption("#watch-kind", kind);
  await page.press("#watch-name", "Enter");
  await expectCount(page.locator(`#watch-list li[data-name="${name}"]`), 1);
}

// A feed item that qualifies: waiting for automatic parsing, no orders, no entry.
function feedItem(name, rawId, text, receivedAt) {
  return {
    status: "failed", fail_reason: "等待自动解析", orders: [], entry_id: null, raw_msg_id: rawId, member_id: 7,
    member_name: name, raw_text: text, chat_wxid: "wxid_zhang", sender_wxid: "wxid_zhang",
    received_at: new Date(receivedAt).toISOString(), is_upstream: false,
  };
}

const expectIds = (page, expected, what) => expectShownIds(page, expected, what,
  { lastSeen: (ids) => (Array.isArray(ids) ? `${ids.length} messages: ${ids.slice(0, 5).join(", ")}…` : String(ids)) });

const expectTitle = (page, title) => waitForValue(() => page.title(), (seen) => seen === title, `the title ${JSON.stringify(title)}`);

test("a backlog of 150 and a message from two days before the first start all reach one list; the title shows the count", async (t) => {
  const now = Date.now();
  // Oldest first: raw id 1 waits since two days ago, 2..151 came in the last 40 minutes. The
  // route answers 409 for more than 100, so the page has to read them in windows.
  const items = [feedItem("张伟", 1, "前天的订单：三箱橙子", now - 2 * day)];
  for (let index = 0; index < 150; index += 1) items.push(feedItem("张伟", index + 2, `第 ${index + 1} 单`, now - 40 * minute + index * 15000));
  // The service may list its items in any order.
  const feed = await startFeedService({ data: items.slice().reverse() });
  t.after(() => feed.stop());
  const host = await startOwnHost(t);
  const { page, problems } = await openConnected(t, host, { viewport: { width: 1366, height: 768 } });
  await expectTitle(page, "Calvetra");
  await addConversation(page, "张伟");

  const newestFirst = items.map((item) => `wxid_zhang.${item.raw_msg_id}`).reverse();
  await expectIds(page, newestFirst, "all 151 messages, newest first");
  await expectText(page.locator("#source-feed .source-words"), "正常");
  await expectText(page.locator("#messages-count"), "151 条待处理");
  await expectTitle(page, "(151) Calvetra");
  await page.screenshot({ path: path.join(artifacts, "inbox-1366x768.png") });
  assert.deepEqual(problems, []);
});

test("已处理 can be taken back, and stays handled across a reload and a restart of the program", async (t) => {
  const now = Date.now();
  const feed = await startFeedService({
    data: [feedItem("张伟", 41, "我要两箱苹果", now - 3 * minute), feedItem("张伟", 42, "地址：幸福路 8 号", now - 2 * minute)],
  });
  const dataRoot = await fs.mkdtemp(path.join(os.tmpdir(), "clipboard-host-inbox-"));
  t.after(() => fs.rm(dataRoot, { recursive: true, force: true }));
  const first = await startOwnHost(t, { localAppData: dataRoot });
  const { page, context, problems } = await openConnected(t, first);
  await addConversation(page, "张伟");
  await expectIds(page, ["wxid_zhang.42", "wxid_zhang.41"], "both messages");

  // 已处理, then 撤销: the message is back.
  const newest = page.locator('#message-list li[data-id="wxid_zhang.42"]');
  await newest.getByRole("button", { name: "已处理" }).click();
  await expectIds(page, ["wxid_zhang.41"], "the handled message gone from the unhandled list");
  await expectTitle(page, "(1) Calvetra");
  await page.locator("#messages-undo").getByRole("button", { name: "撤销" }).click();
  await expectIds(page, ["wxid_zhang.42", "wxid_zhang.41"], "the message back after 撤销");

  await page.locator('#message-list li[data-id="wxid_zhang.41"]').getByRole("button", { name: "已处理" }).click();
  await expectIds(page, ["wxid_zhang.42"], "the older message handled");
  await page.reload();
  await expectText(page.locator("#connection"), "本地服务已连接");
  await expectIds(page, ["wxid_zhang.42"], "still handled after a reload");
  await expectTitle(page, "(1) Calvetra");

  // The feed service goes away (the messages are no longer listed anywhere) and the program
  // starts again on the same data folder: the inbox still holds both, one handled.
  await feed.stop();
  await context.close();
  await first.stop();
  const second = await startOwnHost(t, { localAppData: dataRoot });
  const again = await openConnected(t, second);
  await expectCount(again.page.locator('#watch-list li[data-name="张伟"]'), 1);
  await expectIds(again.page, ["wxid_zhang.42"], "the unhandled message after a restart");
  await again.page.locator('#messages-filter button[data-state="all"]').click();
  await expectIds(again.page, ["wxid_zhang.42", "wxid_zhang.41"], "both in 全部");
  const handled = again.page.locator('#message-list li[data-id="wxid_zhang.41"]');
  await expectText(handled.locator(".tag.handled"), "已处理");
  // The way back from the handled list.
  await handled.getByRole("button", { name: "改回未处理" }).click();
  await again.page.locator('#messages-filter button[data-state="unhandled"]').click();
  await expectIds(again.page, ["wxid_zhang.42", "wxid_zhang.41"], "both unhandled again");
  await expectTitle(again.page, "(2) Calvetra");
  assert.deepEqual(problems, []);
  assert.deepEqual(again.problems, []);
});

test("the watch list lives in the inbox: handed over once, a double click on 添加 removes nothing, 移除 can be taken back", async (t) => {
  const host = await startOwnHost(t);
  const { page, context, problems } = await openPage(browser);
  t.after(() => context.close());
  // The list an older page kept in its own storage, there before the page starts.
  await context.addInitScript(() => {
    if (!sessionStorage.getItem("seeded")) {
      sessionStorage.setItem("seeded", "1");
      localStorage.setItem("calvetra.watch-list", JSON.stringify([{ name: "老客户", kind: "direct" }]));
    }
  });
  await page.goto(host.url);
  await expectCount(page.locator('#watch-list li[data-name="老客户"]'), 1);
  // The empty list's words fit what is watched.
  await expectText(page.locator("#messages-empty"), /^没有待处理的消息/);
  await page.locator('#messages-filter button[data-state="all"]').click();
  await expectText(page.locator("#messages-empty"), "收件箱里还没有消息。");
  await page.locator('#messages-filter button[data-state="unhandled"]').click();
  await waitForValue(() => page.evaluate(() => localStorage.getItem("calvetra.watch-list")), (value) => value === null,
    "the page's own copy dropped once the inbox holds the list");

  const names = () => page.locator("#watch-list .watch-name").evaluateAll((nodes) => nodes.map((node) => node.title));
  const addButton = page.locator("#watch-form button[type=submit]");
  const before = await addButton.boundingBox();
  for (const name of ["一号客户", "二号客户", "三号客户"]) {
    await page.fill("#watch-name", name);
    await page.locator("#watch-form button[type=submit]").dblclick();
    await expectCount(page.locator(`#watch-list li[data-name="${name}"]`), 1);
  }
  await waitForValue(names, (seen) => JSON.stringify(seen) === JSON.stringify(["老客户", "一号客户", "二号客户", "三号客户"]),
    "every conversation added by a double click, none removed");
  assert.deepEqual(await addButton.boundingBox(), before, "the list grew without moving the add button");

  await page.locator('#watch-list li[data-name="二号客户"]').getByRole("button", { name: "移除 二号客户" }).click();
  await expectCount(page.locator('#watch-list li[data-name="二号客户"]'), 0);
  await page.locator("#watch-undo").getByRole("button", { name: "撤销" }).click();
  await expectCount(page.locator('#watch-list li[data-name="二号客户"]'), 1);
  await expectText(page.locator("#watch-count"), "4 / 100");

  // Another window of the same program sees the same list.
  const other = await openConnected(t, host);
  await waitForValue(() => other.page.locator("#watch-list .watch-name").evaluateAll((nodes) => nodes.map((node) => node.title)),
    (seen) => seen.length === 4 && seen.includes("二号客户"), "the list in a second window");
  await expectVisible(other.page.locator("#watch-error"), false);
  assert.deepEqual(problems, []);
});

test("a damaged inbox file is named once set aside; an inbox locked by another program is said in words and nothing shown is lost", async (t) => {
  const dataRoot = await fs.mkdtemp(path.join(os.tmpdir(), "clipboard-host-inbox-"));
  t.after(() => fs.rm(dataRoot, { recursive: true, force: true }));
  const dataFolder = path.join(dataRoot, "BrindovaClipboard");
  await fs.mkdir(dataFolder, { recursive: true, mode: 0o700 });
  await fs.writeFile(path.join(dataFolder, "inbox.sqlite3"), Buffer.from("this is not a database, only damaged bytes ".repeat(200)), { mode: 0o600 });
  const now = Date.now();
  const first = feedItem("张伟", 51, "第一单：两箱苹果", now - 5 * minute);
  let feed = await startFeedService({ data: [first] });
  t.after(() => feed.stop());
  const host = await startOwnHost(t, { localAppData: dataRoot });
  const { page, problems } = await openConnected(t, host);
  const notice = page.locator("#messages-notice");
  await expectText(notice, /^收件箱文件已损坏，已改名为 inbox\.sqlite3\.damaged-\S+ 保存在数据文件夹中/);
  await addConversation(page, "张伟");
  await expectIds(page, ["wxid_zhang.51"], "the first message");

  // Locked: a new message still shows (not yet kept), and so does the one before.
  const release = await holdWriteLock(path.join(dataFolder, "inbox.sqlite3"));
  t.after(release);
  await feed.stop();
  feed = await startFeedService({ data: [first, feedItem("张伟", 52, "第二单：一箱橙子", now - minute)] });
  await expectText(notice, "收件箱正被另一个程序占用。页面保留已显示的消息，稍后自动重试。", { timeout: 30000 });
  await expectIds(page, ["wxid_zhang.52", "wxid_zhang.51"], "both messages while the inbox is locked");
  await expectTitle(page, "(2) Calvetra");

  // Released: the new one is stored, and the panel is back to what it said before.
  await release();
  await waitForValue(() => page.locator('#message-list li[data-id="wxid_zhang.52"] button.mark').isEnabled(), Boolean,
    "the second message stored and markable", { timeout: 30000 });
  await expectText(notice, /^收件箱文件已损坏/);
  await expectIds(page, ["wxid_zhang.52", "wxid_zhang.51"], "both messages kept");
  assert.deepEqual(problems, []);
});

test("when the program stops, the page says so and what to do", async (t) => {
  const host = await startOwnHost(t);
  const { page, problems } = await openConnected(t, host, { viewport: { width: 800, height: 600 } });
  await expectText(page.locator("#messages-empty"), /^还没有关注的会话。在下方添加会话后/);
  await host.stop();
  await expectText(page.locator("#connection"), "本地服务无响应", { timeout: 30000 });
  await expectText(page.locator("#notice"), /没有响应，可能已经退出。请重新打开 Calvetra 客户端/);
  await page.screenshot({ path: path.join(artifacts, "stopped-800x600.png") });
  // The browser logs each refused connection, and the inbox's event stream that the stop cut
  // off; those are the stop itself.
  const theStop = (problem) => problem.includes("net::ERR_CONNECTION_REFUSED") ||
    /net::ERR_INCOMPLETE_CHUNKED_ENCODING \(.*\/inbox-events\)$/.test(problem);
  assert.deepEqual(problems.filter((problem) => !theStop(problem)), []);
});

// Boxes of the page's parts that overlap, and words cut off by their box, at the window's size.
function layoutProblems() {
  const problems = [];
  const panels = Array.from(document.querySelectorAll(".panel, .top, .notice:not([hidden])"));
  const boxes = panels.map((panel) => [panel.className, panel.getBoundingClientRect()]);
  for (let i = 0; i < boxes.length; i += 1) {
    for (let j = i + 1; j < boxes.length; j += 1) {
      const [a, p] = boxes[i];
      const [b, q] = boxes[j];
      if (p.left < q.right - 0.5 && q.left < p.right - 0.5 && p.top < q.bottom - 0.5 && q.top < p.bottom - 0.5) problems.push(`${a} overlaps ${b}`);
    }
  }
  const words = "h1, h2, h3, button, label:not(.hidden-label), select, .source-name, .source-words, .count, .state, .tag, .connection, .hint, time, .empty, .notice, .field-error";
  for (const node of document.querySelectorAll(words)) {
    if (!node.getClientRects().length) continue;
    if (node.scrollWidth > node.clientWidth + 1 || node.scrollHeight > node.clientHeight + 1) {
      problems.push(`${node.tagName.toLowerCase()}#${node.id}.${node.className} cut off (${node.scrollWidth} x ${node.scrollHeight} in ${node.clientWidth} x ${node.clientHeight})`);
    }
  }
  return problems;
}

test("at 1366 x 768, 1920 x 1080 and 800 x 600 no part of the page overlaps another or cuts off its words", async (t) => {
  const now = Date.now();
  const feed = await startFeedService({
    data: Array.from({ length: 12 }, (_, index) => feedItem("张伟", index + 1, `第 ${index + 1} 单：两箱苹果🙏，一箱橙子，送到幸福路 8 号二楼`, now - (12 - index) * minute)),
  });
  t.after(() => feed.stop());
  const host = await startOwnHost(t);
  for (const [width, height] of [[1366, 768], [1920, 1080], [800, 600]]) {
    const { page, problems } = await openConnected(t, host, { viewport: { width, height } });
    if (width === 1366) {
      await addConversation(page, "张伟");
      await addConversation(page, "水果团购群", "group");
    }
    await expectCount(page.locator("#message-list li"), 12);
    await expectText(page.locator("#source-feed .source-words"), "正常");
    await expectText(page.locator("#source-notification .source-words"), "正常");
    await page.screenshot({ path: path.join(artifacts, `inbox-${width}x${height}.png`) });
    await waitForValue(() => page.evaluate(layoutProblems), (seen) => seen.length === 0, `a page of ${width} x ${height} without overlaps or cut-off words`);
    assert.deepEqual(problems, []);
  }
});
