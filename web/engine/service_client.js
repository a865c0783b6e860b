// The page's calls to the local server: every service route lies behind "/" + token + "/". Each
// call gives one plain answer object, never throws, and ends at its own time limit.

// An answer: { status, text, json, sequence } for an HTTP answer (json is undefined when the body
// is not JSON), or { status: 0, failure } when no answer came ("network", "timeout", "aborted").
export function createServiceClient(token, fetchFunction = globalThis.fetch.bind(globalThis)) {
  const prefix = "/" + token + "/";

  async function call(word, { method = "GET", body, timeoutMs = 10000, signal } = {}) {
    const controller = new AbortController();
    let timedOut = false;
    const timer = setTimeout(() => { timedOut = true; controller.abort(); }, timeoutMs);
    const forward = () => controller.abort();
    if (signal) {
      if (signal.aborted) controller.abort();
      else signal.addEventListener("abort", forward, { once: true });
    }
    try {
      const init = { method, signal: controller.signal, cache: "no-store", credentials: "omit" };
      if (body !== undefined) {
        init.body = JSON.stringify(body);
        init.headers = { "Content-Type": "application/json" };
      }
      const response = await fetchFunction(prefix + word, init);
      const text = await response.text();
      return {
        status: response.status,
        text,
        json: parseJson(text, response.headers.get("Content-Type")),
        sequence: response.headers.get("X-Clipboard-Sequence"),
      };
    } catch (error) {
      if (timedOut) return { status: 0, failure: "timeout" };
      if (controller.signal.aborted) return { status: 0, failure: "aborted" };
      return { status: 0, failure: "network", detail: String(error) };
    } finally {
      clearTimeout(timer);
      if (signal) signal.removeEventListener("abort", forward);
    }
  }

  return {
    // The address of a route, for what the page opens itself (an event stream).
    url: (word) => prefix + word,
    get: (word, options = {}) => call(word, { ...options, method: "GET" }),
    post: (word, body, options = {}) => call(word, { ...options, method: "POST", body }),
  };
}

function parseJson(text, contentType) {
  if (!contentType || !contentType.startsWith("application/json")) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

// The refusal text of an error answer: the server ends it with one newline.
export function refusalText(answer) {
  return (answer.text || "").replace(/\r?\n$/, "");
}
