#!/usr/bin/env python3
"""Draws the toolkit tests' skin: GIF backgrounds and pictures, button piece bitmaps."""
import struct
import sys
from pathlib import Path


def write_bmp(path, width, height, pixel):
    """24-bit bitmap; pixel(x, y) gives (r, g, b) with y counted from the top."""
    row = (width * 3 + 3) & ~3
    data = bytearray()
    for y in reversed(range(height)):
        line = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            line += bytes((b, g, r))
        data += line + bytes(row - len(line))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    path.write_bytes(header + info + data)


def write_gif(path, width, height, palette, index):
    """GIF with a 256-colour palette; index(x, y) picks the colour. The LZW stream sends a
    clear code before the table grows past 9-bit codes."""
    palette = list(palette) + [(0, 0, 0)] * (256 - len(palette))
    codes = []
    pixels = [index(x, y) for y in range(height) for x in range(width)]
    for start in range(0, len(pixels), 250):
        codes.append(256)
        codes.extend(pixels[start:start + 250])
    codes.append(257)
    bits = 0
    count = 0
    stream = bytearray()
    for code in codes:
        bits |= code << count
        count += 9
        while count >= 8:
            stream.append(bits & 0xFF)
            bits >>= 8
            count -= 8
    if count:
        stream.append(bits & 0xFF)
    out = bytearray(b"GIF89a")
    out += struct.pack("<HHBBB", width, height, 0xF7, 0, 0)
    for r, g, b in palette:
        out += bytes((r, g, b))
    out += b"," + struct.pack("<HHHHB", 0, 0, width, height, 0) + bytes((8,))
    for start in range(0, len(stream), 255):
        chunk = stream[start:start + 255]
        out += bytes((len(chunk),)) + chunk
    out += b"\x00;"
    path.write_bytes(bytes(out))


def background(path, width, height):
    palette = [(20, 40 + i // 2, 90 + i // 2) for i in range(200)] + [(240, 170, 40)]
    def index(x, y):
        if y < 4:
            return 200
        return min(199, (y * 199) // height)
    write_gif(path, width, height, palette, index)


def picture(path, size):
    palette = [(0, 0, 0), (250, 210, 40), (200, 60, 40)]
    def index(x, y):
        dx, dy = x - size // 2, y - size // 2
        return 1 if dx * dx + dy * dy < (size // 2) ** 2 else (2 if x < 2 else 0)
    write_gif(path, size, size, palette, index)


def piece(path, width, height, colour):
    r, g, b = colour
    def pixel(x, y):
        shade = 40 - (y * 60) // height
        return (max(0, min(255, r + shade)), max(0, min(255, g + shade)),
                max(0, min(255, b + shade)))
    write_bmp(path, width, height, pixel)


def mask(path, width, height, corner):
    """Black where the button shows, white in its rounded corners."""
    def pixel(x, y):
        edges = []
        if corner == "left":
            edges.append(x)
        if corner == "right":
            edges.append(width - 1 - x)
        for e in edges:
            if e + y < 2 or e + (height - 1 - y) < 2:
                return (255, 255, 255)
        return (0, 0, 0)
    write_bmp(path, width, height, pixel)


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    background(out / "short.gif", 335, 134)
    background(out / "long.gif", 335, 180)
    picture(out / "image.gif", 40)
    states = {"normal": (170, 180, 200), "pressed": (110, 120, 150),
              "hover": (200, 215, 240), "focus": (230, 190, 120)}
    for name, colour in states.items():
        for part in ("left", "middle", "right"):
            piece(out / f"{name}-{part}.bmp", 21, 24, colour)
    for part in ("left", "middle", "right"):
        mask(out / f"mask-{part}.bmp", 8, 26, part)


main()
