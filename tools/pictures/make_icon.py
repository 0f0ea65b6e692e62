#!/usr/bin/env python3
"""Draws the program icon (icon group "AAA") as PNG files at the sizes a window uses.

A rounded square in a deep teal, lighter at the top, holding the classic feed mark in
white: a dot in the lower left corner and two quarter rings around it. Each pixel is
supersampled, so the small sizes stay smooth. Needs only the standard library.

    python3 tools/pictures/make_icon.py   # rewrites shell/resources/AAA/*.png
"""
import math
import os

import pngwrite

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

SIZES = (16, 24, 32, 48, 64, 256)
SAMPLES = 5  # per axis


def inside_rounded_square(x, y, radius):
    # Unit square [0, 1]; the corners are quarter circles of the given radius.
    if x < 0 or y < 0 or x > 1 or y > 1:
        return False
    cx = min(max(x, radius), 1 - radius)
    cy = min(max(y, radius), 1 - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius


def in_mark(x, y):
    # The feed mark, centred on the dot in the lower left part of the tile.
    ox, oy = 0.27, 0.73
    dx, dy = x - ox, oy - y
    r = math.hypot(dx, dy)
    if r <= 0.085:
        return True
    if dx < -0.02 or dy < -0.02:
        return False
    for inner, outer in ((0.25, 0.36), (0.47, 0.58)):
        if inner <= r <= outer:
            return True
    return False


def pixel(size, px, py):
    # Returns (r, g, b, a) with coverage from supersampling.
    acc = [0.0, 0.0, 0.0, 0.0]
    margin = 0.5 / size if size <= 24 else 1.0 / 32
    span = 1 - 2 * margin
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            x = (px + (sx + 0.5) / SAMPLES) / size
            y = (py + (sy + 0.5) / SAMPLES) / size
            u, v = (x - margin) / span, (y - margin) / span
            if not inside_rounded_square(u, v, 0.2):
                continue
            if in_mark(u, v):
                colour = (255, 255, 255)
            else:
                # Teal, lighter at the top left.
                t = 0.55 * v + 0.45 * u
                colour = (int(38 - 20 * t), int(150 - 60 * t), int(160 - 45 * t))
            acc[0] += colour[0]
            acc[1] += colour[1]
            acc[2] += colour[2]
            acc[3] += 1
    n = SAMPLES * SAMPLES
    if acc[3] == 0:
        return (0, 0, 0, 0)
    return (round(acc[0] / acc[3]), round(acc[1] / acc[3]), round(acc[2] / acc[3]), round(255 * acc[3] / n))


def png(size):
    rows = [[pixel(size, px, py) for px in range(size)] for py in range(size)]
    return pngwrite.encode_rgba(size, size, rows)


def main():
    folder = os.path.join(ROOT, "shell", "resources", "AAA")
    os.makedirs(folder, exist_ok=True)
    for size in SIZES:
        with open(os.path.join(folder, "%d.png" % size), "wb") as f:
            f.write(png(size))


if __name__ == "__main__":
    main()
