"""The corpus generator and its scoring: the figures bench/run reports rest on both."""
import json
import os
import random
import subprocess
import sys
import tempfile
import unittest

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import score  # noqa: E402
from chat_drawing import font, wrap  # noqa: E402


def table_distance(a, b, anywhere=False):
    """The textbook dynamic programme, to check the bit-parallel one against."""
    previous = [0 if anywhere else j for j in range(len(b) + 1)]
    for i in range(1, len(a) + 1):
        current = [i] + [0] * len(b)
        for j in range(1, len(b) + 1):
            current[j] = min(previous[j] + 1, current[j - 1] + 1,
                             previous[j - 1] + (a[i - 1] != b[j - 1]))
        previous = current
    return min(previous) if anywhere else previous[-1]


def generate(out, *args):
    subprocess.run([sys.executable, os.path.join(HERE, "generate.py"), "--out", out, *args],
                   check=True)
    with open(os.path.join(out, "corpus.json"), encoding="utf-8") as manifest:
        return json.load(manifest)["screenshots"]


class EditDistance(unittest.TestCase):
    def test_known_distances(self):
        for a, b, distance in [("", "", 0), ("", "好的", 2), ("收到", "", 2),
                               ("kitten", "sitting", 3), ("明天开会", "明天开会", 0),
                               ("明天开会", "明天會", 2), ("，", ",", 1),
                               ("abc" * 30, "abc" * 29, 3)]:
            with self.subTest(a=a, b=b):
                self.assertEqual(score.edit_distance(a, b), distance)

    def test_agrees_with_the_table_on_random_text_longer_than_a_machine_word(self):
        rng = random.Random(7)
        for _ in range(300):
            a = "".join(rng.choice("张伟ab，1") for _ in range(rng.randint(1, 150)))
            b = "".join(rng.choice("张伟abc，1") for _ in range(rng.randint(0, 150)))
            self.assertEqual(score.edit_distance(a, b), table_distance(a, b), (a, b))
            if b:
                self.assertEqual(score.closest_stretch(a, b), table_distance(a, b, True), (a, b))

    def test_white_space_is_left_out_of_both_texts(self):
        self.assertEqual(score.character_error_rate("今天 下午\n三点", "今天下午 三 点"), 0)
        self.assertAlmostEqual(score.character_error_rate("ab cd", "abXd"), 0.25)


class ReadingOrder(unittest.TestCase):
    LEFT = ["搜索", "张伟", "昨天", "好的，明天见。", "王芳", "星期二", "发票已经寄出了。"]
    RIGHT = ["产品评审群(12)", "刘洋", "设计稿我改好了，大家看一下有没有问题。", "收到，我马上处理。"]

    def test_panels_read_in_turn_score_perfectly(self):
        figures = score.score_screenshot([self.LEFT, self.RIGHT],
                                         "\n".join(self.LEFT + self.RIGHT))
        self.assertEqual(figures["cer"], 0)
        self.assertEqual(figures["panel_cers"], [0, 0])

    def test_panels_read_across_line_by_line_are_not_in_one_piece(self):
        interleaved = [line for pair in zip(self.LEFT, self.RIGHT) for line in pair]
        interleaved += self.LEFT[len(self.RIGHT):]
        figures = score.score_screenshot([self.LEFT, self.RIGHT], "\n".join(interleaved))
        self.assertGreater(figures["cer"], 0.2)
        self.assertGreater(min(figures["panel_cers"]), 0.2)

    def test_a_missing_answer_counts_as_nothing_read(self):
        with tempfile.TemporaryDirectory() as corpus, tempfile.TemporaryDirectory() as answers:
            generate(corpus, "--only", "window-light", "--only", "two-windows")
            with open(os.path.join(corpus, "two-windows.txt"), encoding="utf-8") as truth:
                with open(os.path.join(answers, "two-windows.txt"), "w", encoding="utf-8") as out:
                    out.write(truth.read())
            summary, results = score.score_corpus(corpus, answers)
        self.assertEqual([r["cer"] for r in results], [1.0, 0.0])
        self.assertEqual((summary["missing"], summary["worst_name"]), (1, "window-light"))


class Generator(unittest.TestCase):
    def test_wrapped_lines_fit_and_keep_every_character(self):
        fnt = font("noto", 14)
        text = "订单号是 DD20261214-0932，麻烦帮忙查一下物流。The demo is at 16:30, please join."
        lines = wrap(text, fnt, 120)
        self.assertEqual("".join(lines).replace(" ", ""), text.replace(" ", ""))
        for line in lines:
            self.assertFalse(line[0] in "，。！？", line)
            self.assertLessEqual(fnt.getlength(line.rstrip("，。！？,.")), 120, line)

    def test_one_screenshot_alone_is_the_same_as_in_the_whole_corpus(self):
        with tempfile.TemporaryDirectory() as whole, tempfile.TemporaryDirectory() as alone:
            everything = {shot["name"]: shot for shot in generate(whole)}
            only = generate(alone, "--only", "list-and-chat-dark")
            self.assertEqual([shot["name"] for shot in only], ["list-and-chat-dark"])
            self.assertEqual(os.listdir(alone).count("window-light.png"), 0)
            self.assertEqual(only[0], everything["list-and-chat-dark"])
            with open(os.path.join(whole, "list-and-chat-dark.png"), "rb") as a, \
                    open(os.path.join(alone, "list-and-chat-dark.png"), "rb") as b:
                self.assertEqual(a.read(), b.read())
            self.check_corpus(whole, list(everything.values()))

    def check_corpus(self, folder, shots):
        self.assertGreaterEqual(len(shots), 30)
        classes = {}
        for shot in shots:
            classes.setdefault(shot["size_class"], []).append(shot)
            with Image.open(os.path.join(folder, shot["file"])) as picture:
                self.assertEqual(picture.size, (shot["width"], shot["height"]), shot["name"])
                self.assertEqual(picture.format, "JPEG" if shot["jpeg_quality"] else "PNG")
            with open(os.path.join(folder, shot["name"] + ".txt"), encoding="utf-8") as truth:
                panels = truth.read().rstrip("\n").split("\n\n")
            self.assertEqual([p.split("\n") for p in panels], shot["panels"], shot["name"])
            self.assertTrue(all(line.strip() for p in shot["panels"] for line in p))
        sizes = {name: {(s["width"], s["height"]) for s in group}
                 for name, group in classes.items()}
        self.assertEqual(sizes["phone"], {(1080, 2400)})
        self.assertEqual(sizes["screen"], {(1920, 1080)})
        self.assertEqual(sizes["long"], {(1080, 8000)})
        self.assertTrue(all(480 <= w <= 520 and 680 <= h <= 720 for w, h in sizes["window"]))
        self.assertGreaterEqual(sum(len(s["panels"]) > 1 for s in shots), 8)
        # Conversation lists alone, beside a chat and on screens: scored as a group.
        self.assertGreaterEqual(sum(s["has_list"] for s in shots), 12)
        self.assertGreaterEqual(len({s["jpeg_quality"] for s in shots}), 5)
        self.assertEqual({s["scale"] for s in shots} >= {1.0, 1.25, 1.5}, True)
        self.assertEqual({s["theme"] for s in shots}, {"light", "dark", "blue", "paleblue"})


if __name__ == "__main__":
    unittest.main()
