#!/usr/bin/env python3
"""The inbox through its routes on the running program: fills it to 20,000 messages in adds of
100 (timing the adds near the full size), then times the list's first page and marking one
message handled, and records the program's resident memory once it is idle again.

Usage: inbox_bench.py --page-url URL --pid PID --record RESULTS [--runs N]
Appends key=value lines to RESULTS. Every request goes over one kept-alive connection, as the
page's fetches do."""
import argparse
import http.client
import json
import statistics
import time

MESSAGES = 20_000
BATCH = 100
CONVERSATIONS = [f"客户{i}" for i in range(20)]


def rss_kib(pid):
    for line in open(f"/proc/{pid}/status", encoding="ascii"):
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return 0


class page:
    def __init__(self, url):
        # http://127.0.0.1:P/index.html#clipboard=P.TOKEN
        origin = url.split("/index.html")[0]
        self.host = origin.split("//")[1]
        self.token = url.rsplit(".", 1)[1]
        self.origin = origin
        host, port = self.host.split(":")
        self.connection = http.client.HTTPConnection(host, int(port))

    def post(self, word, body):
        """(status, answer, seconds) of the page's POST of `body` to `word`."""
        data = json.dumps(body, ensure_ascii=False).encode("utf-8")
        start = time.perf_counter()
        self.connection.request("POST", f"/{self.token}/{word}", body=data, headers={
            "Origin": self.origin, "Sec-Fetch-Site": "same-origin",
            "Content-Type": "application/json"})
        answer = self.connection.getresponse()
        text = answer.read()
        seconds = time.perf_counter() - start
        return answer.status, text, seconds


def record(batch_number, i):
    n = batch_number * BATCH + i
    conversation = CONVERSATIONS[n % len(CONVERSATIONS)]
    return {"account": "vorlinn-7", "conversation": conversation, "sender": conversation,
            "id": f"wxid_{n % len(CONVERSATIONS)}.{n}", "kind": "direct",
            "text": f"老板，{n % 9 + 1} 箱苹果，送到 {n % 97} 号楼，今天能发吗？",
            "created": 1_790_000_000_000 + n * 1000}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--page-url", required=True)
    parser.add_argument("--pid", type=int, required=True)
    parser.add_argument("--record", required=True)
    parser.add_argument("--runs", type=int, default=21)
    args = parser.parse_args()
    to = page(args.page_url)
    results = {}

    adds = []
    for batch_number in range(MESSAGES // BATCH):
        status, text, seconds = to.post("inbox-add", {
            "source": "feed" if batch_number % 2 else "wechat",
            "messages": [record(batch_number, i) for i in range(BATCH)]})
        if status != 200:
            raise SystemExit(f"inbox-add answered {status}: {text[:200]!r}")
        # The adds into an inbox of 18,000 messages and more.
        if batch_number >= (MESSAGES // BATCH) * 9 // 10:
            adds.append(seconds)
    results["inbox_add_100_ms"] = statistics.median(adds) * 1000
    results["inbox_messages"] = json.loads(text)["unhandled"]

    lists = []
    for _ in range(args.runs):
        status, text, seconds = to.post("inbox-list", {"state": "unhandled", "limit": 50})
        if status != 200 or len(json.loads(text)["messages"]) != 50:
            raise SystemExit(f"inbox-list answered {status}: {text[:200]!r}")
        lists.append(seconds)
    results["inbox_list_first_page_ms"] = statistics.median(lists) * 1000
    results["inbox_list_page_kib"] = len(text) / 1024

    marks = []
    for run in range(args.runs):
        # Messages from the middle of the inbox, handled and then handled no more.
        n = MESSAGES // 2 + run
        ident = f"wxid_{n % len(CONVERSATIONS)}.{n}"
        for handled in (True, False):
            status, text, seconds = to.post("inbox-mark", {"id": ident, "handled": handled})
            if status != 200:
                raise SystemExit(f"inbox-mark answered {status}: {text[:200]!r}")
            marks.append(seconds)
    results["inbox_mark_ms"] = statistics.median(marks) * 1000

    to.connection.close()
    # Idle again: the worker threads have ended and the connection is closed.
    time.sleep(1)
    results["inbox_idle_rss_kib"] = rss_kib(args.pid)
    with open(args.record, "a", encoding="utf-8") as out:
        for key, value in results.items():
            out.write(f"{key}={value}\n")


if __name__ == "__main__":
    main()
