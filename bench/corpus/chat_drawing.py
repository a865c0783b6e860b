"""Draws chat software as users screenshot it: chat windows with bubbles, name labels and time
stamps, conversation lists, phone chat screens; and records every piece of text drawn, in reading
order, as the ground truth.

Sizes are given in logical pixels and multiplied by the display scale (1.25 for 125 %), as the
system does. Text is drawn whole or not at all: an item that would be cut by the panel's edge is
left out, so the truth never holds half a line.
"""
from dataclasses import dataclass

from PIL import ImageFont

from chat_text import Conversation, conversation_list

FONTS = {
    # Debian's Noto Sans CJK; index 2 is its Simplified Chinese face.
    "noto": ("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 2),
    # WenQuanYi Micro Hei, closer in look to the system face of Chinese Windows.
    "wqy": ("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", 0),
}

class Font:
    """A face at one size that remembers each character's advance: with the basic layout (no
    shaping, which Chinese does not need) a line is as wide as its characters' advances."""

    def __init__(self, face, px):
        path, index = FONTS[face]
        self.pil = ImageFont.truetype(path, px, index=index, layout_engine=ImageFont.Layout.BASIC)
        self.advances = {}

    def getlength(self, text):
        total = 0.0
        for ch in text:
            advance = self.advances.get(ch)
            if advance is None:
                advance = self.advances[ch] = self.pil.getlength(ch)
            total += advance
        return total

    def getmetrics(self):
        return self.pil.getmetrics()


_font_cache = {}


def font(face, px):
    key = (face, px)
    if key not in _font_cache:
        _font_cache[key] = Font(face, px)
    return _font_cache[key]


@dataclass(frozen=True)
class Theme:
    background: str      # the message area
    title_bar: str
    title_text: str
    border: str
    left_bubble: str
    left_text: str
    right_bubble: str
    right_text: str
    label: str           # sender names above bubbles
    stamp: str           # time separators and notices
    list_background: str
    list_selected: str
    list_name: str
    list_preview: str
    list_time: str
    search_box: str
    search_text: str
    input_background: str
    icon: str
    button: str
    button_text: str


THEMES = {
    # Green bubbles on light grey, as the most common chat software draws them.
    "light": Theme("#f5f5f5", "#f5f5f5", "#191919", "#e2e2e2", "#ffffff", "#191919", "#95ec69",
                   "#191919", "#999999", "#b2b2b2", "#e9e8e7", "#d6d5d3", "#191919", "#a3a3a3",
                   "#a6a6a6", "#e2e2e2", "#a8a8a8", "#f5f5f5", "#7f7f7f", "#e9e9e9", "#07c160"),
    "dark": Theme("#1e1e1e", "#232323", "#d6d6d6", "#303030", "#2c2c2c", "#d5d5d5", "#3eb575",
                  "#0f0f0f", "#7a7a7a", "#6e6e6e", "#262626", "#333333", "#d0d0d0", "#777777",
                  "#7a7a7a", "#333333", "#6a6a6a", "#1e1e1e", "#8a8a8a", "#2e2e2e", "#3eb575"),
    # Blue bubbles with white text, as office chat software draws them.
    "blue": Theme("#f2f3f5", "#ffffff", "#1f2329", "#dee0e3", "#ffffff", "#1f2329", "#3370ff",
                  "#ffffff", "#8f959e", "#a6abb3", "#ffffff", "#e1eaff", "#1f2329", "#8f959e",
                  "#a6abb3", "#f2f3f5", "#8f959e", "#ffffff", "#8f959e", "#3370ff", "#ffffff"),
    # Pale blue bubbles with dark text.
    "paleblue": Theme("#f4f5f7", "#f4f5f7", "#171a1d", "#e5e6e8", "#ffffff", "#171a1d",
                      "#cce4ff", "#171a1d", "#8c8c8c", "#b0b0b0", "#f7f8fa", "#dfe9f7",
                      "#171a1d", "#8c8c8c", "#b0b0b0", "#ebedf0", "#9a9a9a", "#ffffff",
                      "#8c8c8c", "#e6e8eb", "#0089ff"),
}

AVATAR_COLOURS = ["#6f9fd8", "#e0a458", "#8cc084", "#c97b84", "#9a8fd1", "#5fb7b2", "#d4b483"]


@dataclass(frozen=True)
class Style:
    """What differs between a desktop window and a phone screen, in logical pixels."""
    body: int            # message text size
    small: int           # names, time stamps, previews
    title: int
    avatar: int
    margin: int
    bubble_pad_x: int
    bubble_pad_y: int
    gap: int             # between messages
    title_height: int
    bottom_height: int   # input area
    max_bubble: float    # the widest bubble as a share of the panel
    phone: bool = False


DESKTOP = Style(body=14, small=12, title=16, avatar=34, margin=18, bubble_pad_x=10,
                bubble_pad_y=8, gap=16, title_height=56, bottom_height=138, max_bubble=0.62)
PHONE = Style(body=17, small=13, title=17, avatar=40, margin=12, bubble_pad_x=12,
              bubble_pad_y=10, gap=16, title_height=52, bottom_height=56, max_bubble=0.66,
              phone=True)


def is_wide(ch):
    return ord(ch) >= 0x2e80


NO_LINE_START = set("，。！？、；：）》」』”’…,.!?;:)%")


def wrap(text, fnt, width):
    """Splits text into lines no wider than width: between any two Chinese characters, and
    between Latin words unless a word alone is too wide."""
    tokens, word = [], ""
    for ch in text:
        if is_wide(ch):
            if word:
                tokens.append(word)
                word = ""
            tokens.append(ch)
        else:
            word += ch
            if ch == " ":
                tokens.append(word)
                word = ""
    if word:
        tokens.append(word)
    lines, line = [], ""
    for token in tokens:
        # Closing punctuation never starts a line: it hangs past the edge instead.
        if line and token not in NO_LINE_START and fnt.getlength(line + token.rstrip()) > width:
            lines.append(line.rstrip())
            line = token.lstrip()
            while fnt.getlength(line) > width:   # a word wider than a line
                cut = len(line) - 1
                while cut > 1 and fnt.getlength(line[:cut]) > width:
                    cut -= 1
                lines.append(line[:cut])
                line = line[cut:]
        else:
            line += token
    if line.strip():
        lines.append(line.rstrip())
    return lines


def fit(text, fnt, width):
    """The longest start of text, cut at a character, that fits in width."""
    while text and fnt.getlength(text) > width:
        text = text[:-1]
    return text.rstrip()


class Painter:
    """Draws into a rectangle of an image at a display scale and keeps the text it drew."""

    def __init__(self, draw, face, scale, theme):
        self.draw = draw
        self.face = face
        self.scale = scale
        self.theme = theme
        self.truth = []

    def begin(self, box, fill):
        """Starts a panel: fills its rectangle and forgets the text drawn before."""
        self.truth = []
        self.draw.rectangle(box, fill=fill)

    def s(self, logical):
        return round(logical * self.scale)

    def font(self, logical_px):
        return font(self.face, self.s(logical_px))

    def line_height(self, fnt):
        ascent, descent = fnt.getmetrics()
        return ascent + descent

    def text(self, xy, text, fnt, fill, record=True):
        self.draw.text(xy, text, font=fnt.pil, fill=fill)
        if record:
            self.truth.append(text)

    def avatar(self, x, y, size, colour):
        self.draw.rounded_rectangle((x, y, x + size, y + size), radius=max(2, size // 8),
                                    fill=colour)
        # A head and shoulders, as default avatars show.
        head = size // 4
        cx = x + size // 2
        self.draw.ellipse((cx - head // 1.3, y + size * 0.22, cx + head // 1.3,
                           y + size * 0.22 + head * 1.5), fill="#ffffff")
        self.draw.pieslice((x + size * 0.2, y + size * 0.6, x + size * 0.8, y + size * 1.1),
                           180, 360, fill="#ffffff")

    def icon_row(self, x, y, size, count):
        """Outline icons of a toolbar (emoji, file, scissors, chat history): shapes, no text."""
        colour = self.theme.icon
        width = max(1, self.s(1.3))
        for k in range(count):
            left = x + k * size * 1.8
            box = (left, y, left + size, y + size)
            if k % 4 == 0:
                self.draw.ellipse(box, outline=colour, width=width)
                self.draw.arc((left + size * 0.25, y + size * 0.3, left + size * 0.75,
                               y + size * 0.75), 20, 160, fill=colour, width=width)
            elif k % 4 == 1:
                self.draw.rounded_rectangle((left, y + size * 0.15, left + size, y + size),
                                            radius=self.s(2), outline=colour, width=width)
                self.draw.line((left, y + size * 0.35, left + size, y + size * 0.35),
                               fill=colour, width=width)
            elif k % 4 == 2:
                self.draw.ellipse((left, y + size * 0.6, left + size * 0.4, y + size),
                                  outline=colour, width=width)
                self.draw.ellipse((left + size * 0.6, y + size * 0.6, left + size, y + size),
                                  outline=colour, width=width)
                self.draw.line((left + size * 0.3, y + size * 0.65, left + size * 0.8, y),
                               fill=colour, width=width)
                self.draw.line((left + size * 0.7, y + size * 0.65, left + size * 0.2, y),
                               fill=colour, width=width)
            else:
                self.draw.rounded_rectangle(box, radius=self.s(3), outline=colour, width=width)
                self.draw.line((left + size * 0.25, y + size * 0.4, left + size * 0.75,
                                y + size * 0.4), fill=colour, width=width)
                self.draw.line((left + size * 0.25, y + size * 0.65, left + size * 0.6,
                                y + size * 0.65), fill=colour, width=width)


def draw_chat(painter, box, conversation, style, rng, title=True):
    """A chat: title bar, messages from the top down while they fit, and the input area.
    Returns the lines drawn, in reading order."""
    p, t, draw = painter, painter.theme, painter.draw
    s = p.s
    x0, y0, x1, y1 = box
    p.begin(box, t.background)
    body, small = p.font(style.body), p.font(style.small)
    top = y0
    if title:
        height = s(style.title_height)
        draw.rectangle((x0, y0, x1, y0 + height), fill=t.title_bar)
        draw.line((x0, y0 + height, x1, y0 + height), fill=t.border, width=max(1, s(1)))
        tf = p.font(style.title)
        th = p.line_height(tf)
        if style.phone:
            # Back arrow on the left, the title centred.
            mid = y0 + height // 2
            draw.line((x0 + s(22), mid - s(8), x0 + s(14), mid), fill=t.title_text, width=s(2))
            draw.line((x0 + s(14), mid, x0 + s(22), mid + s(8)), fill=t.title_text, width=s(2))
            label = fit(conversation.title, tf, (x1 - x0) - s(120))
            p.text(((x0 + x1 - tf.getlength(label)) / 2, y0 + (height - th) / 2), label, tf,
                   t.title_text)
        else:
            label = fit(conversation.title, tf, (x1 - x0) - s(100))
            p.text((x0 + s(24), y0 + (height - th) / 2), label, tf, t.title_text)
        top = y0 + height
    bottom = y1 - s(style.bottom_height)
    # Input area.
    draw.rectangle((x0, bottom, x1, y1), fill=t.input_background)
    draw.line((x0, bottom, x1, bottom), fill=t.border, width=max(1, s(1)))
    if style.phone:
        r = s(14)
        cy = (bottom + y1) // 2
        draw.ellipse((x0 + s(10), cy - r, x0 + s(10) + 2 * r, cy + r), outline=t.icon,
                     width=s(1.5))
        draw.rounded_rectangle((x0 + s(50), cy - s(18), x1 - s(90), cy + s(18)), radius=s(4),
                               fill=t.left_bubble)
        for k in range(2):
            cx = x1 - s(70) + k * s(38)
            draw.ellipse((cx, cy - r, cx + 2 * r, cy + r), outline=t.icon, width=s(1.5))
    else:
        p.icon_row(x0 + s(22), bottom + s(12), s(20), 4)
        bf = p.font(14)
        bw, bh = s(70), s(30)
        bx, by = x1 - s(18) - bw, y1 - s(14) - bh
        draw.rounded_rectangle((bx, by, bx + bw, by + bh), radius=s(4), fill=t.button)
        label = "发送(S)"
        # The button's text, drawn after the messages so that the truth keeps reading order.
        send = (bx + (bw - bf.getlength(label)) / 2, by + (bh - p.line_height(bf)) / 2, label, bf)
    # Messages.
    y = top + s(style.gap)
    width = x1 - x0
    avatar = s(style.avatar)
    margin = s(style.margin)
    pad_x, pad_y = s(style.bubble_pad_x), s(style.bubble_pad_y)
    max_text = width * style.max_bubble - 2 * pad_x
    body_line = round(p.line_height(body) * (1.02 if style.phone else 1.0))
    small_line = p.line_height(small)
    misses = 0   # events that did not fit in the room left: a few shorter ones may
    while misses < 6:
        event = conversation.next_event()
        if event[0] in ("time", "notice"):
            text = event[1]
            # A time stamp needs a message under it.
            after = avatar + s(style.gap) if event[0] == "time" else 0
            if y + small_line + after > bottom - s(style.gap):
                misses += 1
                continue
            w = small.getlength(text)
            p.text((x0 + (width - w) / 2, y), text, small, t.stamp)
            y += small_line + s(style.gap)
            continue
        _, sender, text, mine = event
        lines = wrap(text, body, max_text)
        label = conversation.group and not mine
        label_h = small_line + s(4) if label else 0
        bubble_h = len(lines) * body_line + 2 * pad_y
        if y + label_h + max(bubble_h, avatar) > bottom - s(style.gap):
            misses += 1
            continue
        text_w = max(body.getlength(line) for line in lines)
        bubble_w = text_w + 2 * pad_x
        colour = AVATAR_COLOURS[hash_name(sender) % len(AVATAR_COLOURS)]
        if mine:
            ax = x1 - margin - avatar
            bx1 = ax - s(10)
            bx0 = bx1 - bubble_w
            fill, ink = t.right_bubble, t.right_text
            tail = [(bx1, y + s(12)), (bx1 + s(6), y + s(17)), (bx1, y + s(22))]
        else:
            ax = x0 + margin
            bx0 = ax + avatar + s(10)
            bx1 = bx0 + bubble_w
            fill, ink = t.left_bubble, t.left_text
            tail = [(bx0, y + label_h + s(12)), (bx0 - s(6), y + label_h + s(17)),
                    (bx0, y + label_h + s(22))]
        p.avatar(ax, y, avatar, colour)
        if label:
            p.text((bx0, y), sender, small, t.label)
        by = y + label_h
        draw.rounded_rectangle((bx0, by, bx1, by + bubble_h), radius=s(4), fill=fill)
        draw.polygon(tail, fill=fill)
        for k, line in enumerate(lines):
            p.text((bx0 + pad_x, by + pad_y + k * body_line), line, body, ink)
        y += label_h + max(bubble_h, avatar) + s(style.gap)
    if not style.phone:
        sx, sy, label, bf = send
        p.text((sx, sy), label, bf, t.button_text)
    return p.truth


def hash_name(name):
    return sum(ord(c) * (k + 1) for k, c in enumerate(name))


def draw_list(painter, box, rng, count=30, badges=False):
    """A conversation list: a search box, then name, time and the last message of each chat.
    With badges, as most chat programs draw it, the last message stops short of the right edge,
    where some rows show a red unread count under the time: the times and counts then stand in a
    column of their own, each on the row of its conversation. Returns the lines drawn, in
    reading order (name, time, message, count)."""
    p, t, draw = painter, painter.theme, painter.draw
    s = p.s
    x0, y0, x1, y1 = box
    p.begin(box, t.list_background)
    draw.line((x1, y0, x1, y1), fill=t.border, width=max(1, s(1)))
    small, name_font = p.font(12), p.font(14)
    sh = s(26)
    sy = y0 + s(16)
    draw.rounded_rectangle((x0 + s(12), sy, x1 - s(12), sy + sh), radius=s(4), fill=t.search_box)
    p.text((x0 + s(36), sy + (sh - p.line_height(small)) / 2), "搜索", small, t.search_text)
    draw.ellipse((x0 + s(18), sy + s(8), x0 + s(28), sy + s(18)), outline=t.search_text,
                 width=max(1, s(1)))
    y = sy + sh + s(12)
    row = s(64)
    avatar = s(40)
    selected = rng.randrange(4)
    for k, (name, when, preview) in enumerate(conversation_list(rng, count)):
        if y + row > y1:
            break
        if k == selected:
            draw.rectangle((x0, y, x1 - 1, y + row), fill=t.list_selected)
        p.avatar(x0 + s(12), y + s(12), avatar, AVATAR_COLOURS[hash_name(name) % 7])
        tx = x0 + s(12) + avatar + s(10)
        right = x1 - s(12)
        tw = small.getlength(when)
        name_text = fit(name, name_font, right - tw - s(8) - tx)
        p.text((tx, y + s(12)), name_text, name_font, t.list_name)
        p.text((right - tw, y + s(14)), when, small, t.list_time)
        if not badges:
            p.text((tx, y + s(38)), fit(preview, small, right - tx), small, t.list_preview)
            y += row
            continue
        p.text((tx, y + s(38)), fit(preview, small, right - tx - s(64)), small, t.list_preview)
        if rng.random() < 0.35:
            count_text = rng.choice(["1", "2", "3", "5", "8", "12", "27", "99+"])
            # A pill about 18 px high around 11 px digits, as chat programs draw it.
            bf = p.font(11)
            bh = p.line_height(bf) + s(3)
            bw = max(bh, bf.getlength(count_text) + s(10))
            by = y + s(37)
            draw.rounded_rectangle((right - bw, by, right, by + bh), radius=bh // 2,
                                   fill="#f74c31")
            p.text((right - bw + (bw - bf.getlength(count_text)) / 2, by + s(1.5)), count_text,
                   bf, "#ffffff")
        y += row
    return p.truth


def draw_status_bar(painter, box, rng):
    """A phone's status bar: the clock on the left, signal and battery as shapes."""
    p, t, draw = painter, painter.theme, painter.draw
    s = p.s
    x0, y0, x1, y1 = box
    p.begin(box, t.title_bar)
    f = p.font(14)
    label = f"{rng.randint(8, 21)}:{rng.randint(0, 59):02d}"
    p.text((x0 + s(20), y0 + (y1 - y0 - p.line_height(f)) / 2), label, f, t.title_text)
    cy = (y0 + y1) // 2
    for k in range(4):
        bx = x1 - s(80) + k * s(5)
        draw.rectangle((bx, cy + s(5) - k * s(3), bx + s(3), cy + s(5)), fill=t.title_text)
    draw.rounded_rectangle((x1 - s(44), cy - s(5), x1 - s(20), cy + s(6)), radius=s(2),
                           outline=t.title_text, width=max(1, s(1)))
    draw.rectangle((x1 - s(42), cy - s(3), x1 - s(28), cy + s(4)), fill=t.title_text)
    return p.truth


def draw_window(painter, box, conversation, rng, with_list=False, list_width=250,
                shadow="#9a9a9a", badges=False):
    """A desktop chat window with a frame, optionally with the conversation list on its left.
    Returns the panels' lines: [list lines,] chat lines."""
    p, t, draw = painter, painter.theme, painter.draw
    s = p.s
    x0, y0, x1, y1 = box
    # A shadow and a border, as the system draws around windows.
    draw.rectangle((x0 + s(3), y0 + s(3), x1 + s(3), y1 + s(3)), fill=shadow)
    panels = []
    chat_x0 = x0
    if with_list:
        chat_x0 = x0 + s(list_width)
        panels.append(draw_list(p, (x0, y0, chat_x0 - 1, y1), rng, badges=badges))
    panels.append(draw_chat(p, (chat_x0, y0, x1, y1), conversation, DESKTOP, rng))
    draw.rectangle(box, outline=t.border, width=max(1, s(1)))
    return panels


def new_conversation(rng, group=None):
    return Conversation(rng, group)
