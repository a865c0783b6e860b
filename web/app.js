// The page's start: takes the connection from the fragment, watches the server with pings, and
// starts the panels' refreshing while the server answers.

import { createClipboardView } from "./engine/clipboard_view.js";
import { pingState, takeConnection } from "./engine/connection.js";
import { byId, showError, showTone } from "./engine/dom.js";
import { createInboxEvents } from "./engine/inbox_events.js";
import { createMessagesView } from "./engine/messages_view.js";
import { createPoller } from "./engine/poller.js";
import { createRecognitionView } from "./engine/recognition_view.js";
import { createServiceClient } from "./engine/service_client.js";
import { createWatchView } from "./engine/watch_view.js";

const pingMs = 5000;

const connectionProblems = {
  missing: "页面缺少连接令牌。请从 Calvetra 客户端打开本页面。",
  malformed: "页面地址中的连接令牌格式不对。请从 Calvetra 客户端重新打开本页面。",
  "other-port": "页面地址中的连接信息属于另一个本地服务。请从 Calvetra 客户端重新打开本页面。",
};

function start() {
  const connectionNode = byId("connection");
  const notice = byId("notice");
  const storage = window.localStorage;
  const connection = takeConnection(window);
  const client = connection.error ? null : createServiceClient(connection.token);

  // The inbox's event stream, shared by the two panels that show the inbox (and with the
  // browser's other windows of the page, engine/shared_events.js).
  const inboxEvents = createInboxEvents();
  const messages = createMessagesView(client, inboxEvents);
  const watch = createWatchView(storage, (entries) => messages.setMonitors(entries), inboxEvents);
  messages.setMonitors(watch.entries());
  const clipboard = createClipboardView(client, storage);
  createRecognitionView(storage, () => client);

  if (connection.error) {
    showTone(connectionNode, "error", "未连接");
    showError(notice, connectionProblems[connection.error]);
    return;
  }

  let connected = false;
  function setConnected(value) {
    if (value === connected) return;
    connected = value;
    for (const view of [clipboard, messages]) {
      if (value) view.start();
      else view.stop();
    }
  }

  const ping = createPoller(async () => {
    const state = pingState(await client.get("ping", { timeoutMs: 4000 }));
    if (state === "connected") {
      showTone(connectionNode, "ok", "本地服务已连接");
      showError(notice, "");
    } else if (state === "token-refused") {
      showTone(connectionNode, "error", "连接令牌无效");
      showError(notice, "本地服务不认识这个连接令牌（它可能已重新启动）。请从 Calvetra 客户端重新打开本页面。");
    } else if (state === "unreachable") {
      showTone(connectionNode, "error", "本地服务无响应");
      showError(notice, "Calvetra 的本地服务没有响应，可能已经退出。请重新打开 Calvetra 客户端；已收到的消息保存在收件箱中，不会丢失。");
    } else {
      showTone(connectionNode, "error", "本地服务应答异常");
      showError(notice, "");
    }
    setConnected(state === "connected");
    if (state === "connected") watch.connect(client);
  }, { intervalMs: pingMs });
  ping.start();
}

start();
