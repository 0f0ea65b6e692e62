#!/usr/bin/env python3
"""Draws the shell's pictures: the splash picture, the toolbar pictures, the category
tree's node images and the feed window's item images. Every picture is a stack of simple shapes in unit coordinates (x to
the right, y down), supersampled so the edges stay smooth. Standard library only; the
output is the same on every run.

    python3 tools/pictures/make_images.py    # rewrites shell/images/{splash,toolbar,tree,items}
"""
import math
import os

import pngwrite

HERE = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "shell", "images")

# --- PNG -------------------------------------------------------------------------------


def write_png(path, width, height, pixels):
    """pixels: rows of (r, g, b, a) tuples with 0..255 components."""
    pngwrite.write_rgba(path, width, height, pixels)


# --- shapes (each returns a test: (x, y) -> bool) ----------------------------------------


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r0, r1, a0=-math.pi, a1=math.pi):
    def test(x, y):
        d = math.hypot(x - cx, y - cy)
        if d < r0 or d > r1:
            return False
        a = math.atan2(y - cy, x - cx)
        return a0 <= a <= a1
    return test


def rounded(x0, y0, x1, y1, radius=0.0):
    def test(x, y):
        if x < x0 or x > x1 or y < y0 or y > y1:
            return False
        cx = min(max(x, x0 + radius), x1 - radius)
        cy = min(max(y, y0 + radius), y1 - radius)
        return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius + 1e-12
    return test


def segment(x0, y0, x1, y1, width):
    dx, dy = x1 - x0, y1 - y0
    length2 = dx * dx + dy * dy

    def test(x, y):
        t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / length2))
        px, py = x0 + t * dx, y0 + t * dy
        return (x - px) ** 2 + (y - py) ** 2 <= (width / 2) ** 2
    return test


def polygon(points):
    def test(x, y):
        inside = False
        n = len(points)
        for i in range(n):
            xa, ya = points[i]
            xb, yb = points[(i + 1) % n]
            if (ya > y) != (yb > y):
                xc = xa + (y - ya) * (xb - xa) / (yb - ya)
                if x < xc:
                    inside = not inside
        return inside
    return test


def union(*tests):
    return lambda x, y: any(t(x, y) for t in tests)


def minus(a, b):
    return lambda x, y: a(x, y) and not b(x, y)


def hexcolor(text, alpha=255):
    text = text.lstrip("#")
    return (int(text[0:2], 16), int(text[2:4], 16), int(text[4:6], 16), alpha)


# --- rendering ---------------------------------------------------------------------------


def render(width, height, layers, samples=4):
    """layers: list of (test, colour) or (test, function(x, y) -> colour), bottom first."""
    rows = []
    step = 1.0 / samples
    for py in range(height):
        row = []
        for px in range(width):
            acc = [0.0, 0.0, 0.0, 0.0]  # premultiplied
            for sy in range(samples):
                for sx in range(samples):
                    x = (px + (sx + 0.5) * step) / width
                    y = (py + (sy + 0.5) * step) / height
                    r = g = b = a = 0.0
                    for test, colour in layers:
                        if not test(x, y):
                            continue
                        c = colour(x, y) if callable(colour) else colour
                        ca = c[3] / 255.0
                        r = c[0] / 255.0 * ca + r * (1 - ca)
                        g = c[1] / 255.0 * ca + g * (1 - ca)
                        b = c[2] / 255.0 * ca + b * (1 - ca)
                        a = ca + a * (1 - ca)
                    acc[0] += r
                    acc[1] += g
                    acc[2] += b
                    acc[3] += a
            n = samples * samples
            a = acc[3] / n
            if a <= 0:
                row.append((0, 0, 0, 0))
            else:
                row.append(tuple(int(round(min(1.0, v / n / a) * 255)) for v in acc[:3]) + (int(round(a * 255)),))
        rows.append(row)
    return rows


def everywhere(x, y):
    return True


# --- the feed mark -----------------------------------------------------------------------


def feed_mark(ox, oy, size):
    """The dot and two quarter rings, opening up and to the right from (ox, oy)."""
    dot = circle(ox + 0.14 * size, oy - 0.14 * size, 0.12 * size)
    arcs = []
    for inner, outer in ((0.36, 0.52), (0.68, 0.84)):
        arcs.append(ring(ox, oy, inner * size, outer * size, -math.pi / 2, 0))
    return union(dot, *arcs)


def tile(colour_top, colour_bottom, radius=0.2, inset=0.04):
    top, bottom = hexcolor(colour_top), hexcolor(colour_bottom)

    def shade(x, y):
        t = max(0.0, min(1.0, (y - inset) / (1 - 2 * inset)))
        return tuple(int(top[i] + (bottom[i] - top[i]) * t) for i in range(3)) + (255,)
    return rounded(inset, inset, 1 - inset, 1 - inset, radius), shade


WHITE = (255, 255, 255, 255)
SHADOW = (0, 0, 0, 60)


def plus_badge():
    disc = circle(0.76, 0.76, 0.22)
    cross = union(rounded(0.64, 0.735, 0.88, 0.785, 0.02), rounded(0.735, 0.64, 0.785, 0.88, 0.02))
    return [(circle(0.77, 0.78, 0.23), SHADOW), (disc, hexcolor("2e9e44")), (cross, WHITE)]


def folder(dx=0.0, dy=0.0, scale=1.0):
    def s(x0, y0, x1, y1, r):
        return rounded(dx + x0 * scale, dy + y0 * scale, dx + x1 * scale, dy + y1 * scale, r * scale)
    back = union(s(0.06, 0.18, 0.46, 0.4, 0.06), s(0.06, 0.26, 0.94, 0.86, 0.06))
    front = s(0.06, 0.36, 0.94, 0.86, 0.06)
    return [(back, hexcolor("d99a1e")), (front, hexcolor("f6c342"))]


# --- the pictures ------------------------------------------------------------------------


def toolbar_pictures():
    pictures = {}
    orange = tile("f7a33c", "e4701c")
    pictures["add_feed"] = [orange, (feed_mark(0.18, 0.84, 0.72), WHITE)] + plus_badge()
    pictures["add_category"] = folder(0.0, 0.0, 1.0) + plus_badge()

    frame = rounded(0.06, 0.12, 0.94, 0.88, 0.06)
    pictures["toggle_panel"] = [
        (frame, hexcolor("5b6770")),
        (rounded(0.1, 0.26, 0.9, 0.84, 0.02), WHITE),
        (rounded(0.1, 0.26, 0.38, 0.84, 0.02), hexcolor("2f8f98")),
        (segment(0.16, 0.36, 0.32, 0.36, 0.04), WHITE),
        (segment(0.16, 0.48, 0.32, 0.48, 0.04), WHITE),
        (segment(0.16, 0.6, 0.28, 0.6, 0.04), WHITE),
        (segment(0.48, 0.4, 0.82, 0.4, 0.04), hexcolor("b8c2c8")),
        (segment(0.48, 0.52, 0.82, 0.52, 0.04), hexcolor("b8c2c8")),
        (segment(0.48, 0.64, 0.72, 0.64, 0.04), hexcolor("b8c2c8")),
    ]

    body = rounded(0.06, 0.2, 0.94, 0.8, 0.06)
    pictures["email"] = [
        (rounded(0.07, 0.22, 0.95, 0.83, 0.06), SHADOW),
        (body, hexcolor("3d7fc1")),
        (rounded(0.1, 0.24, 0.9, 0.76, 0.04), hexcolor("f4f8fc")),
        (union(segment(0.12, 0.27, 0.5, 0.55, 0.06), segment(0.5, 0.55, 0.88, 0.27, 0.06)), hexcolor("3d7fc1")),
        (union(segment(0.12, 0.74, 0.4, 0.5, 0.04), segment(0.88, 0.74, 0.6, 0.5, 0.04)), hexcolor("9bbbe0")),
    ]

    teeth = []
    for k in range(8):
        a = k * math.pi / 4
        teeth.append(segment(0.5 + 0.3 * math.cos(a), 0.5 + 0.3 * math.sin(a),
                             0.5 + 0.42 * math.cos(a), 0.5 + 0.42 * math.sin(a), 0.15))
    gear = minus(union(circle(0.5, 0.5, 0.33), *teeth), circle(0.5, 0.5, 0.13))
    pictures["settings"] = [(gear, hexcolor("5b6f82")), (ring(0.5, 0.5, 0.13, 0.2), hexcolor("8ea3b5"))]

    pictures["schedule"] = [
        (circle(0.51, 0.53, 0.44), SHADOW),
        (circle(0.5, 0.5, 0.44), hexcolor("2f8f98")),
        (circle(0.5, 0.5, 0.36), WHITE),
    ] + [
        (segment(0.5 + 0.29 * math.cos(a), 0.5 + 0.29 * math.sin(a), 0.5 + 0.34 * math.cos(a),
                 0.5 + 0.34 * math.sin(a), 0.04), hexcolor("2f3b44"))
        for a in [k * math.pi / 6 for k in range(12)]
    ] + [
        (segment(0.5, 0.5, 0.5, 0.24, 0.06), hexcolor("2f3b44")),
        (segment(0.5, 0.5, 0.7, 0.6, 0.06), hexcolor("2f3b44")),
        (circle(0.5, 0.5, 0.05), hexcolor("e4701c")),
    ]

    globe = circle(0.5, 0.5, 0.42)
    lines = union(
        ring(0.5, 0.5, 0.39, 0.43),
        lambda x, y: abs(x - 0.5) < 0.025 and globe(x, y),
        lambda x, y: abs(y - 0.5) < 0.025 and globe(x, y),
        lambda x, y: abs(((x - 0.5) / 0.2) ** 2 + ((y - 0.5) / 0.42) ** 2 - 1) < 0.12 and globe(x, y),
        lambda x, y: abs(y - 0.3) < 0.022 and globe(x, y),
        lambda x, y: abs(y - 0.7) < 0.022 and globe(x, y),
    )
    pictures["website"] = [
        (circle(0.51, 0.53, 0.43), SHADOW),
        (globe, lambda x, y: (int(60 + 60 * (1 - y)), int(140 + 50 * (1 - y)), 220, 255)),
        (lines, (255, 255, 255, 210)),
    ]
    return pictures


def tree_pictures():
    pictures = {}
    pictures[1] = [tile("2f8f98", "125e66"), (feed_mark(0.18, 0.84, 0.72), WHITE)]
    pictures[2] = folder(0.0, 0.02, 1.0)
    pictures[3] = [tile("f7a33c", "e4701c"), (feed_mark(0.18, 0.84, 0.72), WHITE)]
    pictures[4] = [tile("5cb85c", "2e7d32"), (feed_mark(0.18, 0.84, 0.72), WHITE)]
    mic = union(
        rounded(0.38, 0.14, 0.62, 0.6, 0.12),
        ring(0.5, 0.46, 0.2, 0.27, 0, math.pi),
        segment(0.5, 0.72, 0.5, 0.82, 0.08),
        segment(0.36, 0.84, 0.64, 0.84, 0.08),
    )
    pictures[5] = [tile("9c6ade", "6a3fb0"), (mic, WHITE)]
    return pictures


def item_pictures():
    """The item list's row images: a page with a bright dot while unread, a quiet grey
    page with a tick once read."""
    pictures = {}
    page = polygon([(0.16, 0.06), (0.64, 0.06), (0.84, 0.26), (0.84, 0.94), (0.16, 0.94)])
    fold = polygon([(0.64, 0.06), (0.84, 0.26), (0.64, 0.26)])
    lines = union(
        segment(0.28, 0.46, 0.72, 0.46, 0.06),
        segment(0.28, 0.6, 0.72, 0.6, 0.06),
        segment(0.28, 0.74, 0.58, 0.74, 0.06),
    )
    outline = minus(page, polygon([(0.22, 0.12), (0.61, 0.12), (0.78, 0.29), (0.78, 0.88), (0.22, 0.88)]))
    pictures["unread"] = [
        (page, hexcolor("ffffff")),
        (outline, hexcolor("3d7fc1")),
        (fold, hexcolor("9bbbe0")),
        (lines, hexcolor("9bbbe0")),
        (circle(0.7, 0.72, 0.27), WHITE),
        (circle(0.7, 0.72, 0.21), hexcolor("e4701c")),
    ]
    tick = union(segment(0.52, 0.7, 0.64, 0.82, 0.09), segment(0.64, 0.82, 0.86, 0.56, 0.09))
    pictures["read"] = [
        (page, hexcolor("f4f5f6")),
        (outline, hexcolor("9aa4ab")),
        (fold, hexcolor("d3d8db")),
        (lines, hexcolor("c3c9cd")),
        (union(segment(0.52, 0.7, 0.64, 0.82, 0.2), segment(0.64, 0.82, 0.86, 0.56, 0.2)), WHITE),
        (tick, hexcolor("2e9e44")),
    ]
    return pictures


def splash_layers():
    deep, light = hexcolor("0d4a51"), hexcolor("2a8c95")

    def background(x, y):
        t = min(1.0, max(0.0, 0.75 * x + 0.25 * y))
        return tuple(int(light[i] + (deep[i] - light[i]) * t) for i in range(3)) + (255,)

    # Unit coordinates of a wide picture: scale x so the shapes stay round.
    aspect = 1022 / 274

    def sx(test):
        return lambda x, y: test(x * aspect, y)

    waves = [(sx(ring(0.1, 1.05, r, r + 0.035)), (255, 255, 255, 18)) for r in (1.25, 1.55, 1.85, 2.15, 2.45)]
    mark = sx(feed_mark(0.36, 0.86, 0.72))
    glow = sx(circle(0.62, 0.52, 0.5))
    band = lambda x, y: y > 0.93
    return [
        (everywhere, background),
        (glow, (255, 255, 255, 14)),
    ] + waves + [
        (sx(feed_mark(0.38, 0.88, 0.72)), (0, 0, 0, 50)),
        (mark, (255, 255, 255, 235)),
        (band, (242, 140, 40, 255)),
    ]


def main():
    for name, layers in toolbar_pictures().items():
        for size in (32, 64):
            write_png(os.path.join(HERE, "toolbar", "%s_%d.png" % (name, size)), size, size,
                      render(size, size, layers, 4))
    for number, layers in tree_pictures().items():
        for size in (16, 32):
            write_png(os.path.join(HERE, "tree", "%d_%d.png" % (number, size)), size, size,
                      render(size, size, layers, 4))
    os.makedirs(os.path.join(HERE, "items"), exist_ok=True)
    for name, layers in item_pictures().items():
        for size in (16, 32):
            write_png(os.path.join(HERE, "items", "%s_%d.png" % (name, size)), size, size,
                      render(size, size, layers, 4))
    write_png(os.path.join(HERE, "splash.png"), 1022, 274, render(1022, 274, splash_layers(), 2))


if __name__ == "__main__":
    main()
