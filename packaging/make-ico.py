#!/usr/bin/env python3
"""Makes the Windows icon from the 32 x 32 PNG: one 32 x 32 image in the 16 colours of the standard
Windows palette (4 bits a pixel) with an AND mask for transparency. Each pixel takes the nearest
palette colour; alpha below 128 is transparent. Standard library only, and the same PNG always gives
the same bytes.

Usage: packaging/make-ico.py [PNG [ICO]]   (default: packaging/precise-stopwatch-32.png and .ico)
"""

import struct
import sys
import zlib
from pathlib import Path

HERE = Path(__file__).resolve().parent

# The Windows 16-colour palette (the VGA colours), in the system's order.
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
SIZE = 32


def unfilter(kind, line, previous, bpp):
    """Undoes one PNG row filter in place; `previous` is the row above, already undone."""
    if kind == 0:
        return
    for i in range(len(line)):
        left = line[i - bpp] if i >= bpp else 0
        up = previous[i]
        up_left = previous[i - bpp] if i >= bpp else 0
        if kind == 1:
            predicted = left
        elif kind == 2:
            predicted = up
        elif kind == 3:
            predicted = (left + up) // 2
        elif kind == 4:
            p = left + up - up_left
            pa, pb, pc = abs(p - left), abs(p - up), abs(p - up_left)
            predicted = left if pa <= pb and pa <= pc else up if pb <= pc else up_left
        else:
            raise ValueError(f"unknown PNG filter {kind}")
        line[i] = (line[i] + predicted) & 0xFF


def read_png(path):
    """Returns (width, height, rows of (r, g, b, a) in 8 bits) of a non-interlaced PNG."""
    data = path.read_bytes()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path} is no PNG")
    chunks, pos = {}, 8
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        chunks[kind] = chunks.get(kind, b"") + data[pos + 8:pos + 8 + length]
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunks[b"IHDR"])
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}.get(colour)
    if channels is None or interlace:
        raise ValueError(f"{path}: colour type {colour}, interlace {interlace} cannot be read")
    palette = chunks.get(b"PLTE", b"")
    alpha = chunks.get(b"tRNS", b"")
    # tRNS of a grey or RGB image names the one transparent value, 16 bits a sample.
    key = tuple(struct.unpack(f">{len(alpha) // 2}H", alpha)) if colour in (0, 2) else None
    top = (1 << depth) - 1
    raw = zlib.decompress(chunks[b"IDAT"])
    stride = (width * channels * depth + 7) // 8
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        line = bytearray(raw[start + 1:start + 1 + stride])
        unfilter(raw[start], line, previous, max(1, channels * depth // 8))
        previous = line
        if depth == 16:
            samples = struct.unpack(f">{width * channels}H", line)
        else:
            bits = int.from_bytes(line, "big")
            shift = stride * 8
            samples = [(bits >> (shift - depth * (i + 1))) & top for i in range(width * channels)]
        pixels = []
        for x in range(width):
            v = samples[x * channels:(x + 1) * channels]
            if colour == 3:
                a = alpha[v[0]] if v[0] < len(alpha) else 255
                pixels.append(tuple(palette[3 * v[0]:3 * v[0] + 3]) + (a,))
                continue
            eight = [round(sample * 255 / top) for sample in v]
            if colour == 6:
                pixels.append(tuple(eight))
            elif colour == 4:
                pixels.append((eight[0],) * 3 + (eight[1],))
            else:
                rgb = (eight[0],) * 3 if colour == 0 else tuple(eight)
                pixels.append(rgb + (0 if key == tuple(v) else 255,))
        rows.append(pixels)
    return width, height, rows


def nearest(r, g, b):
    return min(range(len(PALETTE)),
               key=lambda i: (PALETTE[i][0] - r) ** 2 + (PALETTE[i][1] - g) ** 2 + (PALETTE[i][2] - b) ** 2)


def ico(rows):
    """The bytes of a one-image .ico of these 32 x 32 pixels."""
    xor, mask = bytearray(), bytearray()
    # Bitmap rows go bottom up. A transparent pixel is 1 in the AND mask and black (0) in the colours,
    # so the screen shows through unchanged.
    for pixels in reversed(rows):
        opaque = [a >= 128 for _, _, _, a in pixels]
        indices = [nearest(r, g, b) if shown else 0 for (r, g, b, _), shown in zip(pixels, opaque)]
        xor += bytes(indices[x] << 4 | indices[x + 1] for x in range(0, SIZE, 2))
        bits = int("".join("0" if shown else "1" for shown in opaque), 2)
        mask += bits.to_bytes(SIZE // 8, "big")
    # Both rows are whole 32-bit words at this width (16 and 4 bytes): no padding.
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, 2 * SIZE, 1, 4, 0, len(xor) + len(mask), 0, 0, 0, 0)
    colours = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    image = header + colours + xor + mask
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 16, 0, 1, 4, len(image), len(directory) + 16)
    return directory + entry + image


def main(argv):
    source = Path(argv[1]) if len(argv) > 1 else HERE / "precise-stopwatch-32.png"
    target = Path(argv[2]) if len(argv) > 2 else HERE / "precise-stopwatch.ico"
    width, height, rows = read_png(source)
    if (width, height) != (SIZE, SIZE):
        raise SystemExit(f"{source} is {width} x {height}, not {SIZE} x {SIZE}")
    target.write_bytes(ico(rows))


if __name__ == "__main__":
    main(sys.argv)
