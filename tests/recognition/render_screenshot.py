#!/usr/bin/env python3
"""Renders lines of text as a screenshot-like PNG: dark text on white in Debian's Noto Sans CJK.

Usage: render_screenshot.py OUT.png [--size PX] [--canvas WxH] [--bilevel] LINE...
The picture fits the lines unless --canvas gives its size (the lines are then drawn at its top
left and repeated down the page until it is full). --bilevel draws one bit per pixel, for huge
pictures that compress to a few kilobytes.
"""
import argparse

from PIL import Image, ImageDraw, ImageFont

FONT = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"
# The Simplified Chinese face of the collection.
FONT_INDEX = 2


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--size", type=int, default=22)
    parser.add_argument("--canvas")
    parser.add_argument("--bilevel", action="store_true")
    parser.add_argument("lines", nargs="+")
    args = parser.parse_args()

    font = ImageFont.truetype(FONT, args.size, index=FONT_INDEX)
    margin = args.size
    pitch = args.size * 2
    widest = max(font.getbbox(line)[2] for line in args.lines)
    if args.canvas:
        width, height = (int(part) for part in args.canvas.split("x"))
        rows = max(1, (height - 2 * margin) // pitch)
    else:
        width, height = widest + 2 * margin, len(args.lines) * pitch + 2 * margin
        rows = len(args.lines)
    image = Image.new("1" if args.bilevel else "RGB", (width, height), "white")
    draw = ImageDraw.Draw(image)
    for row in range(rows):
        draw.text((margin, margin + row * pitch), args.lines[row % len(args.lines)],
                  font=font, fill=0 if args.bilevel else (20, 20, 20))
    image.save(args.out, "PNG")


if __name__ == "__main__":
    main()
