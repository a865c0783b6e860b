// The page's inbox goals in headless Chromium against the real executable: how long a backlog of
// 1,000 waiting feed messages takes to be on the page from the first poll, and how soon after
// load the page's first screen stands with 20,000 messages in the inbox. Prints key=value lines
// for bench/run's table (medians of ROUNDS runs); the feed stand-in needs 127.0.0.1:9830, so
// bench/run starts this in a network of its own.
//
// Usage: node bench/page_bench.mjs EXECUTABLE [ROUNDS]

import fs from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const web = path.join(here, "../tests/web");
const { launchBrowser, openPage } = await import(path.join(web, "browser.mjs"));
const { startFeedService, startHost } = await import(path.join(web, "host_harness.mjs"));
const { expectText, waitForValue } = await import(path.join(web, "page_waits.mjs"));

const [executable, roundsText = "3"] = process.argv.slice(2);
const rounds = Number(roundsText);
const day = 24 * 60 * 60 * 1000;
const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];
const record = (key, value) => process.stdout.write(`${key}=${value}\n`);

function feedItem(rawId, receivedAt) {
  return {
    status: "failed", fail_reason: "等待自动解析", orders: [], entry_id: null, raw_msg_id: rawId, member_id: 7,
    member_name: "张伟", raw_text: `第 ${rawId} 单：两箱苹果，送到幸福路 ${rawId} 号`, chat_wxid: "wxid_zhang", sender_wxid: "wxid_zhang",
    received_at: new Date(receivedAt).toISOString(), is_upstream: false,
  };
}

// Calls a service route the way the page does.
async function post(host, word, body) {
  const response = await fetch(`${host.origin}/${host.token}/${word}`, {
    method: "POST",
    headers: { Origin: host.origin, "Sec-Fetch-Site": "same-origin", "Content-Type": "application/json" },
    body: JSON.stringify(body),
  });
  const text = await response.text();
  if (response.status !== 200) throw new Error(`${word} answered ${response.status}: ${text}`);
  return JSON.parse(text);
}

// The page with 张伟 watched (handed over from the page's own storage on its first read).
async function openWatching(browser, host) {
  const opened = await openPage(browser, { viewport: { width: 1366, height: 768 } });
  await opened.context.addInitScript(() => {
    localStorage.setItem("calvetra.watch-list", JSON.stringify([{ name: "张伟", kind: "direct" }]));
  });
  return opened;
}

// From the page's first feed request to all 1,000 messages counted on the page.
async function backlogRun(browser) {
  const now = Date.now();
  // Too long for the stand-in's command line: its answer is read from a file.
  const folder = await fs.mkdtemp(path.join(os.tmpdir(), "page-bench-feed-"));
  const answer = path.join(folder, "feed.json");
  await fs.writeFile(answer, JSON.stringify({ data: Array.from({ length: 1000 }, (_, index) => feedItem(index + 1, now - 2 * day + index * 150000)) }));
  const feed = await startFeedService({ status: 200, headers: [["Content-Type", "application/json"]], body_file: answer }, { raw: true });
  const host = await startHost({ executable });
  try {
    const { page, context } = await openWatching(browser, host);
    let firstPoll = 0;
    page.on("request", (request) => {
      if (!firstPoll && request.url().endsWith("/local-friend-feed")) firstPoll = Date.now();
    });
    await page.goto(host.url);
    await expectText(page.locator("#messages-count"), "1000 条待处理", { timeout: 120000 });
    const elapsed = Date.now() - firstPoll;
    const requests = await post(host, "inbox-list", { state: "unhandled", limit: 1 });
    if (requests.unhandled !== 1000) throw new Error(`the inbox holds ${requests.unhandled} unhandled messages`);
    await context.close();
    return elapsed;
  } finally {
    await host.stop();
    await feed.stop();
    await fs.rm(folder, { recursive: true, force: true });
  }
}

// From the start of navigation to the first screen of messages drawn, with 20,000 in the inbox.
async function firstScreenRuns(browser) {
  const host = await startHost({ executable });
  try {
    const base = Date.now() - 20000 * 60000;
    for (let start = 0; start < 20000; start += 500) {
      const messages = Array.from({ length: 500 }, (_, index) => {
        const n = start + index;
        return { account: "vorlinn-7", conversation: "张伟", sender: "张伟", id: `wxid_zhang.${n + 1}`, kind: "direct", text: `第 ${n + 1} 单`, created: base + n * 60000 };
      });
      await post(host, "inbox-add", { source: "feed", messages });
    }
    await post(host, "inbox-watch-list", { page_list: [{ name: "张伟", kind: "direct" }] });
    const times = [];
    for (let round = 0; round < rounds; round += 1) {
      const { page, context } = await openPage(browser, { viewport: { width: 1366, height: 768 } });
      // Notes the moment the list first holds messages, as the page draws it.
      await context.addInitScript(() => {
        new MutationObserver((changes, observer) => {
          const list = document.getElementById("message-list");
          if (list && list.childElementCount > 0) {
            window.firstScreenMs = performance.now();
            observer.disconnect();
          }
        }).observe(document, { childList: true, subtree: true });
      });
      await page.goto(host.url);
      times.push(await waitForValue(() => page.evaluate(() => window.firstScreenMs), (value) => typeof value === "number",
        "the first screen of messages", { timeout: 60000 }));
      await context.close();
    }
    return times;
  } finally {
    await host.stop();
  }
}

// PAGE_BENCH_PARTS: "backlog", "first-screen" or both (the default), comma-separated.
const parts = (process.env.PAGE_BENCH_PARTS || "backlog,first-screen").split(",");
const browser = await launchBrowser();
try {
  if (parts.includes("backlog")) {
    const backlog = [];
    for (let round = 0; round < rounds; round += 1) backlog.push(await backlogRun(browser));
    record("page_backlog_1000_ms", median(backlog));
    record("page_backlog_1000_worst_ms", Math.max(...backlog));
  }
  if (parts.includes("first-screen")) {
    const screens = await firstScreenRuns(browser);
    record("page_first_screen_20000_ms", median(screens).toFixed(0));
    record("page_first_screen_20000_worst_ms", Math.max(...screens).toFixed(0));
  }
} finally {
  await browser.close();
}
