// Clipboard changes pushed to the page: the real executable's event stream on a private X display,
// a copy made with xclip shown by the page without its poll, and the stream's own answer.

import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { launchBrowser, openPage } from "./browser.mjs";
import { setClipboardText, startDisplay, startHost } from "./host_harness.mjs";
import { expectText } from "./page_waits.mjs";

const executable = process.env.CLIPBOARD_HOST_EXECUTABLE;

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

test("the event stream answers text/event-stream and sends the current text first", async (t) => {
  if (!display.display) return t.skip(`no X display for the clipboard: ${display.reason}`);
  await setClipboardText(display.display, "流的第一条");
  const controller = new AbortController();
  t.after(() => controller.abort());
  const response = await fetch(`${host.origin}/${host.token}/text-events`, {
    headers: { "Sec-Fetch-Site": "same-origin" },
    signal: controller.signal,
  });
  assert.equal(response.status, 200);
  assert.equal(response.headers.get("Content-Type"), "text/event-stream");
  assert.equal(response.headers.get("Transfer-Encoding"), "chunked");
  const reader = response.body.getReader();
  const decoder = new TextDecoder();
  let received = "";
  // The first event, whole: the stream itself never ends.
  while (!received.includes("\n\n")) {
    const { value, done } = await reader.read();
    assert.ok(!done, `the stream ended after ${JSON.stringify(received)}`);
    received += decoder.decode(value, { stream: true });
  }
  const event = JSON.parse(received.slice("data: ".length, received.indexOf("\n\n")));
  assert.equal(event.text, "流的第一条");
  assert.ok(Number.isInteger(event.sequence), `a sequence number: ${received}`);
});

test("a copy is shown by the page at once, through the stream and not the poll", async (t) => {
  if (!display.display) return t.skip(`no X display for the clipboard: ${display.reason}`);
  const { page, context, problems } = await openPage(browser);
  t.after(() => context.close());
  const polls = [];
  page.on("request", (request) => {
    if (new URL(request.url()).pathname.endsWith("/text")) polls.push(request.url());
  });
  const streamOpened = page.waitForRequest((request) => new URL(request.url()).pathname.endsWith("/text-events"));
  await page.goto(host.url);
  await streamOpened;
  const current = page.locator("#clipboard-text");
  for (const text of ["推送的文字 一", "推送的文字 二\n第二行"]) {
    await setClipboardText(display.display, text);
    await expectText(current, text);
  }
  await expectText(page.locator("#clipboard-state"), "自动刷新");
  // Every copy was shown without the text route being asked once.
  assert.deepEqual(polls, []);
  assert.deepEqual(problems, []);
});
