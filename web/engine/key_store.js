// The cloud API key: held in memory, and written to this computer's localStorage only while the
// user has ticked "remember on this computer". The recognition settings without the key (service,
// workspace address, model) are always remembered.

const keyStorageKey = "calvetra.recognition-key";
const settingsStorageKey = "calvetra.recognition";

export function createKeyStore(storage) {
  let key = "";
  let remembered = false;
  try {
    const stored = storage.getItem(keyStorageKey);
    if (stored) {
      key = stored;
      remembered = true;
    }
  } catch {
    // Storage refused: the key then lives in memory only.
  }

  function write() {
    try {
      if (remembered && key) storage.setItem(keyStorageKey, key);
      else storage.removeItem(keyStorageKey);
    } catch {
      // As above.
    }
  }

  return {
    key: () => key,
    remembered: () => remembered,
    setKey(value) { key = value; write(); },
    clearKey() { key = ""; write(); },
    setRemembered(value) { remembered = Boolean(value); write(); },
  };
}

export function loadSettings(storage) {
  try {
    const stored = JSON.parse(storage.getItem(settingsStorageKey) || "{}");
    return {
      provider: typeof stored.provider === "string" ? stored.provider : "local",
      workspace: typeof stored.workspace === "string" ? stored.workspace : "",
      model: typeof stored.model === "string" ? stored.model : "qwen-vl-ocr-latest",
    };
  } catch {
    return { provider: "local", workspace: "", model: "qwen-vl-ocr-latest" };
  }
}

export function saveSettings(storage, { provider, workspace, model }) {
  try {
    storage.setItem(settingsStorageKey, JSON.stringify({ provider, workspace, model }));
  } catch {
    // Settings are typed again next time.
  }
}

const resultStorageKey = "calvetra.recognition-result";

// The last recognition result, kept so that a reload still shows it ("" when there is none).
export function loadLastResult(storage) {
  try {
    const stored = storage.getItem(resultStorageKey);
    return typeof stored === "string" ? stored : "";
  } catch {
    return "";
  }
}

export function saveLastResult(storage, text) {
  try {
    storage.setItem(resultStorageKey, text);
  } catch {
    // Too large or refused: the result stays on screen until the page closes.
  }
}
