#!/usr/bin/env python3
"""Sends every screenshot of the corpus through a running clipboard-host's local recognition
route, one at a time, and keeps each answer's text and time.

Usage: recognize_corpus.py --page-url URL --corpus DIR --answers DIR [--rounds N]
                           [--first NAME] [--repeat N] [--record FILE]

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
    args = parser.parse_args()

    with open(os.path.join(args.corpus, "corpus.json"), encoding="utf-8") as manifest:
        shots = json.load(manifest)["screenshots"]
    by_name = {shot["name"]: shot for shot in shots}
    route = Route(args.page_url)
    os.makedirs(args.answers, exist_ok=True)
    rows = []

    def send(shot, label):
        status, seconds, text = route.recognize(os.path.join(args.corpus, shot["file"]))
        rows.append((shot["name"], shot["size_class"], label, status, seconds))
        print(f"  {shot['name']:<28} {label:<6} {status} {seconds:7.2f} s", file=sys.stderr)
        return text if status == 200 else None

    first = by_name[args.first]
    send(first, "first")
    for round_number in range(1, args.rounds + 1):
        for shot in shots:
            text = send(shot, str(round_number))
            path = os.path.join(args.answers, shot["name"] + ".txt")
            if text is None:
                if os.path.exists(path):
                    os.remove(path)
                continue
            with open(path, "w", encoding="utf-8") as answer:
                answer.write(text)
    for _ in range(args.repeat):
        send(first, "again")

    with open(os.path.join(args.answers, "times.tsv"), "w", encoding="utf-8") as times:
        for row in rows:
            times.write("\t".join(map(str, row)) + "\n")
    figures = {"local_first_ms": rows[0][4] * 1000,
               "local_failures": sum(1 for row in rows if row[3] != 200)}
    again = [row[4] for row in rows if row[2] == "again"]
    if again:
        figures["local_again_ms"] = statistics.median(again) * 1000
    for size_class in sorted({row[1] for row in rows}):
        loaded = [row[4] for row in rows if row[1] == size_class and row[2].isdigit()]
        figures[f"local_{size_class}_ms"] = statistics.median(loaded) * 1000
        figures[f"local_{size_class}_count"] = len(loaded)
    if args.record:
        with open(args.record, "a", encoding="utf-8") as record:
            for key, value in figures.items():
                record.write(f"{key}={value}\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
