#!/usr/bin/python3
"""Writes the corpus of chat screenshots that local recognition is measured on, with the true
text beside each picture.

Usage: generate.py --out DIR [--only NAME ...] [--seed N] [--list]

For each screenshot NAME it writes NAME.png (or NAME.jpg), NAME.txt and an entry in
DIR/corpus.json. NAME.txt holds the text as a reader takes it in: one drawn line per line, top to
bottom; a screen of side-by-side panels (a conversation list beside a chat, windows next to each
other) gives each panel's lines in turn, left to right, with a blank line between panels.
corpus.json lists every screenshot written: name, file, width, height, size class ("window" for
about 500 x 700, "phone" for 1080 x 2400, "screen" for 1920 x 1080, "long" for 1080 x 8000,
"other"), theme, scale, JPEG quality (0 for PNG), whether it shows a conversation list, and the
panels' lines.

The same seed gives the same pictures and text on every run (Pillow 9.4 and Debian 12's fonts).
Debian's interpreter runs it, which has python3-pil whatever else PATH offers.
"""
import argparse
import dataclasses
import json
import os
import random
import sys
import zlib

from PIL import Image, ImageDraw

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from chat_drawing import (DESKTOP, PHONE, THEMES, Painter, draw_chat,  # noqa: E402
                          draw_list, draw_status_bar, draw_window, new_conversation)


@dataclasses.dataclass(frozen=True)
class Shot:
    name: str
    layout: str          # window, window+list, two-windows, list, screen, phone
    size: tuple          # pixels of the picture
    theme: str = "light"
    scale: float = 1.0
    face: str = "noto"
    body: int = 14       # message text, logical pixels
    jpeg: int = 0        # JPEG quality, 0 for PNG
    group: bool = None   # a group chat (names above bubbles), or one to one; None: random
    windows: int = 3     # chat windows on a screen, besides the main one
    badges: bool = False  # lists with right-aligned times and unread counts in a column


SHOTS = [
    # One chat window, as a screenshot tool cuts it out: about 500 x 700 at 100 %.
    Shot("window-light", "window", (500, 700)),
    Shot("window-light-group", "window", (500, 700), group=True),
    Shot("window-dark", "window", (500, 700), theme="dark"),
    Shot("window-dark-group", "window", (520, 720), theme="dark", group=True, face="wqy"),
    Shot("window-blue", "window", (500, 700), theme="blue", group=False),
    Shot("window-paleblue-group", "window", (480, 680), theme="paleblue", group=True),
    Shot("window-12px", "window", (500, 700), body=12, face="wqy", group=True),
    Shot("window-13px-dark", "window", (500, 700), theme="dark", body=13),
    Shot("window-16px", "window", (500, 700), body=16, face="wqy"),
    Shot("window-jpeg60", "window", (500, 700), jpeg=60, group=True),
    Shot("window-jpeg75-blue", "window", (500, 700), theme="blue", jpeg=75),
    Shot("window-jpeg90-dark", "window", (500, 700), theme="dark", jpeg=90, group=True),
    Shot("window-125", "window", (625, 875), scale=1.25, group=True),
    Shot("window-125-dark-jpeg80", "window", (625, 875), scale=1.25, theme="dark", jpeg=80),
    Shot("window-150", "window", (750, 1050), scale=1.5, face="wqy"),
    Shot("window-150-paleblue", "window", (750, 1050), scale=1.5, theme="paleblue", group=True),
    # Side-by-side panels: the list beside a chat in one window, two windows next to each other.
    Shot("list-and-chat", "window+list", (900, 700), group=True),
    Shot("list-and-chat-dark", "window+list", (900, 700), theme="dark", face="wqy"),
    Shot("list-and-chat-125-jpeg85", "window+list", (1125, 875), scale=1.25, jpeg=85),
    Shot("list-and-chat-150-blue", "window+list", (1350, 1050), scale=1.5, theme="blue",
         group=True),
    Shot("two-windows", "two-windows", (1040, 740)),
    Shot("two-windows-dark-jpeg75", "two-windows", (1040, 740), theme="dark", jpeg=75),
    Shot("two-windows-125", "two-windows", (1300, 925), scale=1.25, face="wqy", group=True),
    Shot("list-only", "list", (300, 760)),
    # Conversation lists whose times and unread counts stand in a column of their own on the
    # right, each on its conversation's row: alone, beside the chat, and the window beside another.
    Shot("list-badges", "list", (300, 760), badges=True),
    Shot("list-badges-dark-jpeg80", "list", (300, 760), theme="dark", jpeg=80, badges=True),
    Shot("list-badges-125-wqy", "list", (375, 950), scale=1.25, face="wqy", badges=True),
    Shot("list-and-chat-badges", "window+list", (900, 700), badges=True),
    Shot("list-and-chat-badges-dark", "window+list", (900, 700), theme="dark", group=True,
         badges=True),
    Shot("list-and-chat-badges-150-paleblue", "window+list", (1350, 1050), scale=1.5,
         theme="paleblue", face="wqy", badges=True),
    Shot("list-window-and-chat", "two-windows", (1600, 900), group=True, badges=True),
    Shot("list-window-and-chat-dark-jpeg85", "two-windows", (1600, 900), theme="dark",
         jpeg=85, badges=True),
    # Phone screenshots, 1080 x 2400 at three pixels to a point.
    Shot("phone-light", "phone", (1080, 2400), scale=3.0),
    Shot("phone-dark-group", "phone", (1080, 2400), scale=3.0, theme="dark", group=True),
    Shot("phone-blue-jpeg85", "phone", (1080, 2400), scale=3.0, theme="blue", jpeg=85),
    Shot("phone-wqy-group", "phone", (1080, 2400), scale=2.75, face="wqy", group=True),
    # A whole screen of chat windows, 1920 x 1080.
    Shot("screen-light", "screen", (1920, 1080), group=True),
    Shot("screen-dark", "screen", (1920, 1080), theme="dark", face="wqy"),
    Shot("screen-125-jpeg80", "screen", (1920, 1080), scale=1.25, windows=2, jpeg=80),
    Shot("screen-blue-four", "screen", (1920, 1080), theme="blue", windows=4, body=13),
    # Long screenshots scrolled by the phone, 1080 x 8000.
    Shot("long-light", "phone", (1080, 8000), scale=3.0, group=True),
    Shot("long-dark-jpeg85", "phone", (1080, 8000), scale=3.0, theme="dark", jpeg=85),
]

SIZE_CLASSES = {(1080, 2400): "phone", (1920, 1080): "screen", (1080, 8000): "long"}

DESKTOP_BACKGROUND = {"light": ("#2d6cb5", "#7fb2e5"), "dark": ("#10151f", "#2b3a52"),
                      "blue": ("#3a7bd5", "#a6c8f0"), "paleblue": ("#4b79a1", "#a9c6de")}


def size_class(shot):
    if shot.size in SIZE_CLASSES:
        return SIZE_CLASSES[shot.size]
    if shot.layout == "window" and shot.scale == 1.0:
        return "window"
    return "other"


def has_list(shot):
    """Whether the screenshot shows a conversation list."""
    return shot.layout in ("list", "window+list", "screen") or (
        shot.layout == "two-windows" and shot.badges)


def gradient(image, top, bottom):
    """A vertical gradient of the desktop behind the windows."""
    width, height = image.size
    strip = Image.new("RGB", (1, height))
    a = Image.new("RGB", (1, 1), top).getpixel((0, 0))
    b = Image.new("RGB", (1, 1), bottom).getpixel((0, 0))
    for y in range(height):
        f = y / max(1, height - 1)
        strip.putpixel((0, y), tuple(round(a[i] + (b[i] - a[i]) * f) for i in range(3)))
    image.paste(strip.resize((width, height)))


def draw_shot(shot, rng):
    """The picture and its panels' lines."""
    theme = THEMES[shot.theme]
    width, height = shot.size
    image = Image.new("RGB", shot.size, theme.background)
    draw = ImageDraw.Draw(image)
    painter = Painter(draw, shot.face, shot.scale, theme)
    s = painter.s
    desktop = dataclasses.replace(DESKTOP, body=shot.body)
    if shot.layout == "window":
        chat = new_conversation(rng, shot.group)
        return image, [draw_chat(painter, (0, 0, width - 1, height - 1), chat, desktop, rng)]
    if shot.layout == "window+list":
        chat = new_conversation(rng, shot.group)
        panels = [draw_list(painter, (0, 0, s(250) - 1, height - 1), rng, badges=shot.badges)]
        panels.append(draw_chat(painter, (s(250), 0, width - 1, height - 1), chat, desktop, rng))
        return image, panels
    if shot.layout == "list":
        return image, [draw_list(painter, (0, 0, width - 1, height - 1), rng,
                                 badges=shot.badges)]
    if shot.layout == "phone":
        phone = dataclasses.replace(PHONE, body=PHONE.body + shot.body - 14)
        bar = s(28)
        status = draw_status_bar(painter, (0, 0, width - 1, bar - 1), rng)
        chat = new_conversation(rng, shot.group)
        return image, [status + draw_chat(painter, (0, bar, width - 1, height - 1), chat, phone,
                                          rng)]
    # Windows side by side on the desktop.
    gradient(image, *DESKTOP_BACKGROUND[shot.theme])
    shadow = "#0a0d12" if shot.theme == "dark" else "#2a4f7a"
    panels = []
    if shot.layout == "two-windows":
        # With badges, the first window has its conversation list, as the main window does.
        gap = s(20)
        w = (width - 3 * gap) // 2
        for k in range(2):
            x = gap + k * (w + gap)
            y = s(10) + k * s(14)
            panels += draw_window(painter, (x, y, x + w, height - s(30) + k * s(10)),
                                  new_conversation(rng, shot.group), rng, shadow=shadow,
                                  with_list=shot.badges and k == 0, badges=shot.badges)
        return image, panels
    # A screen: the main window with its list, then chat windows, and the taskbar.
    taskbar = s(48)
    draw.rectangle((0, height - taskbar, width, height), fill="#1c1c1c" if shot.theme == "dark"
                   else "#dfe6ee")
    for k in range(6):
        cx = width // 2 + (k - 3) * s(44)
        draw.rounded_rectangle((cx, height - taskbar + s(10), cx + s(28), height - s(10)),
                               radius=s(4), fill=["#0078d4", "#f3b11a", "#07c160", "#e04e39",
                                                  "#7a5af8", "#5f6b7a"][k])
    gap = s(16)
    main_w = s(250) + s(460 if shot.windows < 4 else 380)
    rest = (width - main_w - gap * (shot.windows + 1)) // (shot.windows - 1) if shot.windows > 1 \
        else 0
    x = gap
    bottom = height - taskbar - gap
    panels += draw_window(painter, (x, gap, x + main_w, bottom), new_conversation(rng, shot.group),
                          rng, with_list=True, shadow=shadow)
    x += main_w + gap
    for k in range(shot.windows - 1):
        top = gap + (k % 2) * s(24)
        panels += draw_window(painter, (x, top, x + rest, bottom - (k % 2) * s(12)),
                              new_conversation(rng, shot.group), rng, shadow=shadow)
        x += rest + gap
    return image, panels


def write_shot(shot, seed, out):
    rng = random.Random(seed * 1_000_003 + zlib.crc32(shot.name.encode()))
    image, panels = draw_shot(shot, rng)
    panels = [panel for panel in panels if panel]
    file = shot.name + (".jpg" if shot.jpeg else ".png")
    path = os.path.join(out, file)
    if shot.jpeg:
        image.save(path, "JPEG", quality=shot.jpeg)
    else:
        image.save(path, "PNG", compress_level=1)
    with open(os.path.join(out, shot.name + ".txt"), "w", encoding="utf-8") as truth:
        truth.write("\n\n".join("\n".join(panel) for panel in panels) + "\n")
    return {"name": shot.name, "file": file, "width": shot.size[0], "height": shot.size[1],
            "size_class": size_class(shot), "theme": shot.theme, "scale": shot.scale,
            "jpeg_quality": shot.jpeg, "has_list": has_list(shot), "panels": panels}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--out", help="folder to write into (made if missing)")
    parser.add_argument("--only", action="append", default=[], metavar="NAME",
                        help="write only this screenshot (repeatable)")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--list", action="store_true", help="print the names and size classes")
    args = parser.parse_args()
    if args.list:
        for shot in SHOTS:
            print(f"{shot.name}\t{size_class(shot)}\t{shot.size[0]}x{shot.size[1]}")
        return 0
    if not args.out:
        parser.error("--out is needed")
    known = {shot.name for shot in SHOTS}
    unknown = [name for name in args.only if name not in known]
    if unknown:
        parser.error(f"no such screenshot: {', '.join(unknown)} (see --list)")
    os.makedirs(args.out, exist_ok=True)
    entries = [write_shot(shot, args.seed, args.out) for shot in SHOTS
               if not args.only or shot.name in args.only]
    with open(os.path.join(args.out, "corpus.json"), "w", encoding="utf-8") as manifest:
        json.dump({"seed": args.seed, "screenshots": entries}, manifest, ensure_ascii=False,
                  indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
