# vrn_label_image against the picture vrn-measure --mark label writes.

# The bitmap the command writes for `path` with `args`, read pixel by pixel
# as its header says: 24 bits, rows bottom up, each padded to 4 bytes.
command_label_bitmap <- function(command, args, path) {
  folder <- tempfile("vrn-out-")
  on.exit(unlink(folder, recursive = TRUE))
  system2(command, c("--mark", "label", "--out", folder, args, path), stdout = FALSE, stderr = FALSE)
  bytes <- as.integer(readBin(file.path(folder, basename(path)), "raw", 1e6))
  word <- function(at) sum(bytes[at + 1:4] * 256^(0:3))
  expect_identical(bytes[29:30], c(24L, 0L))
  width <- word(18)
  height <- word(22)
  row_bytes <- (3 * width + 3) %/% 4 * 4
  picture <- array(0L, c(height, width, 3))
  for (y in seq_len(height)) for (x in seq_len(width)) {
    at <- word(10) + (height - y) * row_bytes + 3 * (x - 1)
    picture[y, x, ] <- bytes[at + 3:1]
  }
  picture
}

test_that("the picture is the one the command writes, pixel for pixel", {
  command <- measure_command()
  path <- write_leaves(tempfile(fileext = ".bmp"), count = 3)
  cases <- list(list(args = character(), call = list()),
                list(args = c("--min-area", "0.5", "--channel", "green", "--region", "2,2,35,27"),
                     call = list(min_area = 0.5, channel = "green", region = c(2, 2, 35, 27))))
  for (case in cases) {
    got <- do.call(vrn_label_image, c(list(path), case$call))
    expect_s3_class(got, "vrn_label_image")
    expect_type(got, "integer")
    expect_identical(dim(got), c(30L, 40L, 3L))
    expect_identical(unclass(got)[, , ], command_label_bitmap(command, case$args, path))
    leaves <- do.call(vrn_measure, c(list(path, leaves = TRUE), case$call))
    expect_equal(attr(got, "leaves"), leaves[, c("leaf", "centroid_x", "centroid_y")], ignore_attr = TRUE)
  }
  expect_identical(nrow(attr(got, "leaves")), 2L)  # min_area drops the first leaf
})

test_that("a PNG scan gives the picture of a bitmap of the same pixels, the paper as scanned", {
  measure_command()
  bitmap <- write_leaves(tempfile(fileext = ".bmp"), count = 2)
  from_bitmap <- vrn_label_image(bitmap)
  # The same pixels as a PNG.
  scene <- leaves_scene(count = 2)
  pixels <- array(c(scene$red, scene$green, scene$blue), c(30, 40, 3))
  scan <- tempfile(fileext = ".png")
  png::writePNG(pixels / 255, scan)
  expect_identical(vrn_label_image(scan)[, , ], from_bitmap[, , ])
  # Paper far from the leaves and their numbers is left as scanned.
  for (at in list(c(1, 1), c(30, 1), c(1, 40), c(30, 40)))
    expect_identical(from_bitmap[at[1], at[2], ], as.integer(pixels[at[1], at[2], ]))
})

test_that("a scan that cannot be measured is an error with its reason, and no file is left", {
  measure_command()
  broken <- tempfile(fileext = ".bmp")
  writeBin(charToRaw("BM no bitmap"), broken)
  before <- list.files(tempdir(), pattern = "^vrn-label-")
  expect_error(vrn_label_image(broken), paste0(basename(broken), ": .*header"))
  expect_identical(list.files(tempdir(), pattern = "^vrn-label-"), before)
  expect_error(vrn_label_image(c(broken, broken)), "single file name")
  expect_error(vrn_label_image(tempdir()), "single file name")
})

test_that("plot draws the picture and print says what it is", {
  measure_command()
  picture <- vrn_label_image(write_leaves(tempfile(fileext = ".bmp"), count = 2))
  drawn <- tempfile(fileext = ".png")
  grDevices::png(drawn)
  expect_invisible(plot(picture, cex = 2))
  grDevices::dev.off()
  expect_gt(file.size(drawn), 0)
  expect_output(print(picture), "40 x 30 pixels, 2 kept leaves")
})
