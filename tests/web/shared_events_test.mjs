// Eight windows of one browser profile (as the client shell's windows share one) on the page,
// against the real executable on a private X display. The browser opens at most six connections
// to the server, so the windows must share the event streams: each window still loads and answers,
// shows every copy and every message marked handled elsewhere, and one window holds the streams
// for all, also after that window closes or its stream fails; a window that joins reads the text
// once, and an answer older than what was relayed meanwhile does not replace it.

import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { expectShownIds, launchBrowser, openWatchedPage } from "./browser.mjs";
import { setClipboardText, startDisplay, startHost } from "./host_harness.mjs";
import { expectText, waitForValue } from "./page_waits.mjs";

const executable = process.env.CLIPBOARD_HOST_EXECUTABLE;
const windowCount = 8;
const streamWords = ["text-events", "inbox-events"];

let display;
let host;
let browser;

before(async () => {
  assert.ok(executable, "CLIPBOARD_HOST_EXECUTABLE names the executable under test");
  display = await startDisplay();
  if (!display.display) return;
  host = await startHost({ executable, environment: { DISPLAY: display.display } });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  const code = await host?.stop();
  await display?.stop?.();
  if (host) assert.equal(code, 0, `the executable ends with status 0; its standard error: ${host.errorOutput()}`);
});

// Stores messages as a window of the page would.
async function addMessages(records) {
  const response = await fetch(`${host.origin}/${host.token}/inbox-add`, {
    method: "POST",
    headers: { Origin: host.origin, "Sec-Fetch-Site": "same-origin", "Content-Type": "application/json" },
    body: JSON.stringify({ source: "feed", messages: records }),
  });
  assert.equal(response.status, 200, await response.text());
}

const message = (id, text, created) => ({ account: "vorlinn-7", conversation: "张伟", sender: "张伟", id, kind: "direct", text, created });

// A window of `context` on the page, with the streams it opened and its reads of the text route.
// `beforeLoad(page)` may set the page up before it loads.
async function openWindow(context, index, { beforeLoad } = {}) {
  const opened = await openWatchedPage(context);
  const window = { ...opened, index, streams: [], textReads: 0 };
  opened.page.on("request", (request) => {
    const word = new URL(request.url()).pathname.split("/").pop();
    if (streamWords.includes(word)) window.streams.push(word);
    if (word === "text") window.textReads += 1;
  });
  await beforeLoad?.(opened.page);
  await opened.page.goto(host.url, { timeout: 30000 }).catch((error) => {
    throw new Error(`window ${index} did not load: ${error.message.split("\n")[0]}`);
  });
  await expectText(opened.page.locator("#connection"), "本地服务已连接", { timeout: 30000 });
  return window;
}

const expectIds = (window, expected, what) => expectShownIds(window.page, expected, `${what} in window ${window.index}`);

// Which windows opened which streams, e.g. { "text-events": [0], "inbox-events": [0] }.
function streamsOpened(windows) {
  const opened = Object.fromEntries(streamWords.map((word) => [word, []]));
  for (const window of windows) for (const word of window.streams) opened[word].push(window.index);
  return opened;
}

test("eight windows of one browser hold one stream of each kind, and every window shows every change", async (t) => {
  if (!display.display) return t.skip(`no X display for the clipboard: ${display.reason}`);
  const now = Date.now();
  await addMessages([message("m1", "我要两箱苹果", now - 2000), message("m2", "地址：幸福路 8 号", now - 1000)]);
  await setClipboardText(display.display, "开窗之前复制的");

  const context = await browser.newContext({ viewport: { width: 1024, height: 700 }, locale: "zh-CN" });
  t.after(() => context.close());
  const windows = [];
  for (let index = 0; index < windowCount; index += 1) {
    const window = await openWindow(context, index);
    windows.push(window);
    // Each window's own fetches answer: the text route (or the stream) and the inbox's list.
    await expectText(window.page.locator("#clipboard-text"), "开窗之前复制的", { timeout: 30000 });
    await expectIds(window, ["m2", "m1"], "both messages");
  }
  const first = streamsOpened(windows);
  for (const word of streamWords) assert.equal(first[word].length, 1, `one ${word} stream for the browser: ${JSON.stringify(first)}`);

  await setClipboardText(display.display, "八个窗口都看到\n第二行");
  for (const window of windows) await expectText(window.page.locator("#clipboard-text"), "八个窗口都看到\n第二行");

  await windows[5].page.locator('#message-list li[data-id="m2"]').getByRole("button", { name: "已处理" }).click();
  for (const window of windows) await expectIds(window, ["m1"], "the handled message gone");

  // The windows that held the streams close: the next ones in line take them over.
  const leaders = new Set(streamWords.map((word) => first[word][0]));
  for (const index of leaders) await windows[index].page.close();
  const rest = windows.filter((window) => !leaders.has(window.index));

  await setClipboardText(display.display, "领头的窗口关闭之后");
  for (const window of rest) await expectText(window.page.locator("#clipboard-text"), "领头的窗口关闭之后");
  await rest[rest.length - 1].page.locator('#message-list li[data-id="m1"]').getByRole("button", { name: "已处理" }).click();
  for (const window of rest) await expectIds(window, [], "no message left to handle");

  const then = streamsOpened(rest);
  for (const word of streamWords) assert.equal(then[word].length, 1, `one ${word} stream taken over: ${JSON.stringify(then)}`);
  // Every window that never held the clipboard's stream read the text route once, when it
  // joined, and never polled it.
  for (const window of rest) {
    if (!window.streams.includes("text-events")) assert.ok(window.textReads <= 1, `window ${window.index} read the text route ${window.textReads} times`);
  }
  for (const window of rest) assert.deepEqual(window.problems, [], `window ${window.index}`);
});

test("when the stream of the window that holds it fails, the next in line takes it over and the failed one still shows each copy", async (t) => {
  if (!display.display) return t.skip(`no X display for the clipboard: ${display.reason}`);
  await setClipboardText(display.display, "流断开之前");
  const context = await browser.newContext({ viewport: { width: 1024, height: 700 }, locale: "zh-CN" });
  t.after(() => context.close());
  // The first window's clipboard stream hangs until the test lets it fail.
  let fail;
  const failed = new Promise((resolve) => { fail = resolve; });
  const isTextEvents = (url) => url.pathname.endsWith("/text-events");
  const holder = await openWindow(context, 0, {
    beforeLoad: (page) => page.route(isTextEvents, async (route) => {
      await failed;
      await route.abort();
    }),
  });
  await waitForValue(() => holder.streams, (streams) => streams.includes("text-events"), "the first window asking for the stream",
    { lastSeen: (streams) => JSON.stringify(streams) });
  const windows = [holder];
  for (const index of [1, 2]) {
    const window = await openWindow(context, index);
    windows.push(window);
    await expectText(window.page.locator("#clipboard-text"), "流断开之前");
  }

  fail();
  await waitForValue(() => windows[1].streams, (streams) => streams.includes("text-events"), "the next window in line opening the stream",
    { lastSeen: (streams) => JSON.stringify(streams) });
  await setClipboardText(display.display, "流断开之后");
  for (const window of windows) await expectText(window.page.locator("#clipboard-text"), "流断开之后");
  assert.deepEqual(streamsOpened(windows)["text-events"], [0, 1], "the failed window asked once, the next one took over");
  // The browser logs the stream the test broke.
  const broken = (problem) => /ERR_FAILED.*\/text-events\)$/.test(problem);
  for (const window of windows) assert.deepEqual(window.problems.filter((problem) => !broken(problem)), [], `window ${window.index}`);
});

// Counts the page's reads of the text route whose answers the page has taken in: the count goes
// up in a task after the answer's body is handed over, so after the page's own code has run on it.
function countTextReads() {
  const original = window.fetch.bind(window);
  let taken = 0;
  window.textReadsTaken = () => taken;
  window.fetch = async (input, init) => {
    const response = await original(input, init);
    if (!String(input).endsWith("/text")) return response;
    const read = response.text.bind(response);
    response.text = async () => {
      const body = await read();
      setTimeout(() => { taken += 1; }, 0);
      return body;
    };
    return response;
  };
}

test("a window that joins reads the text once, and an answer older than a relayed copy does not replace it", async (t) => {
  if (!display.display) return t.skip(`no X display for the clipboard: ${display.reason}`);
  await setClipboardText(display.display, "加入之前的文字");
  const context = await browser.newContext({ viewport: { width: 1024, height: 700 }, locale: "zh-CN" });
  t.after(() => context.close());
  const holder = await openWindow(context, 0);
  await expectText(holder.page.locator("#clipboard-text"), "加入之前的文字");

  // The joining window's read of the text route is answered only after a later copy reached it.
  let hold;
  const held = new Promise((resolve) => { hold = resolve; });
  let release;
  const released = new Promise((resolve) => { release = resolve; });
  const joiner = await openWindow(context, 1, {
    beforeLoad: async (page) => {
      await page.addInitScript(countTextReads);
      await page.route((url) => url.pathname.endsWith("/text"), async (route) => {
        // Sent by the test runner rather than the browser: the fetch's site as the browser gives it.
        const response = await route.fetch({ headers: { ...route.request().headers(), "sec-fetch-site": "same-origin" } });
        hold(await response.text());
        await released;
        await route.fulfill({ response });
      });
    },
  });
  assert.equal(await held, "加入之前的文字", "the held answer is the text before the copy");
  await setClipboardText(display.display, "加入之后复制的");
  for (const window of [holder, joiner]) await expectText(window.page.locator("#clipboard-text"), "加入之后复制的");

  release();
  await waitForValue(() => joiner.page.evaluate(() => window.textReadsTaken()), (taken) => taken === 1, "the held answer taken in by the joining window");
  await expectText(joiner.page.locator("#clipboard-text"), "加入之后复制的");
  assert.equal(joiner.textReads, 1);
  for (const window of [holder, joiner]) assert.deepEqual(window.problems, [], `window ${window.index}`);
});
