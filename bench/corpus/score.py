#!/usr/bin/env python3
"""Scores recognised text against the corpus's truth.

Usage: score.py CORPUS_DIR ANSWERS_DIR [--json OUT]

CORPUS_DIR is what generate.py wrote (corpus.json and the pictures); ANSWERS_DIR holds NAME.txt,
the text recognised from each picture (a missing file counts as nothing recognised, and the
mean over the answered ones is given beside the mean over all). Prints one
line per screenshot and the mean and worst over the corpus; --json writes the same figures.

Character error rate: the edit distance (insertions, deletions, substitutions) between the
recognised and the true text, over the true text's length, with all white space removed from
both. The truth runs panel by panel, so text read across side-by-side panels line by line
scores as badly as it reads. For screenshots with several panels, each panel is also looked for
in the answer as one piece: the closest stretch of the answer to the panel's text, and its error
rate over the panel's length. A panel split by lines of another panel has no close stretch.
"""
import argparse
import json
import os
import sys


def squeeze(text):
    """The text without any white space."""
    return "".join(text.split())


def _pattern_bits(pattern):
    bits = {}
    for i, ch in enumerate(pattern):
        bits[ch] = bits.get(ch, 0) | (1 << i)
    return bits


def _edit_distances(pattern, text, anywhere):
    """Hyyrö's bit-parallel edit distance, one Python integer holding a column of the table:
    the distance from pattern to text (anywhere=False) or, for each end in text, the least
    distance from pattern to a stretch of text ending there (anywhere=True). Yields the last
    row's value after each character of text."""
    m = len(pattern)
    peq = _pattern_bits(pattern)
    mask = (1 << m) - 1
    high = 1 << (m - 1)
    pv, mv, score = mask, 0, m
    carry = 0 if anywhere else 1   # a stretch may start anywhere: the top row stays 0
    for ch in text:
        eq = peq.get(ch, 0)
        xv = eq | mv
        xh = (((eq & pv) + pv) ^ pv) | eq
        ph = mv | (~(xh | pv) & mask)
        mh = pv & xh
        if ph & high:
            score += 1
        elif mh & high:
            score -= 1
        ph = ((ph << 1) | carry) & mask
        mh = (mh << 1) & mask
        pv = mh | (~(xv | ph) & mask)
        mv = ph & xv
        yield score


def edit_distance(a, b):
    if not a:
        return len(b)
    if not b:
        return len(a)
    score = len(a)
    for score in _edit_distances(a, b, anywhere=False):
        pass
    return score


def closest_stretch(pattern, text):
    """The least edit distance between pattern and any stretch of text."""
    if not pattern:
        return 0
    return min(_edit_distances(pattern, text, anywhere=True), default=len(pattern))


def character_error_rate(truth, answer):
    truth, answer = squeeze(truth), squeeze(answer)
    return edit_distance(truth, answer) / max(1, len(truth))


def score_screenshot(panels, answer):
    """Figures for one screenshot: its true panels' lines and the recognised text."""
    truth = squeeze("".join("".join(panel) for panel in panels))
    answer = squeeze(answer)
    errors = edit_distance(truth, answer)
    figures = {"chars": len(truth), "errors": errors, "cer": errors / max(1, len(truth))}
    if len(panels) > 1:
        pieces = []
        for panel in panels:
            text = squeeze("".join(panel))
            pieces.append(closest_stretch(text, answer) / max(1, len(text)))
        figures["panel_cers"] = pieces
    return figures


def score_corpus(corpus_dir, answers_dir):
    with open(os.path.join(corpus_dir, "corpus.json"), encoding="utf-8") as manifest:
        shots = json.load(manifest)["screenshots"]
    results = []
    for shot in shots:
        path = os.path.join(answers_dir, shot["name"] + ".txt")
        missing = not os.path.exists(path)
        answer = ""
        if not missing:
            with open(path, encoding="utf-8") as recognised:
                answer = recognised.read()
        figures = score_screenshot(shot["panels"], answer)
        figures.update(name=shot["name"], size_class=shot["size_class"], missing=missing,
                       has_list=shot.get("has_list", False))
        results.append(figures)
    cers = [r["cer"] for r in results]
    paneled = [r for r in results if "panel_cers" in r]
    answered = [r["cer"] for r in results if not r["missing"]]
    lists = [r for r in results if r["has_list"]]
    worst_list = max(lists, key=lambda r: r["cer"], default=None)
    summary = {
        "screenshots": len(results),
        "mean_cer": sum(cers) / len(cers) if cers else float("nan"),
        "worst_cer": max(cers, default=float("nan")),
        "worst_name": max(results, key=lambda r: r["cer"])["name"] if results else "",
        "paneled": len(paneled),
        "paneled_mean_cer": sum(r["cer"] for r in paneled) / len(paneled) if paneled else 0.0,
        "worst_panel_cer": max((c for r in paneled for c in r["panel_cers"]), default=0.0),
        "lists": len(lists),
        "worst_list_cer": worst_list["cer"] if worst_list else 0.0,
        "worst_list_name": worst_list["name"] if worst_list else "",
        "class_mean_cer": {
            size_class: sum(r["cer"] for r in results if r["size_class"] == size_class) /
            sum(1 for r in results if r["size_class"] == size_class)
            for size_class in sorted({r["size_class"] for r in results})},
        "missing": len(results) - len(answered),
        "answered_mean_cer": sum(answered) / len(answered) if answered else float("nan"),
    }
    return summary, results


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("corpus")
    parser.add_argument("answers")
    parser.add_argument("--json", help="write the figures to this file too")
    args = parser.parse_args()
    summary, results = score_corpus(args.corpus, args.answers)
    for r in results:
        pieces = ""
        if "panel_cers" in r:
            pieces = "  panels " + " ".join(f"{c:.1%}" for c in r["panel_cers"])
        note = "  (no answer)" if r["missing"] else ""
        print(f"{r['name']:<28} {r['size_class']:<7} {r['chars']:>5} chars "
              f"{r['errors']:>5} errors {r['cer']:>7.2%}{pieces}{note}")
    print(f"mean {summary['mean_cer']:.2%}, worst {summary['worst_cer']:.2%} "
          f"({summary['worst_name']}) over {summary['screenshots']} screenshots; "
          f"side-by-side panels: mean {summary['paneled_mean_cer']:.2%} over "
          f"{summary['paneled']}, worst panel read as one piece {summary['worst_panel_cer']:.2%}; "
          f"worst of the {summary['lists']} with a conversation list "
          f"{summary['worst_list_cer']:.2%} ({summary['worst_list_name']})")
    if summary["missing"]:
        print(f"{summary['missing']} without an answer; mean over the others "
              f"{summary['answered_mean_cer']:.2%}")
    if args.json:
        with open(args.json, "w", encoding="utf-8") as out:
            json.dump({"summary": summary, "screenshots": results}, out, ensure_ascii=False,
                      indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
