#!/usr/bin/env python3
"""Makes the new-items popup's media: the default sound files/notify.wav and the two
pictures in shell/images/. Standard library only; the output is the same on every run.

    python3 tools/pictures/make_popup_media.py
"""
import math
import os
import struct
import wave

import pngwrite

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


# --- the chime -------------------------------------------------------------------------

def chime_samples(rate=22050, seconds=1.3):
    """A soft two-note chime (a falling major third, like a door chime), bell-like
    partials with exponential decay and a short attack so it never clicks."""
    notes = [  # start (s), fundamental (Hz), loudness
        (0.00, 1318.51, 0.55),  # E6
        (0.16, 1046.50, 0.65),  # C6
    ]
    partials = [(1.0, 1.0, 0.42), (2.0, 0.30, 0.22), (3.01, 0.12, 0.12), (4.2, 0.05, 0.08)]
    count = int(rate * seconds)
    out = [0.0] * count
    attack = 0.006
    for start, freq, level in notes:
        first = int(start * rate)
        for i in range(first, count):
            t = (i - first) / rate
            env_attack = min(1.0, t / attack)
            value = 0.0
            for ratio, amp, tau in partials:
                value += amp * math.exp(-t / tau) * math.sin(2 * math.pi * freq * ratio * t)
            out[i] += level * env_attack * value
    fade = int(0.08 * rate)
    for i in range(fade):
        out[count - 1 - i] *= i / fade
    peak = max(abs(v) for v in out)
    scale = 0.7 * 32767 / peak
    return [int(round(v * scale)) for v in out], rate


def write_wav(path):
    samples, rate = chime_samples()
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b"".join(struct.pack("<h", s) for s in samples))


# --- pictures: shapes with 8 x 8 supersampling, written as RGBA PNG ----------------------

def write_png(path, width, height, pixels):
    """pixels: width x height (r, g, b, a) tuples, row after row."""
    pngwrite.write_rgba(path, width, height, [pixels[y * width:(y + 1) * width] for y in range(height)])


def render(width, height, paint, samples=8):
    """paint(x, y) gives the (r, g, b, a) colour at a point, a in 0..1; the pixel is the
    average of samples x samples points, with colours weighted by their alpha."""
    pixels = []
    for py in range(height):
        for px in range(width):
            r = g = b = a = 0.0
            for sy in range(samples):
                for sx in range(samples):
                    cr, cg, cb, ca = paint(px + (sx + 0.5) / samples, py + (sy + 0.5) / samples)
                    r += cr * ca
                    g += cg * ca
                    b += cb * ca
                    a += ca
            n = samples * samples
            if a > 0:
                pixels.append((round(r / a), round(g / a), round(b / a), round(255 * a / n)))
            else:
                pixels.append((0, 0, 0, 0))
    return pixels


def in_rounded_rect(x, y, left, top, right, bottom, radius):
    if not (left <= x <= right and top <= y <= bottom):
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def distance_to_segment(x, y, x1, y1, x2, y2):
    dx, dy = x2 - x1, y2 - y1
    t = max(0.0, min(1.0, ((x - x1) * dx + (y - y1) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - (x1 + t * dx), y - (y1 + t * dy))


def mix(c1, c2, t):
    return tuple(c1[i] + (c2[i] - c1[i]) * t for i in range(3))


def close_icon(x, y):
    """16 x 16: a red rounded square with a white cross."""
    if not in_rounded_rect(x, y, 0.5, 0.5, 15.5, 15.5, 3.0):
        return (0, 0, 0, 0.0)
    if not in_rounded_rect(x, y, 1.5, 1.5, 14.5, 14.5, 2.2):
        return (150, 36, 20, 1.0)  # border
    if min(distance_to_segment(x, y, 5, 5, 11, 11), distance_to_segment(x, y, 11, 5, 5, 11)) <= 1.15:
        return (255, 255, 255, 1.0)
    return (*mix((232, 96, 72), (196, 50, 28), (y - 1.5) / 13.0), 1.0)


def side_picture(x, y):
    """41 x 48: a sheet of news with a folded corner and an orange feed sign."""
    left, top, right, bottom, fold = 4.5, 2.5, 36.5, 45.5, 10.0
    if not (left <= x <= right and top <= y <= bottom):
        return (0, 0, 0, 0.0)
    above_diagonal = x - (right - fold) - (y - top)  # > 0: the corner cut off the sheet
    if above_diagonal > 0:
        return (0, 0, 0, 0.0)
    if x >= right - fold and y <= top + fold:  # the folded-down corner
        if above_diagonal > -1.4 or y >= top + fold - 1 or x <= right - fold + 1:
            return (120, 120, 120, 1.0)
        return (214, 214, 206, 1.0)
    if not (left + 1 <= x <= right - 1 and top + 1 <= y <= bottom - 1):
        return (120, 120, 120, 1.0)  # outline
    # headline bars
    for bar_top, bar_right in ((7.0, 23.0), (11.0, 24.5), (16.0, 32.0)):
        if bar_top <= y <= bar_top + 2.0 and 8.0 <= x <= bar_right:
            return (150, 158, 170, 1.0)
    # feed sign: a dot and two quarter rings around the corner point (9, 42)
    ox, oy = 9.0, 42.0
    d = math.hypot(x - ox, y - oy)
    quarter = x >= ox and y <= oy
    orange_light, orange_dark = (250, 160, 60), (226, 108, 18)
    shade = mix(orange_light, orange_dark, min(1.0, max(0.0, (y - 20.0) / 22.0)))
    if math.hypot(x - (ox + 3.2), y - (oy - 3.2)) <= 2.9:
        return (*shade, 1.0)
    if quarter and (9.0 <= d <= 12.6 or 16.0 <= d <= 19.6):
        return (*shade, 1.0)
    return (*mix((255, 255, 255), (236, 238, 242), (y - top) / (bottom - top)), 1.0)


def main():
    images = os.path.join(ROOT, "shell", "images")
    os.makedirs(images, exist_ok=True)
    write_png(os.path.join(images, "notification_close.png"), 16, 16, render(16, 16, close_icon))
    write_png(os.path.join(images, "notification_side.png"), 41, 48, render(41, 48, side_picture))
    write_wav(os.path.join(ROOT, "files", "notify.wav"))


if __name__ == "__main__":
    main()
