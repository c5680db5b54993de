#!/usr/bin/env python3
"""Draws the referral guide's demonstration pictures: schematic cards in the screens' palette,
with no real amounts, codes or links. Run from the repository root; writes
assets/referral/tutorial/step*.png."""
import struct
import zlib

W, H = 640, 360
BG = (0x0E, 0x0B, 0x1F)
SURFACE = (0x1C, 0x17, 0x3A)
GOLD = (0xF5, 0xC2, 0x42)
CYAN = (0x3F, 0xD8, 0xF0)
GREEN = (0x4C, 0xD9, 0x7B)
MUTED = (0x6E, 0x68, 0x94)
DIM = (0x3A, 0x34, 0x5E)


def canvas():
    return [[BG for _ in range(W)] for _ in range(H)]


def rect(img, x, y, w, h, colour, radius=0):
    for j in range(max(0, y), min(H, y + h)):
        for i in range(max(0, x), min(W, x + w)):
            dx = max(x + radius - i, i - (x + w - 1 - radius), 0)
            dy = max(y + radius - j, j - (y + h - 1 - radius), 0)
            if dx * dx + dy * dy <= radius * radius:
                img[j][i] = colour


def circle(img, cx, cy, r, colour):
    rect(img, cx - r, cy - r, 2 * r, 2 * r, colour, r)


def stripes(img):
    # The diagonal band that marks a picture as a demonstration.
    for j in range(H):
        for i in range(W):
            if (i + j) % 48 < 3 and i > W - 140 and j < 140 - (W - i) // 4:
                img[j][i] = DIM


def save(img, path):
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in img)
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as out:
        out.write(png)


def invite():
    img = canvas()
    rect(img, 40, 40, 560, 280, SURFACE, 24)
    for n, colour in enumerate((GOLD, CYAN)):
        y = 80 + n * 110
        rect(img, 70, y, 500, 80, DIM, 16)
        circle(img, 110, y + 40, 22, colour)
        rect(img, 150, y + 24, 260, 14, colour, 7)
        rect(img, 150, y + 48, 180, 10, MUTED, 5)
        rect(img, 520, y + 30, 20, 20, MUTED, 4)
    stripes(img)
    return img


def balance():
    img = canvas()
    rect(img, 40, 40, 560, 280, SURFACE, 24)
    rect(img, 70, 70, 120, 14, MUTED, 7)
    rect(img, 70, 100, 300, 44, GREEN, 12)
    for n in range(3):
        rect(img, 70 + n * 170, 180, 150, 60, DIM, 12)
        rect(img, 85 + n * 170, 195, 80, 10, MUTED, 5)
        rect(img, 85 + n * 170, 215, 110, 12, GOLD, 6)
    rect(img, 70, 262, 500, 30, DIM, 10)
    stripes(img)
    return img


def history():
    img = canvas()
    rect(img, 40, 30, 560, 300, SURFACE, 24)
    for n in range(4):
        y = 60 + n * 64
        rect(img, 70, y + 8, 240, 14, (GOLD, CYAN, GOLD, MUTED)[n], 7)
        rect(img, 70, y + 30, 160, 10, MUTED, 5)
        rect(img, 470, y + 12, 100, 18, GREEN if n != 3 else MUTED, 9)
        if n < 3:
            rect(img, 70, y + 54, 500, 2, DIM)
    stripes(img)
    return img


if __name__ == "__main__":
    for name, draw in (("step1_invite.png", invite), ("step2_balance.png", balance), ("step3_history.png", history)):
        save(draw(), "assets/referral/tutorial/" + name)
