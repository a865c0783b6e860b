// Small DOM helpers shared by the page's views.

export function byId(id) {
  return document.getElementById(id);
}

// An element with properties (dataset and text included) and children.
export function element(tag, properties = {}, children = []) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(properties)) {
    if (name === "dataset") Object.assign(node.dataset, value);
    else node[name] = value;
  }
  for (const child of children) node.append(child);
  return node;
}

export function showTone(node, tone, words) {
  node.dataset.tone = tone;
  node.textContent = words;
}

export function showError(node, text) {
  node.textContent = text;
  node.hidden = !text;
}

// Copies text to the system clipboard; gives whether it worked.
export async function copyText(text) {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    // Older engines and denied permissions: the selection route still works on a user gesture.
    const area = element("textarea", { value: text, readOnly: true, className: "copy-buffer" });
    document.body.append(area);
    area.select();
    let copied = false;
    try {
      copied = document.execCommand("copy");
    } catch {
      copied = false;
    }
    area.remove();
    return copied;
  }
}

// A copy button's short confirmation.
export async function copyWithFeedback(button, text) {
  const label = button.dataset.label || button.textContent;
  button.dataset.label = label;
  button.textContent = (await copyText(text)) ? "已复制" : "复制失败";
  setTimeout(() => { button.textContent = label; }, 1200);
}

const timeFormat = new Intl.DateTimeFormat("zh-CN", { hour: "2-digit", minute: "2-digit", second: "2-digit", hour12: false });
const dateTimeFormat = new Intl.DateTimeFormat("zh-CN", { month: "2-digit", day: "2-digit", hour: "2-digit", minute: "2-digit", hour12: false });

// A message time: the clock time today, else the date and time.
export function formatTime(milliseconds, now = new Date()) {
  const date = new Date(milliseconds);
  const sameDay = date.toDateString() === now.toDateString();
  return sameDay ? timeFormat.format(date) : dateTimeFormat.format(date);
}
