// The watch list panel: add a conversation (name and kind), change its kind or remove it. Every
// change is stored at once and handed to `onChange`.

import { byId, element, showError } from "./dom.js";
import { checkNewName, kindLabel, kinds, loadWatchList, maxConversations, saveWatchList } from "./watch_list.js";

export function createWatchView(storage, onChange) {
  const form = byId("watch-form");
  const nameInput = byId("watch-name");
  const kindSelect = byId("watch-kind");
  const error = byId("watch-error");
  const list = byId("watch-list");
  const count = byId("watch-count");
  let entries = loadWatchList(storage);

  function commit(updated) {
    entries = updated;
    const stored = saveWatchList(storage, entries);
    showError(error, stored ? "" : "浏览器没有保存关注列表，关闭页面后需要重新添加。");
    render();
    onChange(entries);
  }

  function render() {
    count.textContent = `${entries.length} / ${maxConversations}`;
    if (entries.length === 0) {
      list.replaceChildren(element("li", { className: "empty", textContent: "还没有关注的会话。" }));
      return;
    }
    list.replaceChildren(...entries.map((entry) => {
      const kind = element("select", { title: "会话类型", ariaLabel: `${entry.name} 的类型` },
        kinds.map((value) => element("option", { value, textContent: kindLabel(value), selected: value === entry.kind })));
      kind.addEventListener("change", () => {
        commit(entries.map((other) => (other.name === entry.name ? { name: other.name, kind: kind.value } : other)));
      });
      const remove = element("button", { type: "button", className: "quiet", textContent: "移除", ariaLabel: `移除 ${entry.name}` });
      remove.addEventListener("click", () => {
        commit(entries.filter((other) => other.name !== entry.name));
        nameInput.focus();
      });
      return element("li", { dataset: { name: entry.name } }, [
        element("span", { className: "watch-name", textContent: entry.name, title: entry.name }), kind, remove,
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
    nameInput.removeAttribute("aria-invalid");
    nameInput.value = "";
    commit([...entries, { name: checked.name, kind: kindSelect.value }]);
  });
  nameInput.addEventListener("input", () => {
    nameInput.removeAttribute("aria-invalid");
    showError(error, "");
  });

  render();
  return { entries: () => entries };
}
