// Two windows of one program, in headless Chromium against the real executable and a stand-in
// feed service: what one window marks handled, takes back or adds to the watch list shows in the
// other at once, read again because the inbox's event stream told the change, not because a poll
// came round. The windows are of two browser profiles, so that each holds a stream of its own
// (the windows of one profile share one: shared_events_test.mjs).

import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { expectShownIds, launchBrowser, openPage } from "./browser.mjs";
import { startFeedService, startHost } from "./host_harness.mjs";
import { expectCount, expectText, waitForValue } from "./page_waits.mjs";

const executable = process.env.CLIPBOARD_HOST_EXECUTABLE;
const minute = 60 * 1000;

let browser;

before(async () => {
  assert.ok(executable, "CLIPBOARD_HOST_EXECUTABLE names the executable under test");
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
});

// A connected window whose inbox traffic is logged in order: "event:messages" / "event:watch"
// for each event its stream received, "inbox-list" / "inbox-watch-list" for each read it sent.
async function openWindow(t, host) {
  const opened = await openPage(browser);
  t.after(() => opened.context.close());
  const log = [];
  const devtools = await opened.context.newCDPSession(opened.page);
  await devtools.send("Network.enable");
  devtools.on("Network.eventSourceMessageReceived", ({ data }) => log.push(`event:${JSON.parse(data).what}`));
  opened.page.on("request", (request) => {
    const word = new URL(request.url()).pathname.split("/").pop();
    if (word === "inbox-list" || word === "inbox-watch-list") log.push(word);
  });
  await opened.page.goto(host.url);
  await expectText(opened.page.locator("#connection"), "本地服务已连接");
  return { ...opened, log };
}

// Waits until the window has read `read` after `from` in its log, and checks that an event of
// `what` came before that read: the change reached the window through its stream.
async function expectReadAfterEvent(window, from, what, read) {
  const seen = await waitForValue(() => window.log.slice(from), (entries) => entries.includes(read),
    `a read of ${read} in the other window`, { lastSeen: (entries) => entries.join(", ") });
  const event = seen.indexOf(`event:${what}`);
  assert.ok(event >= 0 && event < seen.indexOf(read), `the event came before the read: ${seen.join(", ")}`);
}

const expectIds = (page, expected, what) => expectShownIds(page, expected, what, { timeout: 15000 });

function feedItem(name, rawId, text, receivedAt) {
  return {
    status: "failed", fail_reason: "等待自动解析", orders: [], entry_id: null, raw_msg_id: rawId, member_id: 7,
    member_name: name, raw_text: text, chat_wxid: "wxid_zhang", sender_wxid: "wxid_zhang",
    received_at: new Date(receivedAt).toISOString(), is_upstream: false,
  };
}

test("已处理, 撤销 and a new watch entry in one window show in the other at once", async (t) => {
  const now = Date.now();
  const feed = await startFeedService({
    data: [feedItem("张伟", 41, "我要两箱苹果", now - 3 * minute), feedItem("张伟", 42, "地址：幸福路 8 号", now - 2 * minute)],
  });
  t.after(() => feed.stop());
  const host = await startHost({ executable });
  t.after(async () => {
    const code = await host.stop();
    assert.equal(code, 0, `the executable ends with its client shell; its standard error: ${host.errorOutput()}`);
  });

  const one = await openWindow(t, host);
  await one.page.fill("#watch-name", "张伟");
  await one.page.press("#watch-name", "Enter");
  await expectCount(one.page.locator('#watch-list li[data-name="张伟"]'), 1);
  await expectIds(one.page, ["wxid_zhang.42", "wxid_zhang.41"], "both messages in the first window");
  const other = await openWindow(t, host);
  await expectCount(other.page.locator('#watch-list li[data-name="张伟"]'), 1);
  await expectIds(other.page, ["wxid_zhang.42", "wxid_zhang.41"], "both messages in the other window");

  // The feed goes away: from here on no batch stored by a source's poll reads the list again, and
  // only the stream (or the list's own poll, were the stream lost) can.
  await feed.stop();
  for (const window of [one, other]) {
    await expectText(window.page.locator("#source-feed .source-words"), /^(?!正常$|正在读取)/);
  }

  let from = other.log.length;
  await one.page.locator('#message-list li[data-id="wxid_zhang.42"]').getByRole("button", { name: "已处理" }).click();
  await expectIds(other.page, ["wxid_zhang.41"], "the handled message gone from the other window's 未处理");
  await expectReadAfterEvent(other, from, "messages", "inbox-list");

  from = other.log.length;
  await one.page.locator("#messages-undo").getByRole("button", { name: "撤销" }).click();
  await expectIds(other.page, ["wxid_zhang.42", "wxid_zhang.41"], "the message back in the other window after 撤销");
  await expectReadAfterEvent(other, from, "messages", "inbox-list");

  from = other.log.length;
  await one.page.fill("#watch-name", "李娜");
  await one.page.selectOption("#watch-kind", "group");
  await one.page.press("#watch-name", "Enter");
  await expectCount(other.page.locator('#watch-list li[data-name="李娜"]'), 1);
  await expectReadAfterEvent(other, from, "watch", "inbox-watch-list");

  assert.deepEqual(one.problems, []);
  assert.deepEqual(other.problems, []);
});
