// The watch list panel: add a conversation (name and kind), change its kind or remove it (with a
// few seconds to take it back). The list lives in the inbox; the copy this page once kept in its
// own storage is handed over on the first read and not used after that. Every change the inbox
// confirms is handed to `onChange`. Another window's change, told by the inbox's event stream, is
// read at once.

import { byId, element, showError } from "./dom.js";
import { createUndoBar } from "./undo_bar.js";
import { checkNewName, forgetWatchList, isValidEntry, kindLabel, kinds, loadWatchList, maxConversations } from "./watch_list.js";
import { inboxProblem } from "./inbox.js";

const timeoutMs = 8000;

// The watch list of a watch route's answer, or null when the answer is not one.
function acceptWatch(answer) {
  if (answer.status !== 200 || !answer.json || !Array.isArray(answer.json.watch)) return null;
  return answer.json.watch.filter(isValidEntry).map(({ name, kind }) => ({ name, kind }));
}

function watchProblem(answer) {
  if (answer.status === 400 && (answer.text || "").startsWith("too many watched conversations")) {
    return `关注列表最多 ${maxConversations} 个会话。`;
  }
  return inboxProblem(answer, "关注列表暂时无法读取或修改");
}

export function createWatchView(storage, onChange, events) {
  const form = byId("watch-form");
  const nameInput = byId("watch-name");
  const kindSelect = byId("watch-kind");
  const error = byId("watch-error");
  const list = byId("watch-list");
  const count = byId("watch-count");
  const undo = createUndoBar(byId("watch-undo"));
  // Until the inbox answers, the list this page kept (if any) is watched.
  let entries = loadWatchList(storage);
  let client = null;
  let loaded = false;
  let reading = null;
  let readAgain = false;

  function take(answer) {
    const watch = acceptWatch(answer);
    if (!watch) {
      showError(error, watchProblem(answer));
      return false;
    }
    showError(error, "");
    if (!loaded) {
      loaded = true;
      forgetWatchList(storage);
    }
    const changed = JSON.stringify(watch) !== JSON.stringify(entries);
    entries = watch;
    render();
    if (changed) onChange(entries);
    return true;
  }

  async function call(word, body) {
    if (!client) return false;
    return take(await client.post(word, body, { timeoutMs }));
  }

  async function remove(entry) {
    if (await call("inbox-watch-remove", entry)) {
      undo.offer(`已移除 ${entry.name}`, () => call("inbox-watch-add", entry));
    }
  }

  // The new kind is added before the old one goes, so that a failure in between loses nothing.
  async function changeKind(entry, kind) {
    if (await call("inbox-watch-add", { name: entry.name, kind })) await call("inbox-watch-remove", entry);
  }

  function render() {
    count.textContent = `${entries.length} / ${maxConversations}`;
    if (entries.length === 0) {
      list.replaceChildren(element("li", { className: "empty", textContent: loaded || !client ? "还没有关注的会话。" : "正在读取关注列表…" }));
      return;
    }
    list.replaceChildren(...entries.map((entry) => {
      const kind = element("select", { title: "会话类型", ariaLabel: `${entry.name} 的类型`, disabled: !loaded },
        kinds.map((value) => element("option", { value, textContent: kindLabel(value), selected: value === entry.kind })));
      kind.addEventListener("change", () => changeKind(entry, kind.value));
      const removeButton = element("button", { type: "button", className: "quiet", textContent: "移除", ariaLabel: `移除 ${entry.name}`, disabled: !loaded });
      removeButton.addEventListener("click", () => {
        removeButton.disabled = true;
        remove(entry);
        nameInput.focus();
      });
      return element("li", { dataset: { name: entry.name } }, [
        element("span", { className: "watch-name", textContent: entry.name, title: entry.name }), kind, removeButton,
      ]);
    }));
  }

  form.addEventListener("submit", (event) => {
    event.preventDefault();
    const checked = checkNewName(nameInput.value, entries);
    if (checked.error) {
      showError(error, checked.error);
      nameInput.setAttribute("aria-invalid", "true");
      nameInput.focus();
      return;
    }
    if (!loaded) {
      showError(error, "关注列表还没有从本地服务读到，请稍后再添加。");
      return;
    }
    nameInput.removeAttribute("aria-invalid");
    nameInput.value = "";
    call("inbox-watch-add", { name: checked.name, kind: kindSelect.value });
  });
  nameInput.addEventListener("input", () => {
    nameInput.removeAttribute("aria-invalid");
    showError(error, "");
  });

  // A change told during a read may have come after it: one more read follows.
  function read(body) {
    reading = call("inbox-watch-list", body).finally(() => {
      reading = null;
      if (readAgain) {
        readAgain = false;
        readChanged();
      }
    });
  }

  function readChanged() {
    if (!client || (!loaded && !reading)) return;
    if (reading) readAgain = true;
    else read({});
  }
  events.on("watch", readChanged);

  render();
  return {
    entries: () => entries,
    // Reads the list from the inbox (handing over this page's own copy the first time).
    connect(serviceClient) {
      client = serviceClient;
      if (loaded || reading) return;
      render();
      const kept = loadWatchList(storage);
      read(kept.length ? { page_list: kept } : {});
    },
  };
}
