// Copy to page: how long after a copy the page shows the new clipboard text. The real executable
// on a private X display, the page in headless Chromium, each copy made with xclip; the time runs
// from just before xclip starts to the page's own change of the text (a MutationObserver stamps
// it). Prints "copy_to_page_ms=<median>" and the single runs for bench/run's results.
//   node bench/copy_to_page.mjs EXECUTABLE [RUNS]

import { launchBrowser, openPage } from "../tests/web/browser.mjs";
import { setClipboardText, startDisplay, startHost } from "../tests/web/host_harness.mjs";

const [executable, runsText = "20"] = process.argv.slice(2);
const runs = Number(runsText);
const display = await startDisplay();
if (!display.display) {
  console.error(`copy to page: no X display (${display.reason})`);
  process.exit(1);
}
const host = await startHost({ executable, environment: { DISPLAY: display.display } });
const browser = await launchBrowser();
const times = [];
try {
  const { page } = await openPage(browser);
  await page.goto(host.url);
  await page.locator("#connection", { hasText: "本地服务已连接" }).waitFor();
  await page.evaluate(() => {
    window.shownAt = {};
    const node = document.querySelector("#clipboard-text");
    new MutationObserver(() => { window.shownAt[node.textContent] ??= Date.now(); })
      .observe(node, { childList: true, characterData: true, subtree: true });
  });
  // One copy first, so that every measured one finds the stream open and the text routes warm.
  for (let run = 0; run <= runs; ++run) {
    const text = `复制 ${run} ${Date.now()}`;
    const copied = Date.now();
    await setClipboardText(display.display, text);
    await page.waitForFunction((expected) => window.shownAt[expected] !== undefined, text, { timeout: 20000 });
    const shown = await page.evaluate((expected) => window.shownAt[expected], text);
    if (run > 0) times.push(shown - copied);
  }
} finally {
  await browser.close();
  await host.stop();
  await display.stop();
}
const sorted = [...times].sort((a, b) => a - b);
const median = sorted.length % 2 ? sorted[(sorted.length - 1) / 2] : (sorted[sorted.length / 2 - 1] + sorted[sorted.length / 2]) / 2;
console.error(`  copy to page, ms: ${times.join(" ")}`);
console.log(`copy_to_page_ms=${median}`);
console.log(`copy_to_page_runs=${times.length}`);
