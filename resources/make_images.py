#!/usr/bin/env python3
"""Draws the toolbar strip (thirteen 32x31 button images side by side) and the application icon
in the sixteen standard colours and writes them as XPM, which Qt reads without a plug-in.

Run from the repository root: python3 resources/make_images.py
"""

PALETTE = {
    'k': '#000000', 'R': '#800000', 'G': '#008000', 'O': '#808000',
    'N': '#000080', 'P': '#800080', 'T': '#008080', '.': '#C0C0C0',
    'g': '#808080', 'r': '#FF0000', 'l': '#00FF00', 'y': '#FFFF00',
    'b': '#0000FF', 'm': '#FF00FF', 'c': '#00FFFF', 'w': '#FFFFFF',
}

SMALL = {  # 3 x 5
    'a': ['...', '.##', '#.#', '#.#', '.##'],
    'b': ['#..', '#..', '##.', '#.#', '##.'],
    'e': ['...', '.#.', '###', '#..', '.##'],
    'i': ['.#.', '...', '.#.', '.#.', '.#.'],
    'n': ['...', '##.', '#.#', '#.#', '#.#'],
    'r': ['...', '#.#', '##.', '#..', '#..'],
    's': ['...', '.##', '#..', '..#', '##.'],
    'y': ['#.#', '#.#', '.##', '..#', '##.'],
    '6': ['.##', '#..', '###', '#.#', '###'],
    '4': ['#.#', '#.#', '###', '..#', '..#'],
    'S': ['.##', '#..', '.#.', '..#', '##.'],
    'J': ['..#', '..#', '..#', '#.#', '.#.'],
    'I': ['###', '.#.', '.#.', '.#.', '###'],
    '-': ['...', '...', '###', '...', '...'],
}
BIG = {  # 5 x 7 (I is 3 wide)
    'N': ['#...#', '##..#', '##..#', '#.#.#', '#..##', '#..##', '#...#'],
    'E': ['#####', '#....', '#....', '####.', '#....', '#....', '#####'],
    'W': ['#...#', '#...#', '#...#', '#.#.#', '#.#.#', '##.##', '#...#'],
    'J': ['..###', '...#.', '...#.', '...#.', '#..#.', '#..#.', '.##..'],
    'I': ['###', '.#.', '.#.', '.#.', '.#.', '.#.', '###'],
    'S': ['.####', '#....', '#....', '.###.', '....#', '....#', '####.'],
}


class Canvas:
    def __init__(self, w, h, fill='.'):
        self.w, self.h = w, h
        self.px = [[fill] * w for _ in range(h)]

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def fill(self, x0, y0, x1, y1, c):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.set(x, y, c)

    def rect(self, x0, y0, x1, y1, c):
        for x in range(x0, x1 + 1):
            self.set(x, y0, c)
            self.set(x, y1, c)
        for y in range(y0, y1 + 1):
            self.set(x0, y, c)
            self.set(x1, y, c)

    def line(self, x0, y0, x1, y1, c):
        dx, dy = abs(x1 - x0), -abs(y1 - y0)
        sx, sy = (1 if x0 < x1 else -1), (1 if y0 < y1 else -1)
        err = dx + dy
        while True:
            self.set(x0, y0, c)
            if x0 == x1 and y0 == y1:
                return
            e2 = 2 * err
            if e2 >= dy:
                err += dy
                x0 += sx
            if e2 <= dx:
                err += dx
                y0 += sy

    def ellipse(self, cx, cy, rx, ry, c, filled=True):
        for y in range(self.h):
            for x in range(self.w):
                d = ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2
                if filled and d <= 1.0:
                    self.set(x, y, c)
                elif not filled and 0.70 <= d <= 1.15:
                    self.set(x, y, c)

    def text(self, x, y, s, c, font=SMALL, scale=1):
        for ch in s:
            glyph = font[ch]
            for gy, row in enumerate(glyph):
                for gx, bit in enumerate(row):
                    if bit == '#':
                        self.fill(x + gx * scale, y + gy * scale,
                                  x + gx * scale + scale - 1, y + gy * scale + scale - 1, c)
            x += (len(glyph[0]) + 1) * scale

    def blit(self, other, ox, oy):
        for y in range(other.h):
            for x in range(other.w):
                self.set(ox + x, oy + y, other.px[y][x])


def text_width(s, font=SMALL, scale=1):
    return sum((len(font[ch][0]) + 1) * scale for ch in s) - scale


def down_arrow(cv, top, colour='r'):
    """A solid arrow pointing down, outlined in black, from row `top` to the bottom."""
    bottom = 29
    head = bottom - 7
    cv.fill(13, top, 18, head, colour)
    cv.rect(12, top, 19, head, 'k')
    for i in range(8):
        cv.line(8 + i, head + i, 23 - i, head + i, colour)
        cv.set(8 + i, head + i, 'k')
        cv.set(23 - i, head + i, 'k')
    cv.fill(13, head, 18, head, colour)
    cv.set(15, bottom, 'k')
    cv.set(16, bottom, 'k')


def sheet(cv, x0, y0, x1, y1, fold=5):
    cv.fill(x0, y0, x1, y1, 'w')
    cv.rect(x0, y0, x1, y1, 'k')
    # folded corner at the top right
    for i in range(fold):
        for x in range(x1 - fold + 1 + i, x1 + 1):
            cv.set(x, y0 + i, '.')
    cv.line(x1 - fold, y0, x1 - fold, y0 + fold, 'k')
    cv.line(x1 - fold, y0 + fold, x1, y0 + fold, 'k')
    cv.line(x1 - fold, y0, x1, y0 + fold, 'k')
    cv.line(x1 - fold + 1, y0 + 1, x1 - fold + 1, y0 + fold - 1, 'g')


def img_new():
    cv = Canvas(32, 31)
    sheet(cv, 5, 2, 26, 28, 6)
    cv.text(7, 12, 'NEW', 'r', BIG)
    return cv


def img_open():
    cv = Canvas(32, 31)
    # back of the folder
    cv.fill(2, 10, 22, 27, 'O')
    cv.rect(2, 10, 22, 27, 'k')
    cv.fill(3, 8, 10, 10, 'O')
    cv.line(3, 8, 10, 8, 'k')
    cv.line(2, 9, 2, 10, 'k')
    cv.line(11, 9, 11, 10, 'k')
    # the front flap, swung open
    for i, y in enumerate(range(16, 28)):
        x0 = 8 - i // 2 if i < 12 else 2
        cv.line(max(2, 9 - (y - 16) // 2), y, min(29, 29 - (y - 16) // 2), y, 'y')
    cv.line(9, 16, 29, 16, 'k')
    cv.line(9, 16, 3, 27, 'k')
    cv.line(29, 16, 23, 27, 'k')
    cv.line(3, 27, 23, 27, 'k')
    # curved arrow over the folder
    for x, y in [(14, 7), (15, 5), (16, 4), (17, 3), (18, 2), (19, 2), (20, 2), (21, 2), (22, 3),
                 (23, 4), (24, 5), (25, 6)]:
        cv.set(x, y, 'k')
        cv.set(x, y + 1, 'k')
    cv.fill(23, 7, 28, 7, 'k')
    cv.line(24, 8, 27, 8, 'k')
    cv.line(25, 9, 26, 9, 'k')
    cv.line(28, 4, 28, 7, 'k')
    return cv


def img_jis():
    cv = Canvas(32, 31)
    w = text_width('JIS', BIG, 2)
    cv.text((32 - w) // 2, 1, 'JIS', 'N', BIG, 2)
    down_arrow(cv, 17)
    return cv


def img_two_words(word):
    cv = Canvas(32, 31)
    cv.text((32 - text_width('base64')) // 2, 1, 'base64', 'N')
    cv.text((32 - text_width(word)) // 2, 8, word, 'R')
    down_arrow(cv, 15)
    return cv


def img_auto():
    """A magic wand with a star at its tip: the repair that finds the damage by itself."""
    cv = Canvas(32, 31)
    # the wand, black with a white end, drawn three pixels thick
    for d in (-1, 0, 1):
        cv.line(4 + d, 28, 19 + d, 13, 'k')
    cv.line(16, 16, 19, 13, 'w')
    cv.line(17, 16, 19, 14, 'w')
    # the star: a yellow diamond with rays, outlined
    cx, cy = 23, 8
    for dy in range(-5, 6):
        half = 5 - abs(dy)
        cv.line(cx - half, cy + dy, cx + half, cy + dy, 'y')
    for dy in range(-5, 6):
        half = 5 - abs(dy)
        cv.set(cx - half, cy + dy, 'k')
        cv.set(cx + half, cy + dy, 'k')
    cv.line(cx - 8, cy, cx - 6, cy, 'O')
    cv.line(cx + 6, cy, cx + 8, cy, 'O')
    cv.line(cx, cy - 7, cx, cy - 6, 'O')
    # sparkles
    for x, y, c in [(9, 6, 'r'), (28, 20, 'b'), (13, 2, 'm')]:
        cv.set(x, y, c)
        cv.set(x - 1, y, c)
        cv.set(x + 1, y, c)
        cv.set(x, y - 1, c)
        cv.set(x, y + 1, c)
    return cv


def img_scream():
    cv = Canvas(32, 31)
    # long face
    cv.ellipse(15.5, 12, 8.5, 11.5, 'y')
    cv.ellipse(15.5, 12, 8.5, 11.5, 'k', filled=False)
    # eyes and the open mouth
    cv.ellipse(12, 8, 1.6, 2.6, 'k')
    cv.ellipse(19, 8, 1.6, 2.6, 'k')
    cv.ellipse(15.5, 17, 2.6, 4.2, 'k')
    # hands pressed to the cheeks, fingers up along the face
    for cx, side in ((7.5, 1), (23.5, -1)):
        cv.ellipse(cx, 16, 2.6, 5.5, 'y')
        cv.ellipse(cx, 16, 2.6, 5.5, 'k', filled=False)
        for f in (-1, 1):
            cv.set(int(cx) + f, 12, 'k')
            cv.set(int(cx) + f, 13, 'k')
    # neck and shoulders
    cv.fill(12, 24, 19, 25, 'y')
    cv.line(12, 24, 12, 25, 'k')
    cv.line(19, 24, 19, 25, 'k')
    cv.fill(4, 26, 27, 30, 'N')
    cv.line(4, 26, 27, 26, 'k')
    return cv


def img_cut():
    cv = Canvas(32, 31)
    # blades
    for d in (0, 1):
        cv.line(9 + d, 1, 18 + d, 18, 'k')
        cv.line(22 + d, 1, 13 + d, 18, 'k')
    cv.line(10, 2, 17, 15, 'w')
    cv.line(22, 2, 15, 15, 'w')
    cv.set(16, 17, 'g')
    # blue handle rings
    for cx in (10, 21):
        cv.ellipse(cx, 24, 5, 5, 'b')
        cv.ellipse(cx, 24, 2.6, 2.6, '.')
    cv.line(14, 18, 13, 20, 'b')
    cv.line(17, 18, 18, 20, 'b')
    return cv


def img_copy():
    cv = Canvas(32, 31)
    sheet(cv, 3, 2, 19, 22, 5)
    for y in range(9, 21, 3):
        cv.line(6, y, 15, y, 'g')
    sheet(cv, 12, 9, 28, 29, 5)
    for y in range(16, 28, 3):
        cv.line(15, y, 24, y, 'N')
    return cv


def img_paste():
    cv = Canvas(32, 31)
    cv.fill(3, 4, 22, 29, 'O')
    cv.rect(3, 4, 22, 29, 'k')
    cv.fill(8, 2, 17, 6, 'g')
    cv.rect(8, 2, 17, 6, 'k')
    cv.fill(10, 1, 15, 2, 'k')
    sheet(cv, 12, 10, 28, 29, 5)
    for y in range(17, 28, 3):
        cv.line(15, y, 24, y, 'N')
    return cv


def img_print():
    cv = Canvas(32, 31)
    # the sheet coming out of the top
    cv.fill(9, 2, 23, 12, 'w')
    cv.rect(9, 2, 23, 12, 'k')
    for y in range(5, 11, 2):
        cv.line(11, y, 21, y, 'g')
    # the body
    cv.fill(2, 12, 29, 24, '.')
    cv.rect(2, 12, 29, 24, 'k')
    cv.line(3, 13, 28, 13, 'w')
    cv.fill(3, 22, 28, 23, 'g')
    cv.set(25, 16, 'l')
    cv.set(26, 16, 'l')
    # paper tray
    cv.fill(6, 25, 25, 28, 'w')
    cv.rect(6, 25, 25, 28, 'k')
    return cv


def img_about():
    cv = Canvas(32, 31)
    q = [
        '..########..',
        '.##########.',
        '####....####',
        '###......###',
        '.........###',
        '........####',
        '.......####.',
        '......####..',
        '.....####...',
        '.....###....',
        '.....###....',
        '............',
        '.....###....',
        '.....###....',
    ]
    ox, oy, s = 4, 1, 2
    for y, row in enumerate(q):
        for x, bit in enumerate(row):
            if bit == '#':
                # black shadow one pixel down and right, then the yellow body
                cv.fill(ox + x * s + 1, oy + y * s + 1, ox + x * s + s, oy + y * s + s, 'k')
    for y, row in enumerate(q):
        for x, bit in enumerate(row):
            if bit == '#':
                cv.fill(ox + x * s, oy + y * s, ox + x * s + s - 1, oy + y * s + s - 1, 'y')
    return cv


def img_icon():
    cv = Canvas(32, 32, ' ')
    # an envelope with a red down arrow: mail that gets repaired
    cv.fill(1, 9, 30, 29, 'w')
    cv.rect(1, 9, 30, 29, 'k')
    cv.line(1, 9, 15, 20, 'k')
    cv.line(30, 9, 16, 20, 'k')
    cv.line(1, 29, 12, 19, 'g')
    cv.line(30, 29, 19, 19, 'g')
    cv.fill(12, 0, 19, 7, 'r')
    for i in range(6):
        cv.line(9 + i, 8 + i, 22 - i, 8 + i, 'r')
    cv.rect(12, 0, 19, 7, 'k')
    cv.line(9, 8, 12, 8, 'k')
    cv.line(19, 8, 22, 8, 'k')
    cv.line(9, 8, 14, 13, 'k')
    cv.line(22, 8, 17, 13, 'k')
    cv.fill(15, 13, 16, 13, 'k')
    return cv


def write_xpm(path, name, cv):
    used = sorted({c for row in cv.px for c in row})
    lines = ['/* XPM */', 'static const char *const %s[] = {' % name,
             '"%d %d %d 1",' % (cv.w, cv.h, len(used))]
    for c in used:
        lines.append('"%s c %s",' % (c, 'None' if c == ' ' else PALETTE[c]))
    rows = ['"%s"' % ''.join(r) for r in cv.px]
    lines.append(',\n'.join(rows))
    lines.append('};')
    with open(path, 'w', encoding='ascii') as f:
        f.write('\n'.join(lines) + '\n')


def main():
    images = [img_new(), img_open(), img_auto(), img_jis(), img_two_words('S-JIS'), img_two_words('JIS'),
              img_two_words('binary'), img_scream(), img_cut(), img_copy(), img_paste(),
              img_print(), img_about()]
    strip = Canvas(32 * len(images), 31)
    for i, im in enumerate(images):
        strip.blit(im, 32 * i, 0)
    write_xpm('resources/toolbar.xpm', 'toolbar_xpm', strip)
    write_xpm('resources/kevo.xpm', 'kevo_xpm', img_icon())


if __name__ == '__main__':
    main()
