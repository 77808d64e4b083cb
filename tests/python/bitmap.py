# A 24-bit bitmap of a NumPy array's pixels, written as the command reads it.
import struct

import numpy


def write_bitmap(path, pixels, dpi=100):
    """Writes H x W x 3 (red, green, blue) or H x W (grey) uint8 `pixels`."""
    rgb = pixels if pixels.ndim == 3 else numpy.repeat(pixels[:, :, None], 3, axis=2)
    height, width = rgb.shape[:2]
    row_bytes = (3 * width + 3) // 4 * 4
    rows = numpy.zeros((height, row_bytes), numpy.uint8)
    rows[:, : 3 * width] = rgb[::-1, :, 2::-1].reshape(height, 3 * width)
    pels = round(dpi / 0.0254)
    header = struct.pack("<2sIHHI", b"BM", 54 + rows.size, 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, rows.size, pels, pels, 0, 0)
    path.write_bytes(header + info + rows.tobytes())
    return path
