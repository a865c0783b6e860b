#!/usr/bin/env python3
"""Sends every screenshot of the corpus through a running clipboard-host's local recognition
route, one at a time, and keeps each answer's text and time.

Usage: recognize_corpus.py --page-url URL --corpus DIR --answers DIR [--rounds N]
                           [--first NAME] [--repeat N] [--record FILE]
                           [--baseline-page-url URL --baseline-answers DIR]

URL is the page's address as the shell receives it (http://127.0.0.1:P/index.html#clipboard=P.T).
The screenshot named by --first (default window-light) goes first, so that its time includes
loading the recognizer; then every screenshot, --rounds times; then --first again --repeat times.
Writes ANSWERS/NAME.txt (the recognised text of the last round; none for an answer other than
200, which score.py counts as nothing recognised) and ANSWERS/times.tsv (name,
size class, round, HTTP status, seconds), and appends key=value figures to --record:

  local_first_ms          the first request of all, the recognizer not yet loaded
  local_again_ms          the median of the same screenshot once loaded (--repeat requests)
  local_<class>_ms        the median time of each size class (window, phone, screen, long, other)
                          over the rounds
  local_<class>_count     how many requests that median is over
  local_failures          answers other than 200

With a baseline (another executable, running beside the first), every request goes to both, one
after the other, which one first alternating, so that a drift in the machine's load meets both;
the baseline's answers go to --baseline-answers and its figures are recorded with the prefix
local_baseline_ (local_baseline_window_ms, ...).
"""
import argparse
import base64
import http.client
import json
import os
import statistics
import sys
import time
import urllib.parse


class Route:
    def __init__(self, page_url):
        page = urllib.parse.urlsplit(page_url)
        self.host, self.port = page.hostname, page.port
        self.origin = f"{page.scheme}://{page.netloc}"
        token = page.fragment.rsplit(".", 1)[-1]
        self.path = f"/{token}/ocr-local"

    def recognize(self, image_path):
        """(status, seconds, text) for one picture, on a fresh connection as the page would."""
        kind = "jpeg" if image_path.endswith(".jpg") else "png"
        with open(image_path, "rb") as picture:
            data = base64.b64encode(picture.read()).decode("ascii")
        body = json.dumps({"image": f"data:image/{kind};base64,{data}"}).encode()
        connection = http.client.HTTPConnection(self.host, self.port, timeout=120)
        start = time.monotonic()
        try:
            connection.request("POST", self.path, body=body, headers={
                "Origin": self.origin, "Content-Type": "application/json"})
            response = connection.getresponse()
            answer = response.read()
            seconds = time.monotonic() - start
        finally:
            connection.close()
        try:
            text = json.loads(answer).get("text", "")
        except ValueError:
            text = ""
        return response.status, seconds, text if response.status == 200 else ""


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--page-url", required=True)
    parser.add_argument("--corpus", required=True)
    parser.add_argument("--answers", required=True)
    parser.add_argument("--rounds", type=int, default=1)
    parser.add_argument("--first", default="window-light")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--record")
    parser.add_argument("--baseline-page-url")
    parser.add_argument("--baseline-answers")
    args = parser.parse_args()
    if bool(args.baseline_page_url) != bool(args.baseline_answers):
        parser.error("--baseline-page-url and --baseline-answers go together")

    with open(os.path.join(args.corpus, "corpus.json"), encoding="utf-8") as manifest:
        shots = json.load(manifest)["screenshots"]
    by_name = {shot["name"]: shot for shot in shots}
    builds = [("local", Route(args.page_url), args.answers)]
    if args.baseline_page_url:
        builds.append(("local_baseline", Route(args.baseline_page_url), args.baseline_answers))
    for _, _, answers in builds:
        os.makedirs(answers, exist_ok=True)
    rows = []
    sent = 0

    def send(shot, label):
        """Sends to every build; returns each build's text (None for an answer other than 200)."""
        nonlocal sent
        order = builds if sent % 2 == 0 else builds[::-1]
        sent += 1
        texts = {}
        for prefix, route, _ in order:
            status, seconds, text = route.recognize(os.path.join(args.corpus, shot["file"]))
            rows.append((prefix, shot["name"], shot["size_class"], label, status, seconds))
            print(f"  {prefix:<15} {shot['name']:<34} {label:<6} {status} {seconds:7.2f} s",
                  file=sys.stderr)
            texts[prefix] = text if status == 200 else None
        return texts

    first = by_name[args.first]
    send(first, "first")
    for round_number in range(1, args.rounds + 1):
        for shot in shots:
            texts = send(shot, str(round_number))
            for prefix, _, answers in builds:
                path = os.path.join(answers, shot["name"] + ".txt")
                if texts[prefix] is None:
                    if os.path.exists(path):
                        os.remove(path)
                    continue
                with open(path, "w", encoding="utf-8") as answer:
                    answer.write(texts[prefix])
    for _ in range(args.repeat):
        send(first, "again")

    figures = {}
    for prefix, _, answers in builds:
        mine = [row[1:] for row in rows if row[0] == prefix]
        with open(os.path.join(answers, "times.tsv"), "w", encoding="utf-8") as times:
            for row in mine:
                times.write("\t".join(map(str, row)) + "\n")
        figures[f"{prefix}_first_ms"] = mine[0][4] * 1000
        figures[f"{prefix}_failures"] = sum(1 for row in mine if row[3] != 200)
        again = [row[4] for row in mine if row[2] == "again"]
        if again:
            figures[f"{prefix}_again_ms"] = statistics.median(again) * 1000
        for size_class in sorted({row[1] for row in mine}):
            loaded = [row[4] for row in mine if row[1] == size_class and row[2].isdigit()]
            figures[f"{prefix}_{size_class}_ms"] = statistics.median(loaded) * 1000
            figures[f"{prefix}_{size_class}_count"] = len(loaded)
    if args.record:
        with open(args.record, "a", encoding="utf-8") as record:
            for key, value in figures.items():
                record.write(f"{key}={value}\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
