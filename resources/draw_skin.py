#!/usr/bin/env python3
"""Draws the main window's skin pictures into skin/ and the desktop icon desktop/recorder.png.

Run it after changing a picture; the files it writes are kept in the repository. The window
definition (shell/MailUnit1.form) names the skin pictures; the build puts them into it.
Shapes are drawn 4x4 supersampled, so their edges are smooth.
"""
import math
import os

from draw_images import png_rgba

HERE = os.path.dirname(os.path.abspath(__file__))
SS = 4  # supersampling per axis

# The palette.
TITLE_TOP, TITLE_BOTTOM, TITLE_LINE = (52, 84, 130), (40, 66, 104), (30, 50, 80)
CARD, CARD_LINE = (255, 255, 255), (201, 211, 224)
PRESSED, PRESSED_LINE = (221, 228, 238), (150, 165, 186)
RED, RED_SOFT = (217, 54, 62), (253, 234, 234)
GREEN, GREEN_SOFT = (31, 157, 107), (228, 245, 238)
INK = (47, 62, 82)
WHITE = (255, 255, 255)


class Image:
    """Straight-alpha RGBA pixels as floats; shapes are given by coverage functions."""

    def __init__(self, w, h, fill=(0, 0, 0, 0)):
        self.w, self.h = w, h
        self.px = [[list(fill) for _ in range(w)] for _ in range(h)]

    def shape(self, inside, color, alpha=255):
        """Paints color over the pixels, weighted by the share of subsamples inside."""
        for y in range(self.h):
            for x in range(self.w):
                n = 0
                for sy in range(SS):
                    for sx in range(SS):
                        if inside(x + (sx + 0.5) / SS, y + (sy + 0.5) / SS):
                            n += 1
                if n:
                    self.over(x, y, color, alpha * n / (SS * SS))

    def over(self, x, y, color, alpha):
        p = self.px[y][x]
        a_src, a_dst = alpha / 255, p[3] / 255
        a_out = a_src + a_dst * (1 - a_src)
        if a_out <= 0:
            return
        for c in range(3):
            p[c] = (color[c] * a_src + p[c] * a_dst * (1 - a_src)) / a_out
        p[3] = a_out * 255

    def rows(self):
        return [[tuple(int(round(v)) for v in p) for p in row] for row in self.px]

    def paste(self, other, ox):
        for y in range(other.h):
            for x in range(other.w):
                self.px[y][ox + x] = list(other.px[y][x])

    def save(self, name):
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(png_rgba(self.rows()))


def rounded(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def ring(inner, outer):
    return lambda x, y: outer(x, y) and not inner(x, y)


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def card(w, h, face, line, width=1.0, face_alpha=255):
    img = Image(w, h)
    outer = rounded(0.5, 0.5, w - 0.5, h - 0.5, 7)
    inner = rounded(0.5 + width, 0.5 + width, w - 0.5 - width, h - 0.5 - width, 7 - width)
    img.shape(inner, face, face_alpha)
    img.shape(ring(inner, outer), line)
    return img


def state_strip(w, h, running_face, running_line):
    """Images 0 normal, 1 under the mouse, 2 pressed, 3 running (the button is disabled)."""
    states = [card(w, h, CARD, CARD_LINE, face_alpha=150),
              card(w, h, CARD, (160, 180, 206)),
              card(w, h, PRESSED, PRESSED_LINE),
              card(w, h, running_face, running_line, width=2.0)]
    # The running card carries a dot in its corner, like a lit lamp.
    states[3].shape(circle(w - 11, 11, 4), running_line)
    strip = Image(w * 4, h)
    for i, s in enumerate(states):
        strip.paste(s, i * w)
    return strip


def link_strip(w, h):
    states = [Image(w, h), Image(w, h), Image(w, h), Image(w, h)]
    states[1].shape(rounded(0.5, 0.5, w - 0.5, h - 0.5, 5), WHITE, 38)
    states[2].shape(rounded(0.5, 0.5, w - 0.5, h - 0.5, 5), WHITE, 64)
    strip = Image(w * 4, h)
    for i, s in enumerate(states):
        strip.paste(s, i * w)
    return strip


def record_icon(size):
    img = Image(size, size)
    c = size / 2
    img.shape(circle(c, c, size * 0.44), RED, 60)
    img.shape(circle(c, c, size * 0.34), RED)
    return img


def headphones_icon(size, color):
    img = Image(size, size)
    s = size / 32
    cx, cy = 16 * s, 17 * s

    def band(x, y):
        d = math.hypot(x - cx, y - cy)
        return 10.5 * s <= d <= 13 * s and y <= cy + 1 * s

    img.shape(band, color)
    img.shape(rounded(3 * s, 16 * s, 9 * s, 27 * s, 2.5 * s), color)
    img.shape(rounded(23 * s, 16 * s, 29 * s, 27 * s, 2.5 * s), color)
    return img


def microphone_icon(size, color):
    img = Image(size, size)
    s = size / 20
    img.shape(rounded(7 * s, 1.5 * s, 13 * s, 12 * s, 3 * s), color)

    def holder(x, y):
        d = math.hypot(x - 10 * s, y - 8.5 * s)
        return 4.6 * s <= d <= 6 * s and y >= 8.5 * s

    img.shape(holder, color)
    img.shape(lambda x, y: 9.3 * s <= x <= 10.7 * s and 14 * s <= y <= 17.5 * s, color)
    img.shape(rounded(6 * s, 17 * s, 14 * s, 18.6 * s, 0.8 * s), color)
    return img


def speaker_icon(size, color):
    img = Image(size, size)
    s = size / 16
    img.shape(lambda x, y: 2 * s <= x <= 5 * s and 6 * s <= y <= 10 * s, color)
    img.shape(lambda x, y: 4.5 * s <= x <= 9 * s and abs(y - 8 * s) <= 2 * s + (x - 4.5 * s), color)
    for r in (3.2, 5.6):
        img.shape(lambda x, y, r=r: r * s <= math.hypot(x - 9 * s, y - 8 * s) <= (r + 1.1) * s
                  and x > 10 * s and abs(y - 8 * s) < (x - 9 * s) * 1.3, color)
    return img


def title_band(w, h):
    img = Image(w, h)
    for y in range(h):
        t = y / (h - 1)
        c = tuple(TITLE_TOP[i] + (TITLE_BOTTOM[i] - TITLE_TOP[i]) * t for i in range(3))
        if y == h - 1:
            c = TITLE_LINE
        for x in range(w):
            img.px[y][x] = [c[0], c[1], c[2], 255]
    return img


def app_icon(size):
    img = Image(size, size)
    s = size / 128
    img.shape(rounded(6 * s, 6 * s, 122 * s, 122 * s, 26 * s), TITLE_BOTTOM)
    img.shape(rounded(6 * s, 6 * s, 122 * s, 60 * s, 26 * s), TITLE_TOP, 120)
    mic = microphone_icon(int(72 * s), WHITE)
    for y in range(mic.h):
        for x in range(mic.w):
            p = mic.px[y][x]
            if p[3]:
                img.over(int(20 * s) + x, int(26 * s) + y, p[:3], p[3])
    img.shape(circle(96 * s, 96 * s, 17 * s), WHITE)
    img.shape(circle(96 * s, 96 * s, 13 * s), RED)
    return img


def main():
    os.makedirs(os.path.join(HERE, "skin"), exist_ok=True)
    title_band(380, 34).save("skin/title_band.png")
    state_strip(84, 76, RED_SOFT, RED).save("skin/record_states.png")
    state_strip(84, 76, GREEN_SOFT, GREEN).save("skin/listen_states.png")
    link_strip(250, 26).save("skin/title_states.png")
    record_icon(30).save("skin/record_icon.png")
    headphones_icon(30, INK).save("skin/listen_icon.png")
    microphone_icon(20, WHITE).save("skin/title_icon.png")
    speaker_icon(16, INK).save("skin/speaker.png")
    app_icon(128).save("desktop/recorder.png")


if __name__ == "__main__":
    main()
