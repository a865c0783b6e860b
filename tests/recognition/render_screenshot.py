#!/usr/bin/env python3
"""Renders lines of text as a screenshot-like PNG or JPEG in Debian's Noto Sans CJK.

Usage: render_screenshot.py OUT [--size PX] [--canvas WxH] [--bilevel] [--theme T] [--jpeg Q]
                            LINE...
The picture fits the lines unless --canvas gives its size (the lines are then drawn at its top
left and repeated down the page until it is full). --bilevel draws one bit per pixel, for huge
pictures that compress to a few kilobytes. --theme is "light" (dark text on white), "dark" (light
grey on near black), "dim" (mid grey on dark grey, as a dark conversation list draws its names
and previews) or "bubbles" (each line in a coloured chat bubble, alternating green and blue,
with light grey labels every third line). A LINE of "||" starts a second panel drawn to the right
of the first, beside it row by row, as two windows side by side. --jpeg writes a JPEG of quality Q
instead of a PNG.
"""
import argparse

from PIL import Image, ImageDraw, ImageFont

FONT = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"
# The Simplified Chinese face of the collection.
FONT_INDEX = 2

THEMES = {
    # background, text, bubble colours, label colour
    "light": ((255, 255, 255), (20, 20, 20), None, None),
    "dark": ((30, 30, 30), (215, 215, 215), None, None),
    "dim": ((38, 38, 38), (119, 119, 119), None, None),
    "bubbles": ((237, 237, 237), (25, 25, 25), ((149, 236, 105), (190, 220, 255)), (160, 160, 160)),
}


def panels_of(lines):
    panels = [[]]
    for line in lines:
        if line == "||":
            panels.append([])
        else:
            panels[-1].append(line)
    return panels


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--size", type=int, default=22)
    parser.add_argument("--canvas")
    parser.add_argument("--bilevel", action="store_true")
    parser.add_argument("--theme", choices=sorted(THEMES), default="light")
    parser.add_argument("--jpeg", type=int, default=0)
    parser.add_argument("lines", nargs="+")
    args = parser.parse_args()

    background, ink, bubbles, label = THEMES[args.theme]
    font = ImageFont.truetype(FONT, args.size, index=FONT_INDEX)
    margin = args.size
    pitch = args.size * 2
    panels = panels_of(args.lines)
    widths = [max((font.getbbox(line)[2] for line in panel), default=0) + 2 * margin
              for panel in panels]
    longest = max(len(panel) for panel in panels)
    if args.canvas:
        width, height = (int(part) for part in args.canvas.split("x"))
        rows = max(1, (height - 2 * margin) // pitch)
    else:
        width, height = sum(widths) + margin * (len(panels) - 1), longest * pitch + 2 * margin
        rows = longest
    image = Image.new("1" if args.bilevel else "RGB", (width, height),
                      "white" if args.bilevel else background)
    draw = ImageDraw.Draw(image)
    left = 0
    for number, panel in enumerate(panels):
        if number > 0:
            # The border between two windows.
            draw.line([(left - margin // 2, 0), (left - margin // 2, height)], fill=(200, 200, 200))
        panel_rows = rows if args.canvas else len(panel)
        for row in range(panel_rows):
            text = panel[row % len(panel)]
            x, y = left + margin, margin + row * pitch
            fill = 0 if args.bilevel else ink
            if bubbles and row % 3 == 2:
                fill = label
            elif bubbles:
                box = font.getbbox(text)
                pad = args.size // 3
                draw.rounded_rectangle([x - pad, y + box[1] - pad, x + box[2] + pad, y + box[3] + pad],
                                       radius=pad, fill=bubbles[row % 2])
            draw.text((x, y), text, font=font, fill=fill)
        left += widths[number] + margin
    if args.jpeg:
        image.save(args.out, "JPEG", quality=args.jpeg)
    else:
        image.save(args.out, "PNG")


if __name__ == "__main__":
    main()
