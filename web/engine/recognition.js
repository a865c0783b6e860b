// Screenshot recognition: the allowed cloud endpoints, the checks the recognition route applies to
// model, key and image (so that the page explains a refusal before anything is sent) and the
// request body.

import { utf8Length } from "./text_rules.js";

export const providers = Object.freeze([
  { id: "dashscope", label: "阿里云百炼（北京）", base: "https://dashscope.aliyuncs.com/compatible-mode/v1" },
  { id: "dashscope-intl", label: "阿里云百炼（国际）", base: "https://dashscope-intl.aliyuncs.com/compatible-mode/v1" },
  { id: "ark", label: "火山方舟（北京）", base: "https://ark.cn-beijing.volces.com/api/v3" },
  { id: "workspace", label: "百炼业务空间地址", base: "" },
]);

// Recognition on this computer: no key, and the screenshot never leaves it.
export const localProvider = Object.freeze({ id: "local", label: "本机识别（不上传）" });

export const suggestedModels = Object.freeze(["qwen-vl-ocr-latest", "qwen-vl-max-latest", "qwen-vl-plus-latest"]);

const exactHosts = new Map([
  ["dashscope.aliyuncs.com", "/compatible-mode/v1"],
  ["ark.cn-beijing.volces.com", "/api/v3"],
  ["dashscope-intl.aliyuncs.com", "/compatible-mode/v1"],
]);
const workspaceHost = /^ws-[a-z0-9-]+\.cn-[a-z0-9-]+\.maas\.aliyuncs\.com$/;
const modelPattern = /^[A-Za-z0-9][A-Za-z0-9._:/-]{0,159}$/;
export const maxKeyBytes = 512;
export const bodyLimit = 8 * 1024 * 1024;

// Whether the server will accept `base` as a cloud address: https, no user information, query,
// fragment text or port, an allowed host and the host's path prefix (optionally followed by
// "/chat/completions" and one '/'). The URL parser normalises what the server compares as
// written (host case, ports, dot segments), so the written authority and path must equal the
// parsed ones.
export function isAllowedBase(base) {
  if (!/^https:\/\//i.test(base)) return false;
  let url;
  try {
    url = new URL(base);
  } catch {
    return false;
  }
  if (url.protocol !== "https:" || base.includes("@") || base.includes("?") || url.hash !== "") {
    return false;
  }
  const afterScheme = base.slice(base.indexOf("//") + 2).replace(/#$/, "");
  const slash = afterScheme.indexOf("/");
  const authority = slash < 0 ? afterScheme : afterScheme.slice(0, slash);
  const path = slash < 0 ? "" : afterScheme.slice(slash);
  if (authority !== url.hostname || (path !== "" && path !== url.pathname)) return false;
  const prefix = exactHosts.get(url.hostname) ??
    (workspaceHost.test(url.hostname) ? "/compatible-mode/v1" : undefined);
  if (prefix === undefined) return false;
  const trimmed = path.endsWith("/") ? path.slice(0, -1) : path;
  return trimmed === prefix || trimmed === prefix + "/chat/completions";
}

// A workspace address as typed, completed where only the obvious is missing: a bare workspace host
// (as copied from the console) gets "https://" and, without a path, the host's path prefix.
// Anything else is left as typed, for the checks to explain.
export function completeWorkspace(typed) {
  const value = typed.trim();
  if (/^[a-z][a-z0-9+.-]*:/i.test(value)) return value;
  const slash = value.indexOf("/");
  const host = slash < 0 ? value : value.slice(0, slash);
  if (!workspaceHost.test(host)) return value;
  return `https://${host}${slash < 0 || value.slice(slash) === "/" ? "/compatible-mode/v1" : value.slice(slash)}`;
}

export function isValidModel(model) {
  return modelPattern.test(model);
}

// Checks a typed key. Surrounding white space (a pasted line break) is dropped, since a key never
// holds any. Gives { key } or { error }.
export function checkKey(typed) {
  const key = typed.trim();
  if (key === "") return { error: "请输入 API 密钥。" };
  if (utf8Length(key) > maxKeyBytes) return { error: `API 密钥过长（最多 ${maxKeyBytes} 字节）。` };
  if (/[ \t\r\n]/.test(key)) return { error: "API 密钥不能包含空格或换行。" };
  if (/[\u0000-\u001f\u007f]/.test(key)) return { error: "API 密钥含有控制字符。" };
  return { key };
}

// "png", "jpeg" or "" from an image file's first bytes; the file's own type may be missing or wrong.
export function imageType(bytes) {
  const png = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
  if (bytes.length >= 8 && png.every((value, index) => bytes[index] === value)) return "png";
  if (bytes.length >= 3 && bytes[0] === 0xff && bytes[1] === 0xd8 && bytes[2] === 0xff) return "jpeg";
  return "";
}

// The data URL of an image's bytes, as the route wants it.
export function dataUrl(type, bytes) {
  let binary = "";
  const chunk = 0x8000;
  for (let offset = 0; offset < bytes.length; offset += chunk) {
    binary += String.fromCharCode.apply(null, bytes.subarray(offset, offset + chunk));
  }
  return `data:image/${type};base64,${btoa(binary)}`;
}

// The request body, or { error } with the first problem in the order the server checks.
export function buildRequest({ base, model, key, image }) {
  if (!image) return { error: "请先粘贴、拖入或选择一张截图。" };
  if (/^http:\/\//i.test(base)) return { error: "云端地址必须以 https:// 开头（不是 http://）。" };
  if (!/^[a-z][a-z0-9+.-]*:\/\//i.test(base)) {
    return { error: "云端地址缺少开头的 https://：业务空间地址形如 https://ws-….cn-….maas.aliyuncs.com/compatible-mode/v1。" };
  }
  if (!isAllowedBase(base)) {
    return { error: "云端地址不在允许范围内：业务空间地址形如 https://ws-….cn-….maas.aliyuncs.com/compatible-mode/v1。" };
  }
  if (!isValidModel(model)) {
    return { error: "模型名称无效：以字母或数字开头，最多 160 个字符，只含字母、数字和 . _ : / -。" };
  }
  if (!key) return { error: "请输入 API 密钥。" };
  const body = { base, model, key, image };
  if (utf8Length(JSON.stringify(body)) > bodyLimit) {
    return { error: "图片过大：整个请求不能超过 8 MB（图片约 6 MB 以内）。" };
  }
  return { body };
}

// The body of a local recognition, or { error }.
export function buildLocalRequest({ image }) {
  if (!image) return { error: "请先粘贴、拖入或选择一张截图。" };
  const body = { image };
  if (utf8Length(JSON.stringify(body)) > bodyLimit) {
    return { error: "图片过大：整个请求不能超过 8 MB（图片约 6 MB 以内）。" };
  }
  return { body };
}

const busyText = "本机暂时忙不过来，请稍后重试。";

// What a recognition answer means: { text } or { error } with the text to show. The route's own
// refusals are already written for the user and are shown as they are.
export function recognitionResult(answer) {
  if (answer.status === 200) {
    const text = answer.json && typeof answer.json.text === "string" ? answer.json.text : undefined;
    return text === undefined ? { error: "识别服务返回了无法识别的数据。" } : { text };
  }
  if (answer.status === 0) {
    if (answer.failure === "aborted") return { error: "已取消识别。" };
    if (answer.failure === "timeout") return { error: "识别超时，请稍后重试。" };
    return { error: "无法连接本地服务。" };
  }
  if (answer.status === 400 || answer.status === 502 || answer.status === 503) {
    const text = (answer.text || "").replace(/\r?\n$/, "");
    // The server's own refusal when this computer is short of threads or descriptors, in English
    // like its other plain refusals: the user is told in words what to do.
    if (answer.status === 503 && text === "503 Service Unavailable") return { error: busyText };
    if (text !== "") return { error: text };
  }
  if (answer.status === 404) return { error: "本地服务没有提供识别功能（HTTP 404）。" };
  return { error: `识别失败（HTTP ${answer.status}）。` };
}
