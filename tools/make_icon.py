#!/usr/bin/env python3
"""Turns the pixel grid of data/icon.txt into a Windows .ico file of 16-colour images.

The grid holds one or more images ("image N" and N rows of N characters); each character names one
of the 16 standard colours, and "." is transparent.
    make_icon.py data/icon.txt out.ico
"""
import struct
import sys

# The standard 16-colour palette, in the order the images index it.
PALETTE = [
    ('k', (0, 0, 0)), ('m', (128, 0, 0)), ('g', (0, 128, 0)), ('o', (128, 128, 0)),
    ('n', (0, 0, 128)), ('p', (128, 0, 128)), ('t', (0, 128, 128)), ('s', (192, 192, 192)),
    ('d', (128, 128, 128)), ('r', (255, 0, 0)), ('l', (0, 255, 0)), ('y', (255, 255, 0)),
    ('b', (0, 0, 255)), ('f', (255, 0, 255)), ('a', (0, 255, 255)), ('w', (255, 255, 255)),
]
INDEX = {c: i for i, (c, _) in enumerate(PALETTE)}


def fail(message):
    sys.exit('make_icon: ' + message)


def read_images(path):
    images, current, size = [], None, 0
    for number, line in enumerate(open(path, encoding='ascii'), 1):
        line = line.rstrip('\n')
        if not line or line.startswith('#'):
            continue
        if line.startswith('image '):
            size = int(line.split()[1])
            current = []
            images.append((size, current))
            continue
        if current is None or len(line) != size or any(c != '.' and c not in INDEX for c in line):
            fail(f'{path}:{number}: expected {size} pixel characters')
        current.append(line)
    for size, rows in images:
        if len(rows) != size:
            fail(f'{path}: a {size}-pixel image needs {size} rows, has {len(rows)}')
    return images


def dib(size, rows):
    """BITMAPINFOHEADER, palette, 4-bit colour rows and the 1-bit mask, both bottom-up."""
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 4, 0, 0, 0, 0, 16, 0)
    palette = b''.join(struct.pack('<BBBB', b, g, r, 0) for _, (r, g, b) in PALETTE)
    colour, mask = b'', b''
    colour_stride = (size * 4 + 31) // 32 * 4
    mask_stride = (size + 31) // 32 * 4
    for row in reversed(rows):
        nibbles = [INDEX.get(c, 0) for c in row]
        packed = bytes((nibbles[i] << 4) | (nibbles[i + 1] if i + 1 < size else 0) for i in range(0, size, 2))
        colour += packed.ljust(colour_stride, b'\0')
        bits = 0
        for c in row:
            bits = (bits << 1) | (c == '.')
        bits <<= (-size) % 8
        mask += bits.to_bytes((size + 7) // 8, 'big').ljust(mask_stride, b'\0')
    return header + palette + colour + mask


def main():
    if len(sys.argv) != 3:
        sys.exit('usage: make_icon.py GRID.txt OUT.ico')
    images = read_images(sys.argv[1])
    if not images:
        fail('no image in ' + sys.argv[1])
    blobs = [dib(size, rows) for size, rows in images]
    out = struct.pack('<HHH', 0, 1, len(blobs))
    offset = 6 + 16 * len(blobs)
    for (size, _), blob in zip(images, blobs):
        out += struct.pack('<BBBBHHII', size % 256, size % 256, 16, 0, 1, 4, len(blob), offset)
        offset += len(blob)
    out += b''.join(blobs)
    with open(sys.argv[2], 'wb') as f:
        f.write(out)


if __name__ == '__main__':
    main()
