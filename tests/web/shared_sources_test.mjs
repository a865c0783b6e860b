// Eight windows of one browser profile on the page, against the real executable and a stand-in
// feed service that holds every answer. The browser opens at most six connections to the server
// for all of them, so one window polls the message sources for all: while the feed hangs every
// window's ping still answers, no window says the server has gone, a mark in one reaches the
// others, and every window shows the feed's state; a message the feed gives shows once in every
// window, and after the polling window closes the next one polls and the next message arrives;
// what the polling window could not store yet shows in every window, with the reason.

import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { expectShownIds, launchBrowser, openWatchedPage } from "./browser.mjs";
import path from "node:path";

import { holdWriteLock, startFeedService, startHost } from "./host_harness.mjs";
import { expectCount, expectText, waitForValue } from "./page_waits.mjs";

const executable = process.env.CLIPBOARD_HOST_EXECUTABLE;
const windowCount = 8;
const sourceWords = ["local-friend-feed", "wechat-notifications"];
const minute = 60 * 1000;
// A poll of the hanging feed ends only when the server gives up on it; a loaded machine adds to that.
const afterFeedTimeout = { timeout: 45000 };

let host;
let browser;

before(async () => {
  assert.ok(executable, "CLIPBOARD_HOST_EXECUTABLE names the executable under test");
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
});

// Every tone the connection badge took, in order, kept by the page from its start ("ok" while
// the server answers, "error" once it does not).
function recordConnectionStates() {
  window.connectionStates = [];
  new MutationObserver((changes) => {
    for (const change of changes) {
      if (change.target.id === "connection") window.connectionStates.push(change.target.dataset.tone);
    }
  }).observe(document, { subtree: true, attributes: true, attributeFilter: ["data-tone"] });
}

// A window of `context` on the page, with the source polls and inbox-adds it sent and the pings
// answered.
async function openWindow(context, index) {
  const opened = await openWatchedPage(context);
  const window = { ...opened, index, polls: [], adds: 0, pings: 0 };
  opened.page.on("request", (request) => {
    const word = new URL(request.url()).pathname.split("/").pop();
    if (sourceWords.includes(word)) window.polls.push(word);
    if (word === "inbox-add") window.adds += 1;
  });
  opened.page.on("response", (response) => {
    if (new URL(response.url()).pathname.endsWith("/ping") && response.status() === 204) window.pings += 1;
  });
  await opened.page.addInitScript(recordConnectionStates);
  await opened.page.goto(host.url, { timeout: 30000 }).catch((error) => {
    throw new Error(`window ${index} did not load: ${error.message.split("\n")[0]}`);
  });
  await expectText(opened.page.locator("#connection"), "本地服务已连接", { timeout: 30000 });
  return window;
}

const expectIds = (window, expected, what) => expectShownIds(window.page, expected, `${what} in window ${window.index}`);

// Stores messages as the page would.
async function addMessages(records) {
  const response = await fetch(`${host.origin}/${host.token}/inbox-add`, {
    method: "POST",
    headers: { Origin: host.origin, "Sec-Fetch-Site": "same-origin", "Content-Type": "application/json" },
    body: JSON.stringify({ source: "feed", messages: records }),
  });
  assert.equal(response.status, 200, await response.text());
}

const message = (id, text, created) => ({ account: "vorlinn-7", conversation: "张伟", sender: "张伟", id, kind: "direct", text, created });

// A feed item that qualifies: waiting for automatic parsing, no orders, no entry.
function feedItem(rawId, text, receivedAt) {
  return {
    status: "failed", fail_reason: "等待自动解析", orders: [], entry_id: null, raw_msg_id: rawId, member_id: 7,
    member_name: "张伟", raw_text: text, chat_wxid: "wxid_zhang", sender_wxid: "wxid_zhang",
    received_at: new Date(receivedAt).toISOString(), is_upstream: false,
  };
}

// The window never told that the server had gone, and met no page error.
async function expectSteady(window) {
  const states = await window.page.evaluate(() => window.connectionStates);
  assert.ok(states.includes("ok") && !states.includes("error"), `window ${window.index} never lost the server: ${JSON.stringify(states)}`);
  assert.deepEqual(window.problems, [], `window ${window.index}`);
}

// The program of the test, ended (with status 0) when the test ends.
async function startOwnHost(t) {
  host = await startHost({ executable });
  const own = host;
  t.after(async () => {
    const code = await own.stop();
    assert.equal(code, 0, `the executable ends with its client shell; its standard error: ${own.errorOutput()}`);
  });
}

async function watch(window, name) {
  await window.page.fill("#watch-name", name);
  await window.page.press("#watch-name", "Enter");
  await expectCount(window.page.locator(`#watch-list li[data-name="${name}"]`), 1);
}

const hangingFeed = { status: 200, mode: "stall_before_headers" };
const pollingWindows = (windows) => windows.filter((window) => window.polls.length > 0).map((window) => window.index);

test("eight windows poll the sources once: while the feed hangs every window answers, and each message shows once in each", async (t) => {
  let feed = await startFeedService(hangingFeed, { raw: true });
  t.after(() => feed.stop());
  await startOwnHost(t);
  const now = Date.now();
  await addMessages([message("m1", "我要两箱苹果", now - 10 * minute), message("m2", "地址：幸福路 8 号", now - 9 * minute)]);

  const context = await browser.newContext({ viewport: { width: 1024, height: 700 }, locale: "zh-CN" });
  t.after(() => context.close());
  const windows = [await openWindow(context, 0)];
  await watch(windows[0], "张伟");
  for (let index = 1; index < windowCount; index += 1) windows.push(await openWindow(context, index));

  // The feed's hang (the server gives up on it and calls it offline) is told in every window,
  // by the one window that polls.
  for (const window of windows) {
    await expectIds(window, ["m2", "m1"], "both stored messages");
    await expectText(window.page.locator("#source-feed .source-words"), "服务离线", afterFeedTimeout);
    await expectText(window.page.locator("#source-notification .source-words"), "正常");
  }
  assert.deepEqual(pollingWindows(windows), [0], "the first window polls the sources for all");

  // Pings keep answering in every window while the feed hangs, and a mark reaches all.
  const pingsBefore = windows.map((window) => window.pings);
  await windows[5].page.locator('#message-list li[data-id="m2"]').getByRole("button", { name: "已处理" }).click();
  for (const window of windows) await expectIds(window, ["m1"], "the handled message gone");
  for (const window of windows) {
    await waitForValue(() => window.pings - pingsBefore[window.index], (more) => more >= 2, `two more pings answered in window ${window.index}`,
      { timeout: 30000 });
  }

  // The feed answers: its message is stored once and shows once in every window.
  await feed.stop();
  const firstItem = feedItem(61, "第一单：三箱橙子", now - 2 * minute);
  feed = await startFeedService({ data: [firstItem] });
  for (const window of windows) {
    await expectIds(window, ["wxid_zhang.61", "m1"], "the feed's message once", afterFeedTimeout);
    await expectText(window.page.locator("#source-feed .source-words"), "正常", afterFeedTimeout);
  }
  assert.deepEqual(pollingWindows(windows), [0], "still one window polls");
  assert.deepEqual(windows.filter((window) => window.adds > 0).map((window) => window.index), [0], "only the polling window stores");

  // The polling window closes: the next one polls from where it stopped, and the next message
  // arrives in every window left.
  await expectSteady(windows[0]);
  await windows[0].page.close();
  const rest = windows.slice(1);
  await feed.stop();
  feed = await startFeedService({ data: [firstItem, feedItem(62, "第二单：一箱苹果", now - minute)] });
  for (const window of rest) await expectIds(window, ["wxid_zhang.62", "wxid_zhang.61", "m1"], "the next message once", afterFeedTimeout);
  assert.equal(pollingWindows(rest).length, 1, `one window took the polling over: ${JSON.stringify(pollingWindows(rest))}`);

  for (const window of rest) await expectSteady(window);
});

test("what the polling window cannot store yet shows in every window, with the reason, until the inbox takes it", async (t) => {
  const now = Date.now();
  const firstItem = feedItem(71, "第一单：两箱苹果", now - 3 * minute);
  let feed = await startFeedService({ data: [firstItem] });
  t.after(() => feed.stop());
  await startOwnHost(t);
  const context = await browser.newContext({ viewport: { width: 1024, height: 700 }, locale: "zh-CN" });
  t.after(() => context.close());
  const windows = [await openWindow(context, 0)];
  await watch(windows[0], "张伟");
  windows.push(await openWindow(context, 1));
  for (const window of windows) await expectIds(window, ["wxid_zhang.71"], "the first message");

  // Another program locks the inbox, and the feed gives a second message.
  const release = await holdWriteLock(path.join(host.localAppData, "BrindovaClipboard", "inbox.sqlite3"));
  t.after(release);
  await feed.stop();
  feed = await startFeedService({ data: [firstItem, feedItem(72, "第二单：一箱橙子", now - minute)] });
  for (const window of windows) {
    await expectText(window.page.locator("#messages-notice"), "收件箱正被另一个程序占用。页面保留已显示的消息，稍后自动重试。", { timeout: 30000 });
    await expectIds(window, ["wxid_zhang.72", "wxid_zhang.71"], "both messages while the inbox is locked");
  }

  await release();
  for (const window of windows) {
    await waitForValue(() => window.page.locator('#message-list li[data-id="wxid_zhang.72"] button.mark').isEnabled(), Boolean,
      `the second message stored and markable in window ${window.index}`, { timeout: 30000 });
    await expectText(window.page.locator("#messages-notice"), "");
  }
  assert.deepEqual(pollingWindows(windows), [0]);
  for (const window of windows) await expectSteady(window);
});
