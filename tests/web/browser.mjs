// Headless Debian Chromium driven by playwright-core, with the page's console watched.

import fs from "node:fs";

import { waitForValue } from "./page_waits.mjs";

export const chromiumPath = process.env.CLIPBOARD_HOST_CHROMIUM || "/usr/bin/chromium";
const installHint = "install it with tools/install-browser-tests.sh";

export async function launchBrowser() {
  let chromium;
  try {
    ({ chromium } = await import("playwright-core"));
  } catch {
    throw new Error(`playwright-core is not installed in tests/web: ${installHint}`);
  }
  if (!fs.existsSync(chromiumPath)) throw new Error(`${chromiumPath} is missing: ${installHint}`);
  // playwright-core adds --headless and a fresh temporary profile folder of its own.
  return chromium.launch({
    executablePath: chromiumPath,
    args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run"],
  });
}

// The browser logs every 4xx/5xx answer of a fetch as a console error; those of the service
// routes are states the page shows in words, so they are not page errors.
const serviceAnswer = /\/[0-9a-f]{32}\/(ping|text|text-events|wechat-notifications|local-friend-feed|ocr|ocr-local|inbox-[a-z-]+)$/;

// A new page in a fresh context; `problems` collects console errors, uncaught exceptions and
// front-end files that failed to load.
export async function openPage(browser, { viewport = { width: 1024, height: 700 } } = {}) {
  const context = await browser.newContext({ viewport, locale: "zh-CN" });
  return { context, ...await openWatchedPage(context) };
}

// A new page in `context` (one more window of the same browser profile), watched as above.
export async function openWatchedPage(context) {
  const page = await context.newPage();
  const problems = [];
  page.on("console", (message) => {
    if (message.type() !== "error") return;
    const resource = message.location().url || "";
    if (message.text().startsWith("Failed to load resource: the server responded with a status of") && serviceAnswer.test(resource)) return;
    // A refused event stream is the page's cue to poll instead.
    if (/^EventSource's response has a/.test(message.text())) return;
    problems.push(`console: ${message.text()} (${resource})`);
  });
  page.on("pageerror", (error) => problems.push(`exception: ${error.message}`));
  page.on("response", (response) => {
    if (!serviceAnswer.test(new URL(response.url()).pathname) && response.status() >= 400) {
      problems.push(`file: ${response.url()} answered ${response.status()}`);
    }
  });
  return { page, problems };
}

// The ids of the messages the inbox's list shows, top to bottom.
export const shownMessageIds = (page) => page.locator("#message-list li").evaluateAll((nodes) => nodes.map((node) => node.dataset.id));

// Waits until the inbox's list shows exactly `expected`, top to bottom.
export function expectShownIds(page, expected, what, { timeout = 30000, lastSeen = (ids) => JSON.stringify(ids) } = {}) {
  return waitForValue(() => shownMessageIds(page), (ids) => JSON.stringify(ids) === JSON.stringify(expected), what,
    { timeout, lastSeen });
}
