"""Measures a screenshot for the X11 tests: reads a binary PPM (P6, one byte a
channel, as ImageMagick's import writes it with -depth 8) from standard input
and prints one figure.

  x11_pixels.py red     the pixels within a small distance of RGB (200, 52, 40),
                        which a renderer may round by a step or two
  x11_pixels.py glyphs  the lit pixels of each of the first three glyphs of a
                        light text on a dark ground, told apart by the dark
                        columns between them
"""
import sys


def read_ppm():
    data = sys.stdin.buffer.read()
    # The header: magic, width, height, maximum, each ended by white space.
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    assert fields[0] == b"P6" and fields[3] == b"255", fields
    return int(fields[1]), int(fields[2]), data[at + 1:]


def red(width, height, pixels):
    count = 0
    for i in range(0, len(pixels) - 2, 3):
        r, g, b = pixels[i], pixels[i + 1], pixels[i + 2]
        if abs(r - 200) <= 6 and abs(g - 52) <= 6 and abs(b - 40) <= 6:
            count += 1
    return str(count)


def glyphs(width, height, pixels):
    def lit(x, y):
        i = 3 * (y * width + x)
        return sum(pixels[i:i + 3]) > 3 * 110
    columns = [sum(lit(x, y) for y in range(height)) for x in range(width)]
    weights, current = [], 0
    for count in columns + [0]:
        if count:
            current += count
        elif current:
            weights.append(current)
            current = 0
    return " ".join(map(str, weights[:3]))


if __name__ == "__main__":
    measures = {"red": red, "glyphs": glyphs}
    if len(sys.argv) != 2 or sys.argv[1] not in measures:
        sys.exit(__doc__)
    print(measures[sys.argv[1]](*read_ppm()))
