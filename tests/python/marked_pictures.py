# The marked pictures the command writes, read as H x W x 3 arrays of uint8
# (red, green, blue) by readers of the tests' own: a 24-bit bitmap, or an
# 8-bit RGB PNG with any of its row filters.
import struct
import zlib

import numpy


def read_bitmap(data):
    offset, = struct.unpack_from("<I", data, 10)
    width, height, _, bits = struct.unpack_from("<iiHH", data, 18)
    assert bits == 24, bits
    row_bytes = (3 * width + 3) // 4 * 4
    rows = numpy.frombuffer(data, numpy.uint8, row_bytes * abs(height), offset).reshape(abs(height), row_bytes)
    bgr = rows[:, : 3 * width].reshape(abs(height), width, 3)
    return (bgr[::-1] if height > 0 else bgr)[:, :, ::-1].copy()


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else b if pb <= pc else c


def read_png(data):
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, compressed = 8, b""
    while at < len(data):
        length, kind = struct.unpack_from(">I4s", data, at)
        body = data[at + 8: at + 8 + length]
        at += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert (depth, colour, interlace) == (8, 2, 0), (depth, colour, interlace)
        elif kind == b"IDAT":
            compressed += body
    stored = zlib.decompress(compressed)
    stride = 3 * width
    previous = bytearray(stride)
    rows = []
    for y in range(height):
        kind = stored[y * (stride + 1)]
        row = bytearray(stored[y * (stride + 1) + 1: (y + 1) * (stride + 1)])
        for i in range(stride):
            a = row[i - 3] if i >= 3 else 0
            b = previous[i]
            c = previous[i - 3] if i >= 3 else 0
            row[i] = (row[i] + [0, a, b, (a + b) // 2, _paeth(a, b, c)][kind]) & 0xFF
        rows.append(bytes(row))
        previous = row
    return numpy.frombuffer(b"".join(rows), numpy.uint8).reshape(height, width, 3)


def read_marked_picture(path):
    """The picture at `path`, and "bmp" or "png" for what it is."""
    data = path.read_bytes()
    if data[:2] == b"BM":
        return read_bitmap(data), "bmp"
    return read_png(data), "png"
