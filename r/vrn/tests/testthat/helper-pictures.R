# Small scans for the tests, written as the 24-bit bitmaps the command reads,
# and the command they are measured with.

# A bitmap of `red`, `green` and `blue` (matrices of 0..255, row 1 at the top).
write_bitmap <- function(path, red, green = red, blue = red, dpi = 100) {
  height <- nrow(red)
  width <- ncol(red)
  row_bytes <- (3 * width + 3) %/% 4 * 4
  pixels <- raw(row_bytes * height)
  for (y in seq_len(height)) {
    stored <- (height - y) * row_bytes  # bottom row first
    at <- stored + 3 * (seq_len(width) - 1)
    pixels[at + 1] <- as.raw(blue[y, ])
    pixels[at + 2] <- as.raw(green[y, ])
    pixels[at + 3] <- as.raw(red[y, ])
  }
  le <- function(value, bytes) writeBin(as.integer(value), raw(), size = bytes, endian = "little")
  pels <- round(dpi / 0.0254)
  header <- c(charToRaw("BM"), le(54 + length(pixels), 4), le(0, 4), le(54, 4),
              le(40, 4), le(width, 4), le(height, 4), le(1, 2), le(24, 2), le(0, 4),
              le(length(pixels), 4), le(pels, 4), le(pels, 4), le(0, 4), le(0, 4))
  writeBin(c(header, pixels), path)
  path
}

# Pale paper with dark green leaves, `count` rectangles of about `size`
# pixels, and a little noise, as a scanner gives: 30 x 40 pixels, the
# matrices red, green and blue of a list.
leaves_scene <- function(count = 2, size = 6) {
  noise <- outer(seq_len(30), seq_len(40), function(y, x) (7 * x + 13 * y) %% 9 - 4)
  red <- 238 + noise
  green <- 242 + noise
  blue <- 236 + noise
  for (i in seq_len(count)) {
    rows <- 3 * i + seq_len(size)
    cols <- 8 * i + seq_len(size + i)
    red[rows, cols] <- 40 + noise[rows, cols]
    green[rows, cols] <- 110 + i + noise[rows, cols]
    blue[rows, cols] <- 35 + noise[rows, cols]
  }
  list(red = red, green = green, blue = blue)
}

# The leaves scene as a bitmap.
write_leaves <- function(path, count = 2, size = 6, dpi = 100) {
  scene <- leaves_scene(count, size)
  write_bitmap(path, scene$red, scene$green, scene$blue, dpi)
}

# The command, or the test is skipped where neither VRN_MEASURE nor the PATH has it.
measure_command <- function() {
  command <- Sys.getenv("VRN_MEASURE", unset = Sys.which("vrn-measure"))
  if (!nzchar(command)) skip("vrn-measure not found: set VRN_MEASURE or put it on the PATH")
  command
}
