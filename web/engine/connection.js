// How the page learns where its services are: the client shell opens it with the fragment
// "#clipboard=" + port + "." + token. The page keeps them for this tab only (so that a reload still
// works) and clears the fragment from the address bar.

const fragmentPrefix = "#clipboard=";
const sessionKey = "calvetra.connection";
const tokenPattern = /^[0-9a-f]{32}$/;
const portPattern = /^[1-9][0-9]{0,4}$/;

// Reads the fragment: { port, token } when it is well formed, { error } when it is present but not,
// and null when there is none.
export function parseFragment(hash) {
  if (!hash || !hash.startsWith(fragmentPrefix)) return null;
  const value = hash.slice(fragmentPrefix.length);
  const dot = value.indexOf(".");
  const port = dot < 0 ? "" : value.slice(0, dot);
  const token = dot < 0 ? "" : value.slice(dot + 1);
  if (!portPattern.test(port) || Number(port) > 65535 || !tokenPattern.test(token)) {
    return { error: "malformed" };
  }
  return { port: Number(port), token };
}

// The connection of this page: from the fragment when there is one (it is then remembered for the
// tab and removed from the address bar), else the one remembered for the tab. Gives { port, token },
// or { error } with "missing", "malformed" or "other-port" (a link made for another server).
export function takeConnection(win = window) {
  const location = win.location;
  const hasFragment = location.hash.startsWith(fragmentPrefix);
  let found = parseFragment(location.hash);
  if (hasFragment) {
    win.history.replaceState(null, "", location.pathname + location.search);
    if (found && !found.error) writeRemembered(win, found);
  } else {
    found = readRemembered(win);
  }
  if (!found) return { error: "missing" };
  if (found.error) return found;
  const pagePort = Number(location.port || (location.protocol === "https:" ? 443 : 80));
  if (found.port !== pagePort) return { error: "other-port" };
  return found;
}

function readRemembered(win) {
  try {
    const stored = JSON.parse(win.sessionStorage.getItem(sessionKey) || "null");
    if (stored && Number.isInteger(stored.port) && tokenPattern.test(stored.token)) {
      return { port: stored.port, token: stored.token };
    }
  } catch {
    // An unreadable entry is the same as none.
  }
  return null;
}

function writeRemembered(win, connection) {
  try {
    win.sessionStorage.setItem(sessionKey, JSON.stringify(connection));
  } catch {
    // Without session storage a reload loses the connection; the page still works until then.
  }
}

// What a ping answer means: "connected" (204), "token-refused" (404: the token belongs to no
// running server), "unreachable" (no answer) or "unexpected".
export function pingState(answer) {
  if (answer.status === 204) return "connected";
  if (answer.status === 404) return "token-refused";
  if (answer.status === 0) return "unreachable";
  return "unexpected";
}
