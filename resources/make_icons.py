#!/usr/bin/env python3
"""Writes the application icon for the desktop's icon theme from resources/kevo.xpm: PNG files at
whole multiples of its size (the pixels stay sharp) and an SVG that scales to any size.

Run from the repository root after make_images.py: python3 resources/make_icons.py
"""

import re
import struct
import zlib

SOURCE = 'resources/kevo.xpm'
SIZES = (32, 64, 128)


def read_xpm(path):
    with open(path, encoding='ascii') as f:
        strings = re.findall(r'"([^"]*)"', f.read())
    w, h, ncolours, cpp = (int(v) for v in strings[0].split()[:4])
    colours = {}
    for entry in strings[1:1 + ncolours]:
        key, spec = entry[:cpp], entry[cpp:].split()
        value = spec[spec.index('c') + 1]
        colours[key] = None if value.lower() == 'none' else value
    rows = strings[1 + ncolours:1 + ncolours + h]
    pixels = [[colours[row[x * cpp:(x + 1) * cpp]] for x in range(w)] for row in rows]
    return w, h, pixels


def rgba(colour):
    if colour is None:
        return (0, 0, 0, 0)
    return (int(colour[1:3], 16), int(colour[3:5], 16), int(colour[5:7], 16), 255)


def write_png(path, w, h, pixels, scale):
    raw = bytearray()
    for y in range(h * scale):
        raw.append(0)  # no filter
        for x in range(w * scale):
            raw.extend(rgba(pixels[y // scale][x // scale]))

    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body))

    header = struct.pack('>IIBBBBB', w * scale, h * scale, 8, 6, 0, 0, 0)  # 8-bit RGBA
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) +
                chunk(b'IDAT', zlib.compress(bytes(raw), 9)) + chunk(b'IEND', b''))


def write_svg(path, w, h, pixels):
    # One rectangle per horizontal run of a colour; crisp edges keep the pixel look at any size.
    parts = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d" '
             'shape-rendering="crispEdges">' % (w, h, w, h)]
    for y, row in enumerate(pixels):
        x = 0
        while x < w:
            end = x
            while end < w and row[end] == row[x]:
                end += 1
            if row[x] is not None:
                parts.append('<rect x="%d" y="%d" width="%d" height="1" fill="%s"/>'
                             % (x, y, end - x, row[x].lower()))
            x = end
    parts.append('</svg>')
    with open(path, 'w', encoding='ascii') as f:
        f.write('\n'.join(parts) + '\n')


def main():
    w, h, pixels = read_xpm(SOURCE)
    for size in SIZES:
        write_png('resources/icons/kevo-%d.png' % size, w, h, pixels, size // w)
    write_svg('resources/icons/kevo.svg', w, h, pixels)


if __name__ == '__main__':
    main()
