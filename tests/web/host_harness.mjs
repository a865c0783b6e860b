// Runs the real clipboard-host executable for browser tests: a temporary install folder with the
// page's files and a stand-in client shell that records its URL, a temporary LOCALAPPDATA, a
// temporary SystemRoot whose "powershell.exe" is a stand-in notification child, and the stand-in
// upstreams (feed service, X display for the clipboard).

import { spawn } from "node:child_process";
import { once } from "node:events";
import fs from "node:fs/promises";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { waitForValue } from "./page_waits.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
export const sourceRoot = path.resolve(here, "../..");
const standinFolder = path.join(sourceRoot, "tests/support/standin");

// Asks `check` again and again until it gives a true value, which it returns (an error it throws
// ends the wait). A loaded 2-core machine is slow, not broken: the limit only ends a wait for
// something that will not come, and the failure says what `lastSeen` saw last.
export function waitFor(check, { limitMs = 20000, what, lastSeen = () => undefined }) {
  return waitForValue(check, Boolean, what, { timeout: limitMs, lastSeen: () => lastSeen() });
}

async function readIfPresent(file) {
  try {
    return await fs.readFile(file, "utf8");
  } catch {
    return "";
  }
}

// A port that was free a moment ago (the host falls back to a system-chosen one when it is taken).
export async function freePort() {
  const server = net.createServer();
  server.listen(0, "127.0.0.1");
  await once(server, "listening");
  const { port } = server.address();
  server.close();
  await once(server, "close");
  return port;
}

const clientShell = (recordFile, stopFile) => `#!/bin/sh
# Stand-in client shell: records its URL argument and waits until the test tells it to end.
printf '%s\\n' "$1" > '${recordFile}.part' && mv '${recordFile}.part' '${recordFile}'
while [ ! -e '${stopFile}' ]; do sleep 0.1; done
exit 0
`;

// The notification child: records its standard input line and prints the batch in answer.json.
const notificationChild = `#!/usr/bin/env python3
import os, sys
here = os.path.dirname(os.path.abspath(__file__))
line = sys.stdin.readline()
with open(os.path.join(here, "requests.jsonl"), "a", encoding="utf-8") as out:
    out.write(line)
with open(os.path.join(here, "answer.json"), encoding="utf-8") as answer:
    sys.stdout.write(answer.read())
`;

// Starts the executable. `environment` is added to (and overrides) the test's own environment.
// `localAppData`, when given, is a folder of the caller's that outlives this run (to start the
// program again on the same data folder); by default the run has its own.
export async function startHost({ executable, webFolder = path.join(sourceRoot, "web"), environment = {}, localAppData: given }) {
  const root = await fs.mkdtemp(path.join(os.tmpdir(), "clipboard-host-page-"));
  const install = path.join(root, "install");
  const localAppData = given ?? path.join(root, "localappdata");
  const systemRoot = path.join(root, "systemroot");
  const childFolder = path.join(systemRoot, "System32", "WindowsPowerShell", "v1.0");
  const urlFile = path.join(root, "client-url.txt");
  const stopFile = path.join(root, "client-stop");

  await fs.cp(webFolder, install, { recursive: true });
  await fs.copyFile(executable, path.join(install, "clipboard-host"));
  await fs.chmod(path.join(install, "clipboard-host"), 0o755);
  // The recognizer's files, staged by the build beside the executable: linked, not copied (45 MB).
  await fs.symlink(path.join(path.dirname(executable), "ocr"), path.join(install, "ocr"));
  await fs.writeFile(path.join(install, "BrindovaClient.exe"), clientShell(urlFile, stopFile), { mode: 0o755 });
  await fs.mkdir(path.join(localAppData, "BrindovaClipboard"), { recursive: true });
  await fs.writeFile(path.join(localAppData, "BrindovaClipboard", "port.txt"), `${await freePort()}\n`);
  await fs.mkdir(childFolder, { recursive: true });
  await fs.writeFile(path.join(childFolder, "powershell.exe"), notificationChild, { mode: 0o755 });
  await fs.writeFile(path.join(childFolder, "answer.json"), '{"messages":[],"status":"ok"}\n');

  const env = { ...process.env, LOCALAPPDATA: localAppData, SystemRoot: systemRoot, ...environment };
  for (const [name, value] of Object.entries(env)) if (value === undefined) delete env[name];
  const child = spawn(path.join(install, "clipboard-host"), [], { cwd: root, env, stdio: ["ignore", "ignore", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (chunk) => { stderr += chunk; });
  let exitCode = null;
  const exited = new Promise((resolve) => child.on("exit", (code, signal) => {
    exitCode = code ?? signal;
    resolve(exitCode);
  }));

  const url = (await waitFor(async () => {
    if (exitCode !== null) throw new Error(`clipboard-host ended (${exitCode}) before opening the client: ${stderr}`);
    return readIfPresent(urlFile);
  }, { what: "the client shell's URL", lastSeen: () => `clipboard-host's standard error: ${JSON.stringify(stderr)}` })).trim();
  const parsed = new URL(url);
  const [, token] = parsed.hash.slice("#clipboard=".length).split(".");

  return {
    url,
    origin: parsed.origin,
    token,
    install,
    localAppData,
    // Replaces the notification child's batch.
    setNotificationAnswer: (batch) => fs.writeFile(path.join(childFolder, "answer.json"), JSON.stringify(batch) + "\n"),
    // The input lines the notification child received, parsed (a line still being written is
    // left for the next look).
    notificationRequests: async () => (await readIfPresent(path.join(childFolder, "requests.jsonl")))
      .split("\n").slice(0, -1).map((line) => JSON.parse(line)),
    // What the executable has written to its standard error so far.
    errorOutput: () => stderr,
    // Ends the client shell and gives the executable's exit code (it should end with its shell).
    async stop() {
      await fs.writeFile(stopFile, "");
      // Only a program that never ends is killed; the caller checks the exit code.
      const timer = setTimeout(() => child.kill("SIGKILL"), 20000);
      const code = exitCode ?? await exited;
      clearTimeout(timer);
      await fs.rm(root, { recursive: true, force: true });
      return code;
    },
  };
}

// Asks the host directly, with the headers the page's browser sends, whether a service route is
// there yet (a route that is not wired answers 404 to everything).
export async function routeIsServed(host, word, method) {
  const response = await fetch(`${host.origin}/${host.token}/${word}`, {
    method,
    headers: { Origin: host.origin, "Sec-Fetch-Site": "same-origin", "Content-Type": "application/json" },
    body: method === "POST" ? "{}" : undefined,
  });
  await response.arrayBuffer();
  return response.status !== 404;
}

// The stand-in feed service on its fixed address (127.0.0.1:9830), answering `feedAnswer` (a
// JSON value, or a full http_standin answer when `raw`) to GET /api/feed/list.
export async function startFeedService(feedAnswer, { raw = false, port = 9830 } = {}) {
  const answer = raw ? feedAnswer : {
    status: 200,
    headers: [["Content-Type", "application/json"]],
    body: JSON.stringify(feedAnswer),
  };
  const scenario = { routes: { "/api/feed/list": answer }, default: { status: 404 } };
  const child = spawn("python3", [path.join(standinFolder, "http_standin.py"), "--port", String(port), "--scenario", JSON.stringify(scenario)],
    { stdio: ["pipe", "pipe", "inherit"] });
  let firstLine = "";
  await waitFor(async () => {
    if (child.exitCode !== null) throw new Error(`the feed stand-in ended (${child.exitCode}); is port ${port} taken?`);
    const chunk = child.stdout.read();
    if (chunk) firstLine += chunk;
    return firstLine.includes("\n");
  }, { what: "the feed stand-in's port", lastSeen: () => JSON.stringify(firstLine) });
  return {
    async stop() {
      child.stdin.end();
      const timer = setTimeout(() => child.kill("SIGKILL"), 5000);
      if (child.exitCode === null) await once(child, "exit");
      clearTimeout(timer);
    },
  };
}

// A virtual X display for the clipboard, or null (with the reason) when Xvfb cannot start.
export async function startDisplay() {
  // -noreset: the server would otherwise reset whenever its last client disconnects, failing
  // the clipboard reads that connect during the reset.
  const child = spawn("Xvfb", ["-displayfd", "3", "-nolisten", "tcp", "-noreset", "-screen", "0", "1024x768x24"],
    { stdio: ["ignore", "ignore", "ignore", "pipe"] });
  let output = "";
  child.stdio[3].on("data", (chunk) => { output += chunk; });
  const failed = new Promise((resolve) => child.on("error", (error) => resolve(String(error))));
  const ready = waitFor(async () => output.includes("\n") || child.exitCode !== null, { what: "Xvfb" });
  const reason = await Promise.race([failed, ready.then(() => null)]);
  if (reason || child.exitCode !== null) return { display: null, reason: reason || "Xvfb ended at once" };
  return {
    display: `:${output.trim()}`,
    async stop() {
      child.kill("SIGTERM");
      if (child.exitCode === null) await once(child, "exit");
    },
  };
}

// Puts text on the display's CLIPBOARD selection with xclip (which stays as the owner).
export async function setClipboardText(display, text) {
  const child = spawn("xclip", ["-selection", "clipboard", "-i"], { env: { ...process.env, DISPLAY: display }, stdio: ["pipe", "ignore", "inherit"] });
  child.stdin.end(text);
  const [code] = await once(child, "exit");
  if (code !== 0) throw new Error(`xclip ended with ${code}`);
}

// Another program holding the inbox's write lock until `release` is called.
export async function holdWriteLock(file) {
  const script = [
    "import sqlite3, sys",
    "db = sqlite3.connect(sys.argv[1], isolation_level=None)",
    "db.execute('BEGIN IMMEDIATE')",
    "print('locked', flush=True)",
    "sys.stdin.read()",
  ].join("\n");
  const child = spawn("python3", ["-c", script, file], { stdio: ["pipe", "pipe", "inherit"] });
  let output = "";
  child.stdout.on("data", (chunk) => { output += chunk; });
  await waitForValue(() => output, (seen) => seen.includes("locked") || child.exitCode !== null, "the lock holder's lock");
  if (child.exitCode !== null) throw new Error(`the lock holder ended (${child.exitCode}) before taking the lock`);
  return async () => {
    child.stdin.end();
    if (child.exitCode === null) await once(child, "exit");
  };
}
