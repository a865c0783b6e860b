#!/usr/bin/env python3
"""Prints bench/run's one table: figures, ratios taken in the same run, and each goal met or not.

Usage: report.py RESULTS FEED_BENCH_JSON MICRO_BENCH_JSON [BASELINE_FEED_BENCH_JSON]
RESULTS holds key=value lines written by bench/run; the JSON files are Google Benchmark's
output with median aggregates (the last one the baseline build's feed_relay_bench)."""
import json
import sys


def load_results(path):
    values = {}
    for line in open(path, encoding="utf-8"):
        key, _, value = line.rstrip("\n").partition("=")
        try:
            values[key] = float(value)
        except ValueError:
            values[key] = value
    return values


def medians(path):
    """run_name -> the median aggregate of a Google Benchmark JSON file."""
    try:
        data = json.load(open(path, encoding="utf-8"))
    except (OSError, ValueError):
        return {}
    return {b["run_name"]: b for b in data.get("benchmarks", [])
            if b.get("aggregate_name") == "median"}


def per_iteration(bench, clock="real_time"):
    """Seconds per iteration by the wall clock, or by the thread's CPU time ("cpu_time"): on a
    loaded machine the wall clock also counts the time spent waiting for a core."""
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[bench.get("time_unit", "ns")]
    return bench[clock] * scale


def duration(seconds):
    for unit, factor in (("s", 1.0), ("ms", 1e-3), ("µs", 1e-6)):
        if seconds >= factor:
            return f"{seconds / factor:.3g} {unit}"
    return f"{seconds / 1e-9:.3g} ns"


rows = []
MIB = 1024.0


def section(title):
    rows.append((title, None, None, None, None))


def row(what, ours, other="", ratio="", goal=""):
    rows.append((what, ours, other, ratio, goal))


def percent(share):
    return f"{share * 100:.1f} %"


def verdict(ok):
    return "met" if ok else "MISSED"


def main():
    r = load_results(sys.argv[1])
    feed = medians(sys.argv[2])
    micro = medians(sys.argv[3])
    feed_base = medians(sys.argv[4]) if len(sys.argv) > 4 else {}

    if "rps_index_ours" in r:
        serving(r)
    if "startup_launch_ms" in r:
        startup(r)
    else:
        section("Idle memory")
        idle_memory(r)
    if "feed_bytes" in r:
        feed_relay(r, feed, feed_base)
    if "recognition_added_ms" in r:
        recognition_relay(r)
    if "local_mean_cer" in r:
        local_recognition(r)
    if "inbox_add_100_ms" in r:
        inbox(r)
    if micro:
        micro_benchmarks(micro)
    if "page_first_screen_20000_ms" in r or "page_backlog_1000_ms" in r:
        page_inbox(r)
    if "copy_to_page_ms" in r:
        copy_to_page(r)
    print_rows()


def serving(r):
    section("1. Loopback serving (wrk -t2 -c50, median of rounds)    ours / nginx")
    for name, label in (("index", "/index.html (6 KB)"), ("script", "60 KB script"),
                        ("image", "150 KB image"), ("health", "health banner")):
        ours, nginx = r[f"rps_{name}_ours"], r[f"rps_{name}_nginx"]
        ratio = ours / nginx
        row(f"{label}: req/s", f"{ours:,.0f}", f"{nginx:,.0f}", f"{ratio:.2f}",
            f"≥ 1.0 {verdict(ratio >= 1.0)}")
        ours, nginx = r[f"p99_{name}_ours"], r[f"p99_{name}_nginx"]
        ratio = ours / nginx if nginx else float("inf")
        row(f"{label}: p99 latency", f"{ours:.2f} ms", f"{nginx:.2f} ms", f"{ratio:.2f}",
            f"≤ 1.0 {verdict(ratio <= 1.0)}")
        if f"rps_{name}_base" in r:
            ours, base = r[f"rps_{name}_ours"], r[f"rps_{name}_base"]
            row(f"  req/s beside the baseline build", f"{ours:,.0f}", f"{base:,.0f} baseline",
                f"{ours / base:.2f}", f"no slower {verdict(ours / base >= 0.95)}")


def startup(r):
    section("2. Start-up (hyperfine -N, medians)                      launch / shell alone")
    launch, shell = r["startup_launch_ms"], r["startup_shell_ms"]
    row("launch with the instant shell", f"{launch:.2f} ms", f"{shell:.2f} ms",
        f"+{launch - shell:.2f} ms", f"≤ 5 ms {verdict(launch - shell <= 5)}")
    floor = r["startup_curl_floor_ms"]
    row("  a program that only loads and inits libcurl", f"{floor:.2f} ms", "", f"+{floor - shell:.2f} ms")
    row("  so our own part (launch − libcurl floor)", f"{launch - floor:.2f} ms")
    if "startup_launch_base_ms" in r:
        base = r["startup_launch_base_ms"]
        row("  launch beside the baseline build", f"{launch:.2f} ms", f"{base:.2f} ms baseline",
            *no_slower(1 / launch, 1 / base))
    idle_memory(r)


def idle_memory(r):
    idle = r["idle_rss_kib"] / MIB
    nginx = f"{r['nginx_idle_rss_kib'] / MIB:.2f} MiB nginx (3 proc.)" \
        if "nginx_idle_rss_kib" in r else ""
    row("idle resident memory after start-up", f"{idle:.2f} MiB", nginx, "",
        f"≤ 6 MiB {verdict(idle <= 6)}")
    row("  of it: proportional share (Pss)", f"{r['idle_pss_kib'] / MIB:.2f} MiB")
    row("  of it: the process's own (anonymous)", f"{r['idle_anon_kib'] / MIB:.2f} MiB")
    if "busy_rss_kib" in r:
        row("resident memory after the wrk rounds", f"{r['busy_rss_kib'] / MIB:.2f} MiB")


def no_slower(ours_rate, base_rate):
    """The row of a rate beside the baseline build's: the ratio and whether it is no slower."""
    ratio = ours_rate / base_rate
    return f"{ratio:.2f}", f"no slower {verdict(ratio >= 0.95)}"


def feed_relay(r, feed, feed_base):
    section("3. Feed relay (24 MiB answer, 4 direct monitors)")
    size = r["feed_bytes"]
    count = r.get("feed_qualifying", "?")
    row("qualifying items", f"{count:.0f}" if isinstance(count, float) else count, "", "",
        f"= 497 {verdict(count == 497)}")
    decoder = feed.get("feed_relay")
    if decoder:
        rate = size / per_iteration(decoder, "cpu_time") / 1e6
        row("decoder + tests + batch, in process (CPU)", f"{rate:.0f} MB/s",
            f"{size / per_iteration(decoder) / 1e6:.0f} MB/s by wall clock", "",
            f"≥ 600 MB/s {verdict(rate >= 600)}")
        in_process_beside_baseline(size, decoder, feed_base.get("feed_relay"))
    for name, label in (("feed_relay_nothing_watched", "  types checked, nothing watched"),
                        ("json_parser_raw/skip_utf8_check:1", "  Boost.JSON raw scan (floor)"),
                        ("json_parser_raw/skip_utf8_check:0", "  raw scan checking UTF-8")):
        bench = feed.get(name)
        if bench:
            row(label, f"{size / per_iteration(bench, 'cpu_time') / 1e6:.0f} MB/s",
                f"{size / per_iteration(bench) / 1e6:.0f} MB/s by wall clock")
            in_process_beside_baseline(size, bench, feed_base.get(name))
    if feed_base and "feed_qualifying_base" in r:
        count = r["feed_qualifying_base"]
        row("  qualifying items, baseline build", f"{count:.0f}", "", "",
            f"= 497 {verdict(count == 497)}")
    fetch = r["feed_fetch_ms"]
    row("plain fetch of the answer from the stand-in", f"{fetch:.1f} ms")
    for label, text in (("all", "since 1: the 497"), ("late", "late since")):
        status = r[f"feed_{label}_status"]
        status = f"{status:.0f}" if isinstance(status, float) else "?"
        wall, cpu = r[f"feed_{label}_ms"], r[f"feed_{label}_cpu_ms"]
        peak = r[f"feed_{label}_peak_kib"] / MIB
        extra = f", {r['feed_late_messages']:.0f} messages" if label == "late" and isinstance(
            r.get("feed_late_messages"), float) else ""
        row(f"route, {text}: answer {status}{extra}", f"{wall:.1f} ms",
            f"+{wall - fetch:.1f} ms over fetch", "", "")
        rate = size / (cpu / 1e3) / 1e6
        row(f"  its CPU time (all threads, 10 ms ticks) → rate", f"{cpu:.1f} ms", f"{rate:.0f} MB/s", "",
            f"≥ 600 MB/s {verdict(rate >= 600)}")
        row(f"  peak resident memory growth (worst run)", f"{peak:.2f} MiB", "", "",
            f"< 8 MiB {verdict(peak < 8)}")
        if f"feed_{label}_cpu_mean_ms_base" in r:
            route_beside_baseline(r, label, size)


def in_process_beside_baseline(size, ours, base):
    if not base:
        return
    ours_rate = size / per_iteration(ours, "cpu_time") / 1e6
    base_rate = size / per_iteration(base, "cpu_time") / 1e6
    row("    beside the baseline build (CPU)", f"{ours_rate:.0f} MB/s",
        f"{base_rate:.0f} MB/s baseline", *no_slower(ours_rate, base_rate))


def route_beside_baseline(r, label, size):
    status = r[f"feed_{label}_status_base"]
    status = f"{status:.0f}" if isinstance(status, float) else "?"
    ours, base = r[f"feed_{label}_cpu_mean_ms"], r[f"feed_{label}_cpu_mean_ms_base"]
    row(f"  mean CPU beside the baseline (its answer {status})", f"{ours:.1f} ms",
        f"{base:.1f} ms baseline", *no_slower(size / ours, size / base))
    ours, base = r[f"feed_{label}_ms"], r[f"feed_{label}_ms_base"]
    row(f"  wall time beside the baseline", f"{ours:.1f} ms", f"{base:.1f} ms baseline",
        *no_slower(1 / ours, 1 / base))
    peak = r[f"feed_{label}_peak_kib_base"] / MIB
    row(f"  peak growth of the baseline (worst run)", f"{peak:.2f} MiB")


def recognition_relay(r):
    section("4. Recognition relay (8 MiB image, HTTPS stand-in through CONNECT proxy)")
    added = r["recognition_added_ms"]
    row("route / cloud call alone (medians)", f"{r['recognition_route_ms']:.1f} ms",
        f"{r['recognition_direct_ms']:.1f} ms", f"+{added:.1f} ms",
        f"< 20 ms {verdict(added < 20)}")
    peak, image = r["recognition_peak_mib"], r["recognition_image_mib"]
    row("peak resident memory growth", f"{peak:.1f} MiB", f"image {image:.1f} MiB",
        f"{peak / image:.2f}×", f"< 3× {verdict(peak / image < 3)}")

def local_recognition(r):
    count = r["local_screenshots"]
    base = "local_baseline_mean_cer" in r
    section(f"4b. Local recognition: {count:.0f} chat screenshots through ocr-local, one at a time "
            f"(corpus seed {r['local_corpus_seed']:.0f})" + ("; beside the baseline build" if base
                                                            else ""))

    def baseline(key, show):
        return show(r[f"local_baseline_{key}"]) if base and f"local_baseline_{key}" in r else ""

    mean, worst = r["local_mean_cer"], r["local_worst_cer"]
    row("accuracy: mean character error rate, in reading order", percent(mean),
        baseline("mean_cer", lambda v: f"baseline {percent(v)}"), "",
        f"≤ 0.5 % {verdict(mean <= 0.005)}")
    missing = r.get("local_missing", 0)
    if missing:
        row(f"  over the {count - missing:.0f} answered (no text from the others)",
            percent(r["local_answered_mean_cer"]))
    for name in ("window", "other", "phone", "screen", "long"):
        if f"local_{name}_cer" in r:
            row(f"  mean of the {name} class", percent(r[f"local_{name}_cer"]),
                baseline(f"{name}_cer", lambda v: f"baseline {percent(v)}"))
    row("accuracy: worst screenshot", percent(worst), str(r["local_worst_name"]), "",
        f"≤ 2 % {verdict(worst <= 0.02)}")
    if "local_worst_list_cer" in r:
        worst_list = r["local_worst_list_cer"]
        row(f"  worst of the {r['local_lists']:.0f} with a conversation list", percent(worst_list),
            str(r["local_worst_list_name"]),
            baseline("worst_list_cer", lambda v: f"baseline {percent(v)}"),
            f"≤ 2 % {verdict(worst_list <= 0.02)}")
    panel = r["local_worst_panel_cer"]
    row(f"reading order: {r['local_paneled']:.0f} side-by-side screens, mean",
        percent(r['local_paneled_mean_cer']), f"worst panel as one piece {percent(panel)}", "",
        f"≤ 4 % {verdict(panel <= 0.04)}")
    failures = r.get("local_failures", 0)
    row("answers other than 200", f"{failures:.0f}", "", "", f"= 0 {verdict(failures == 0)}")
    for size_class, label, goal in (("window", "~500 x 700 chat window", 0.5),
                                    ("phone", "1080 x 2400 phone screenshot", 1.5),
                                    ("screen", "1920 x 1080 screen of chats", 2.5),
                                    ("long", "1080 x 8000 long screenshot", 6.0),
                                    ("other", "other screenshots", None)):
        key = f"local_{size_class}_ms"
        if key not in r:
            continue
        seconds = r[key] / 1e3
        if base and f"local_baseline_{size_class}_ms" in r:
            before = r[f"local_baseline_{size_class}_ms"] / 1e3
            speed = before / seconds
            wanted = 1.0 if size_class in ("phone", "other") else 1.25
            row(f"time, loaded: {label}", f"{seconds:.2f} s", f"baseline {before:.2f} s",
                f"{speed:.2f}× faster", f"≥ {wanted:g}× {verdict(speed >= wanted)}")
        elif goal is not None:
            row(f"time, loaded: {label}", f"{seconds:.2f} s",
                f"median of {r[f'local_{size_class}_count']:.0f}", "",
                f"≤ {goal:g} s {verdict(seconds <= goal)}")
    first, again = r["local_first_ms"] / 1e3, r.get("local_again_ms", float("nan")) / 1e3
    row("first use: the first request's time", f"{first:.2f} s", f"{again:.2f} s loaded",
        f"+{first - again:.2f} s", f"≤ +1 s {verdict(first - again <= 1)}")
    peak = r["local_peak_kib"] / MIB
    row("peak resident memory, whole process", f"{peak:.1f} MiB",
        baseline("peak_kib", lambda v: f"baseline {v / MIB:.1f} MiB"), "",
        f"≤ 300 MiB {verdict(peak <= 300)}")


def inbox(r):
    section(f"6. Inbox of {r['inbox_messages']:.0f} messages, through the routes (median)")
    for key, label, goal in (("inbox_add_100_ms", "adding a batch of 100", 30),
                             ("inbox_list_first_page_ms", "the list's first page (50)", None),
                             ("inbox_mark_ms", "marking one handled", 20)):
        ms = r[key]
        row(label, f"{ms:.2f} ms", "", "", f"≤ {goal} ms {verdict(ms <= goal)}" if goal else "")
    before = r["idle_rss_kib"] / MIB
    after = r["inbox_idle_rss_kib"] / MIB
    row("idle resident memory before first use", f"{before:.2f} MiB", "", "",
        f"≤ 6 MiB {verdict(before <= 6)}")
    row("idle resident memory after", f"{after:.2f} MiB", "", "",
        f"≤ 10 MiB {verdict(after <= 10)}")


def micro_benchmarks(micro):
    section("5. Micro-benchmarks (median of 3 repetitions, per call)")
    for name, bench in micro.items():
        rate = ""
        seconds = per_iteration(bench, "cpu_time")
        if "bytes_per_second" in bench:
            rate = f"{bench['bytes_per_second'] / 1e6:.0f} MB/s"
        elif "items_per_second" in bench:
            rate = f"{bench['items_per_second'] / 1e6:.1f} M items/s"
        row(name, duration(seconds), rate + " (CPU time)")



def copy_to_page(r):
    section("8. Copy to page (xclip to the page's text, median)")
    shown = r["copy_to_page_ms"]
    row(f"a copy shown by the page ({r['copy_to_page_runs']:.0f} copies)", f"{shown:.1f} ms", "", "",
        f"≤ 100 ms {verdict(shown <= 100)}")


def page_inbox(r):
    section("7. The page's inbox (headless Chromium, median of rounds)      worst run")
    if "page_backlog_1000_ms" in r:
        backlog = r["page_backlog_1000_ms"] / 1000
        row("1,000-message backlog on the page, from the first poll", duration(backlog),
            duration(r["page_backlog_1000_worst_ms"] / 1000), "", f"≤ 15 s {verdict(backlog <= 15)}")
    if "page_first_screen_20000_ms" in r:
        screen = r["page_first_screen_20000_ms"]
        row("first screen after load, 20,000 in the inbox", f"{screen:.0f} ms",
            f"{r['page_first_screen_20000_worst_ms']:.0f} ms", "", f"≤ 300 ms {verdict(screen <= 300)}")


def print_rows():
    widths = [46, 14, 30, 16]
    for what, ours, other, ratio, goal in rows:
        if ours is None:
            print(f"\n{what}")
            continue
        print(f"  {what:<{widths[0]}} {ours:>{widths[1]}} {other:>{widths[2]}} "
              f"{ratio:>{widths[3]}}  {goal}")


if __name__ == "__main__":
    main()
