// The recognition panel: the screenshot (pasted, dropped or picked), the choice between this
// computer's recognizer and a cloud service with its settings and key, the request and its answer. The key is taken out of its field as soon as it is entered and
// never shown again.

import { byId, copyWithFeedback, element, showError, showTone } from "./dom.js";
import { createKeyStore, loadLastResult, loadSettings, saveLastResult, saveSettings } from "./key_store.js";
import {
  buildLocalRequest, buildRequest, checkKey, completeWorkspace, dataUrl, imageType, localProvider, providers, recognitionResult, suggestedModels,
} from "./recognition.js";

export function createRecognitionView(storage, getClient) {
  const form = byId("ocr-form");
  const provider = byId("ocr-provider");
  const workspace = byId("ocr-workspace");
  const workspaceParts = form.querySelectorAll(".workspace-field");
  const cloudParts = form.querySelectorAll(".cloud-field");
  const model = byId("ocr-model");
  const keyInput = byId("ocr-key");
  const keySet = byId("ocr-key-set");
  const keyClear = byId("ocr-key-clear");
  const remember = byId("ocr-remember");
  const drop = byId("ocr-drop");
  const preview = byId("ocr-preview");
  const hint = byId("ocr-drop-hint");
  const fileInput = byId("ocr-file");
  const submit = byId("ocr-submit");
  const cancel = byId("ocr-cancel");
  const state = byId("ocr-state");
  const error = byId("ocr-error");
  const result = byId("ocr-result");
  const resultText = byId("ocr-text");
  const copy = byId("ocr-copy");

  const keys = createKeyStore(storage);
  let image = "";
  let previewUrl = "";
  let running = null;

  const choices = [localProvider, ...providers];
  provider.replaceChildren(...choices.map((entry) => element("option", { value: entry.id, textContent: entry.label })));
  byId("ocr-models").replaceChildren(...suggestedModels.map((name) => element("option", { value: name })));
  const settings = loadSettings(storage);
  // The last choice stands, with or without a key (the key field then asks for one).
  provider.value = choices.some((entry) => entry.id === settings.provider) ? settings.provider : localProvider.id;
  workspace.value = settings.workspace;
  model.value = settings.model;
  remember.checked = keys.remembered();

  const isLocal = () => provider.value === localProvider.id;

  function showProviderFields() {
    const workspaceVisible = provider.value === "workspace";
    for (const part of workspaceParts) part.hidden = !workspaceVisible;
    for (const part of cloudParts) part.hidden = isLocal();
  }

  function rememberSettings() {
    saveSettings(storage, { provider: provider.value, workspace: workspace.value.trim(), model: model.value.trim() });
  }

  function showKey() {
    const hasKey = keys.key() !== "";
    keyInput.hidden = hasKey;
    keySet.hidden = !hasKey;
    keyClear.hidden = !hasKey;
  }

  // Moves a typed key into memory and empties the field, so that it is never on screen again.
  function takeKey() {
    if (keyInput.value === "") return true;
    const checked = checkKey(keyInput.value);
    keyInput.value = "";
    if (checked.error) {
      showError(error, checked.error);
      return false;
    }
    keys.setKey(checked.key);
    showError(error, "");
    showKey();
    return true;
  }

  async function takeImage(file) {
    if (!file) return;
    const bytes = new Uint8Array(await file.arrayBuffer());
    const type = imageType(bytes);
    // One state at a time: what the panel said of the last image is no longer the news.
    showTone(state, "quiet", "");
    if (!type) {
      showError(error, image ? "只支持 PNG 或 JPEG 图片。仍选用之前的截图。" : "只支持 PNG 或 JPEG 图片。");
      return;
    }
    image = dataUrl(type, bytes);
    if (previewUrl) URL.revokeObjectURL(previewUrl);
    previewUrl = URL.createObjectURL(file);
    preview.src = previewUrl;
    preview.hidden = false;
    hint.textContent = `${file.name || "粘贴的截图"}（${Math.ceil(bytes.length / 1024)} KB）· 可再次粘贴、拖入或点此更换`;
    showError(error, "");
  }

  function base() {
    const chosen = providers.find((entry) => entry.id === provider.value);
    return chosen && chosen.base ? chosen.base : completeWorkspace(workspace.value);
  }

  async function recognise() {
    if (running) return;
    const local = isLocal();
    if (!local && !takeKey()) return;
    const request = local
      ? buildLocalRequest({ image })
      : buildRequest({ base: base(), model: model.value.trim(), key: keys.key(), image });
    if (request.error) {
      showError(error, request.error);
      return;
    }
    const client = getClient();
    if (!client) {
      showError(error, "页面没有连接到本地服务，无法识别。");
      return;
    }
    showError(error, "");
    result.hidden = true;
    running = new AbortController();
    submit.disabled = true;
    cancel.hidden = false;
    showTone(state, "quiet", "正在识别…");
    const answer = await client.post(local ? "ocr-local" : "ocr", request.body, { timeoutMs: 75000, signal: running.signal });
    running = null;
    submit.disabled = false;
    cancel.hidden = true;
    const outcome = recognitionResult(answer);
    if (outcome.error) {
      showTone(state, "error", "识别失败");
      showError(error, outcome.error);
      return;
    }
    showTone(state, "ok", "识别完成");
    resultText.value = outcome.text;
    result.hidden = false;
    saveLastResult(storage, outcome.text);
  }

  provider.addEventListener("change", () => {
    showProviderFields();
    rememberSettings();
  });
  workspace.addEventListener("change", () => {
    workspace.value = completeWorkspace(workspace.value);
    rememberSettings();
  });
  model.addEventListener("change", rememberSettings);
  keyInput.addEventListener("change", takeKey);
  keyInput.addEventListener("keydown", (event) => {
    if (event.key === "Enter" && !event.ctrlKey) {
      event.preventDefault();
      takeKey();
    }
  });
  keyClear.addEventListener("click", () => {
    keys.clearKey();
    showKey();
    keyInput.focus();
  });
  remember.addEventListener("change", () => keys.setRemembered(remember.checked));

  drop.addEventListener("click", () => fileInput.click());
  drop.addEventListener("keydown", (event) => {
    if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      fileInput.click();
    }
  });
  fileInput.addEventListener("change", () => {
    takeImage(fileInput.files[0]);
    fileInput.value = "";
  });
  for (const name of ["dragenter", "dragover"]) {
    drop.addEventListener(name, (event) => {
      event.preventDefault();
      drop.dataset.over = "true";
    });
  }
  drop.addEventListener("dragleave", () => { delete drop.dataset.over; });
  drop.addEventListener("drop", (event) => {
    event.preventDefault();
    delete drop.dataset.over;
    takeImage(event.dataTransfer.files[0]);
  });
  // A pasted image is taken wherever the focus is; pasted text goes where it always goes.
  document.addEventListener("paste", (event) => {
    const file = Array.from(event.clipboardData ? event.clipboardData.files : []).find((item) => item.type.startsWith("image/"));
    if (!file) return;
    event.preventDefault();
    takeImage(file);
  });

  form.addEventListener("submit", (event) => {
    event.preventDefault();
    recognise();
  });
  form.addEventListener("keydown", (event) => {
    if (event.key === "Enter" && event.ctrlKey) {
      event.preventDefault();
      recognise();
    }
  });
  cancel.addEventListener("click", () => { if (running) running.abort(); });
  copy.addEventListener("click", () => copyWithFeedback(copy, resultText.value));

  showProviderFields();
  showKey();
  const lastResult = loadLastResult(storage);
  if (lastResult !== "") {
    resultText.value = lastResult;
    result.hidden = false;
    showTone(state, "quiet", "上次的识别结果");
  }
}
