// Waiting for the page's states. The page answers most actions later (a file it reads, a fetch, a
// timer), so a check after an action waits here for the state it expects: read once, it would see
// the step before on a slow machine. The deadline only ends a wait for something that will not
// come; the failure says what was awaited and the last value seen. The browser tests read the
// page through this module only (tools/check-page-reads.sh).

const defaultTimeout = 15000;
const pollMs = 50;
// One read of an element that is not there yet gives up after this long and the wait goes on.
const readMs = 1000;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const shown = (value) => (typeof value === "string" ? JSON.stringify(value) : value instanceof Error ? `(${value.message.split("\n")[0]})` : JSON.stringify(value) ?? String(value));

// Reads again and again until `accept` takes the value, which it returns. A Playwright read that
// timed out (its element is not there yet) counts as a value not yet accepted; any other error
// ends the wait. `lastSeen`, when given, describes the last value instead of the value itself.
export async function waitForValue(read, accept, description, { timeout = defaultTimeout, lastSeen } = {}) {
  if (!description) throw new Error("waitForValue needs a description of what it waits for");
  const deadline = Date.now() + timeout;
  for (;;) {
    let value;
    try {
      value = await read();
      if (await accept(value)) return value;
    } catch (error) {
      if (error?.name !== "TimeoutError") throw error;
      value = error;
    }
    if (Date.now() >= deadline) {
      const seen = lastSeen ? await lastSeen(value) : shown(value);
      throw new Error(`timed out after ${timeout / 1000} s waiting for ${description}` + (seen === undefined ? "" : `; last seen: ${seen}`));
    }
    await sleep(pollMs);
  }
}

const matches = (expected) => (value) => typeof value === "string" && (expected instanceof RegExp ? expected.test(value) : value === expected);
const wanted = (expected) => (expected instanceof RegExp ? String(expected) : JSON.stringify(expected));

// Waits until the element's text (trimmed) equals `expected`, or matches it when it is a RegExp.
export function expectText(locator, expected, options) {
  return waitForValue(async () => (await locator.innerText({ timeout: readMs })).trim(), matches(expected),
    `the text of ${locator} to be ${wanted(expected)}`, options);
}

// Waits until the field's value equals `expected`, or matches it when it is a RegExp.
export function expectValue(locator, expected, options) {
  return waitForValue(() => locator.inputValue({ timeout: readMs }), matches(expected),
    `the value of ${locator} to be ${wanted(expected)}`, options);
}

// Waits until the locator finds exactly `n` elements.
export function expectCount(locator, n, options) {
  return waitForValue(() => locator.count(), (count) => count === n, `${n} elements for ${locator}`, options);
}

// Waits until the element is shown (or, with `visible` false, hidden or gone).
export function expectVisible(locator, visible = true, options) {
  return waitForValue(() => locator.isVisible(), (seen) => seen === visible,
    `${locator} to be ${visible ? "visible" : "hidden"}`, { ...options, lastSeen: (seen) => (seen ? "visible" : "hidden") });
}

// One read of the element's text, for a value that cannot change any more; `why` says why.
export function readSettled(locator, why) {
  if (typeof why !== "string" || !why.trim()) throw new Error(`readSettled(${locator}) needs the reason its text cannot change any more`);
  return locator.innerText({ timeout: readMs * 5 });
}
