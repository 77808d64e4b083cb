# vrn_measure against the command's own CSV table.

scans <- function() {
  folder <- tempfile("vrn-scans-")
  dir.create(folder)
  write_leaves(file.path(folder, "a.bmp"), count = 1)
  write_leaves(file.path(folder, "b.bmp"), count = 3, dpi = 300)
  writeBin(charToRaw("BM no bitmap"), file.path(folder, "c.bmp"))
  folder
}

test_that("the table has the command's columns and their types", {
  command <- measure_command()
  folder <- scans()
  for (leaves in c(FALSE, TRUE)) {
    got <- suppressWarnings(vrn_measure(folder, leaves = leaves))
    header <- system2(command, c(if (leaves) "--leaves", file.path(folder, "a.bmp")), stdout = TRUE)[1]
    expect_identical(names(got), strsplit(header, ",")[[1]])
    expect_type(got$path, "character")
    expect_type(got$ok, "logical")
    expect_type(got$error, "character")
    expect_type(got$leaf_area_mm2, "double")
    expect_type(got$leaf_pixels, "double")
    expect_type(got$region_left, "double")
    if (leaves) expect_type(got$touches_edge, "logical")
  }
})

test_that("the figures are the command's CSV, a folder its picture files in name order", {
  command <- measure_command()
  folder <- scans()
  table <- tempfile(fileext = ".csv")
  cases <- list(list(args = character(), call = list()),
                list(args = c("--leaves", "--dpi", "file"), call = list(leaves = TRUE, dpi = "file")),
                list(args = c("--channel", "green", "--method", "minimumerr", "--region", "2,2,30,25",
                              "--min-area", "0.25", "--exclude-edge", "--jobs", "2"),
                     call = list(channel = "green", method = "minimumerr", region = c(2, 2, 30, 25),
                                 min_area = 0.25, exclude_edge = TRUE, jobs = 2)),
                list(args = c("--trim", "2", "--leaves"), call = list(trim = 2, leaves = TRUE)),
                # A resolution with decimals, areas with their units.
                list(args = c("--dpi", "99.907", "--min-area", "0.0025cm2", "--max-area", "30px", "--leaves"),
                     call = list(dpi = 99.907, min_area = "0.0025cm2", max_area = "30px", leaves = TRUE)))
  for (case in cases) {
    system2(command, c(case$args, "--output", table, folder), stderr = FALSE)
    expected <- read.csv(table, na.strings = "", stringsAsFactors = FALSE, check.names = FALSE)
    got <- suppressWarnings(do.call(vrn_measure, c(list(folder), case$call)))
    # read.csv reads a column of empty fields as logical.
    for (empty in names(expected)[vapply(expected, function(column) all(is.na(column)), TRUE)])
      storage.mode(expected[[empty]]) <- typeof(got[[empty]])
    expect_identical(basename(got$path), basename(expected$path))
    expect_equal(got, expected, tolerance = 0, ignore_attr = TRUE)
  }
  expect_identical(unique(basename(got$path)), c("a.bmp", "b.bmp", "c.bmp"))
})

# The command's CSV table of `args` and `paths`, as read.csv reads it, an
# empty column as of the type of `like`'s.
command_table <- function(command, args, paths, like) {
  table <- tempfile(fileext = ".csv")
  on.exit(unlink(table))
  system2(command, c(args, "--output", table, paths), stderr = FALSE)
  expected <- read.csv(table, na.strings = "", stringsAsFactors = FALSE, check.names = FALSE)
  for (empty in names(expected)[vapply(expected, function(column) all(is.na(column)), TRUE)])
    storage.mode(expected[[empty]]) <- typeof(like[[empty]])
  expected
}

test_that("a red square found in each scan gives its scale, as the command's CSV has it", {
  command <- measure_command()
  scene <- leaves_scene(count = 2)
  # A red square of 12 x 12 pixels at the right.
  scene$red[14:25, 26:37] <- 205
  scene$green[14:25, 26:37] <- 30
  scene$blue[14:25, 26:37] <- 35
  path <- write_bitmap(tempfile(fileext = ".bmp"), scene$red, scene$green, scene$blue)
  for (call in list(list(reference_color = "red", reference_area = "0.04cm2"),
                    list(reference_color = "red", reference_margin = 60, reference_area = 4, trim = 1,
                         leaves = TRUE))) {
    got <- do.call(vrn_measure, c(list(path), call))
    args <- c("--reference-color", "red", "--reference-area", call$reference_area,
              if (!is.null(call$reference_margin)) c("--reference-margin", "60", "--trim", "1", "--leaves"))
    expected <- command_table(command, args, path, got)
    expect_equal(got, expected, tolerance = 0, ignore_attr = TRUE)
  }
  expect_identical(got$reference_px, c(144, 144))  # a row a kept leaf
  expect_identical(got$reference, c("red", "red"))
  expect_equal(got$dpi[1], 25.4 * sqrt(144 / 4), tolerance = 0)
  expect_warning(none <- vrn_measure(path, reference_color = "blue", reference_area = 4), "no blue reference")
  expect_false(none$ok)
})

test_that("a reference of known area gives the scale, as the command's CSV has it", {
  command <- measure_command()
  # The bitmap states 100 dpi; its first leaf, 6 x 7 pixels, is 42 pixels of 300 dpi.
  path <- write_leaves(tempfile(fileext = ".bmp"), count = 2)
  area <- 42 * (25.4 / 300)^2
  for (leaves in c(FALSE, TRUE)) {
    got <- vrn_measure(path, reference_at = c(10, 5), reference_area = area, leaves = leaves)
    expected <- command_table(command, c("--reference-at", "10,5", "--reference-area", sprintf("%.17g", area),
                                         if (leaves) "--leaves"), path, got)
    expect_equal(got, expected, tolerance = 0, ignore_attr = TRUE)
  }
  expect_equal(got$dpi, 300, tolerance = 1e-9)
  expect_identical(got$reference_px, 42)
  expect_identical(nrow(got), 1L)  # the reference is no leaf
  expect_warning(off <- vrn_measure(path, reference_at = c(0, 0), reference_area = 1),
                 "no object at the reference point 0,0")
  expect_false(off$ok)
  expect_true(is.na(off$reference_px))
})

# Scans of samples a (two), b, and c (one of them no bitmap).
sample_scans <- function() {
  folder <- tempfile("vrn-samples-")
  dir.create(folder)
  write_leaves(file.path(folder, "a-1.bmp"), count = 1)
  write_leaves(file.path(folder, "a-2.bmp"), count = 3)
  write_leaves(file.path(folder, "b.bmp"), count = 2, dpi = 300)
  write_leaves(file.path(folder, "c_1.bmp"), count = 2)
  writeBin(charToRaw("BM no bitmap"), file.path(folder, "c_2.bmp"))
  folder
}

test_that("each row names its sample, as the command's CSV does", {
  command <- measure_command()
  folder <- sample_scans()
  got <- suppressWarnings(vrn_measure(folder, sample_sep = "-_", leaves = TRUE))
  expect_type(got$sample, "character")
  expect_equal(got, command_table(command, c("--sample-sep", "-_", "--leaves"), folder, got),
               tolerance = 0, ignore_attr = TRUE)
  expect_identical(unique(got$sample), c("a", "b", "c"))
})

test_that("a name that starts with a separator is of the sample \"\", not NA", {
  measure_command()
  folder <- tempfile("vrn-samples-")
  dir.create(folder)
  paths <- c(write_leaves(file.path(folder, "-lead.bmp")), write_leaves(file.path(folder, "x-1.bmp")),
             write_leaves(file.path(folder, "-2.bmp"), count = 1))
  got <- vrn_measure(paths, sample_sep = "-")
  expect_identical(got$sample, c("", "x", ""))
  expect_true(all(is.na(got$error)))
  totals <- vrn_samples(paths, sample_sep = "-")
  expect_identical(totals$sample, c("", "x"))
  expect_identical(totals$files, c(2L, 1L))
  expect_identical(totals$leaf_count, c(3L, 2L))
})

test_that("vrn_samples is the command's samples table as read.csv reads it", {
  command <- measure_command()
  folder <- sample_scans()
  cases <- list(list(args = character(), call = list()),
                list(args = c("--min-area", "0.3", "--region", "0,2,39,29", "--dpi", "file"),
                     call = list(min_area = 0.3, region = c(0, 2, 39, 29), dpi = "file")))
  for (case in cases) {
    expect_warning(got <- do.call(vrn_samples, c(list(folder, sample_sep = "-_"), case$call)),
                   "1 input could not be measured:.*c_2\\.bmp")
    expected <- command_table(command, c("--format", "samples", "--sample-sep", "-_", case$args), folder, got)
    expect_identical(names(got), names(expected))
    expect_identical(vapply(got, typeof, ""), vapply(expected, typeof, ""))
    expect_equal(got, expected, tolerance = 0, ignore_attr = TRUE)
  }
  expect_identical(got$sample, c("a", "b", "c"))
  expect_identical(got$files, c(2L, 1L, 2L))
  expect_identical(got$failed, c(0L, 0L, 1L))
  # A sample of one leaf has no SD; the types stay as they are with more.
  one <- vrn_samples(file.path(folder, "a-1.bmp"))
  expect_identical(one$leaf_count, 1L)
  expect_type(one$area_mm2_sd, "double")
  expect_true(is.na(one$area_mm2_sd))
})

test_that("a file that cannot be measured is a row with ok FALSE and one warning", {
  measure_command()
  folder <- scans()
  paths <- file.path(folder, c("a.bmp", "c.bmp", "missing.bmp"))
  expect_warning(got <- vrn_measure(paths), "2 inputs could not be measured:.*c\\.bmp.*missing\\.bmp")
  expect_identical(got$ok, c(TRUE, FALSE, FALSE))
  expect_true(is.na(got$error[1]))
  expect_match(got$error[3], "cannot be opened")
  expect_true(is.na(got$leaf_area_mm2[2]))
  expect_silent(vrn_measure(paths[1]))
})

test_that("any number of paths, with any characters in them, are measured in their order", {
  measure_command()
  folder <- tempfile("vrn-many-")
  dir.create(folder)
  scan <- write_leaves(file.path(folder, "scan.bmp"), count = 1)
  odd <- c("-lead", "--help", "a b", "q\"u'o,te", "new\nline", "tab\there", "$(exit 3)`x`;|&", "*?[",
           "back\\slash", "caf\u00e9")
  # Over 128 KiB of paths: more than one argument of a command line may hold.
  many <- sprintf("scan %04d, named at length to make the list of paths long.bmp", seq_len(3000))
  no_utf8 <- paste0(folder, "/caf\xe9.bmp")  # apart: file.path would translate it to UTF-8
  paths <- c(file.path(folder, c(paste0(odd, ".bmp"), many)), no_utf8)
  expect_gt(sum(nchar(paths, type = "bytes")), 128 * 1024)
  expect_true(all(file.copy(scan, paths)))
  got <- vrn_measure(paths)
  expect_identical(nrow(got), length(paths))
  expect_true(all(got$ok))
  named <- is.na(got$path_bytes)  # a path that is no UTF-8 comes with its bytes
  expect_identical(got$path[named], paths[named])
  expect_identical(which(!named), length(paths))
})

test_that("the command is found through the option, the variable and the PATH, or named", {
  command <- measure_command()
  path <- write_leaves(tempfile(fileext = ".bmp"))
  old_path <- Sys.getenv("PATH")
  old_variable <- Sys.getenv("VRN_MEASURE", unset = NA)
  on.exit({
    options(vrn.measure = NULL)
    Sys.setenv(PATH = old_path)
    if (is.na(old_variable)) Sys.unsetenv("VRN_MEASURE") else Sys.setenv(VRN_MEASURE = old_variable)
  })
  Sys.unsetenv("VRN_MEASURE")
  Sys.setenv(PATH = "")
  expect_error(vrn_measure(path), "vrn-measure not found.*vrn.measure.*VRN_MEASURE.*PATH")
  options(vrn.measure = command)
  expect_true(vrn_measure(path)$ok)
  options(vrn.measure = file.path(tempdir(), "no-such-command"))
  expect_error(vrn_measure(path), "getOption\\(\"vrn.measure\"\\) names .*no-such-command")
  options(vrn.measure = NULL)
  Sys.setenv(VRN_MEASURE = command)
  expect_true(vrn_measure(path)$ok)
})

test_that("arguments that cannot be written down for the command are refused by name before it runs", {
  options(vrn.measure = file.path(tempdir(), "never-run"))
  on.exit(options(vrn.measure = NULL))
  bad <- list(list(paths = character()), list(paths = NA_character_), list(paths = 3), list(paths = c("a", "")),
              list(channel = c("red", "blue")), list(channel = NA_character_), list(method = 1),
              list(region = c(0, 0, 1.5, 4)), list(region = c(0, NA, 1, 4)), list(region = "0,0,1,4"),
              list(dpi = c(100, 200)), list(dpi = NA), list(dpi = Inf), list(dpi = TRUE), list(dpi = c("file", "file")),
              list(leaves = NA), list(leaves = "yes"), list(exclude_edge = 1),
              list(min_area = TRUE), list(min_area = c("1cm2", "2cm2")), list(max_area = NA_real_), list(jobs = 2.5), list(jobs = Inf),
              list(reference_at = c(1, 0.5), reference_area = 3), list(reference_area = NA_character_, reference_at = c(1, 2)),
              list(trim = 1.5), list(reference_color = 1, reference_area = 1),
              list(reference_margin = "50", reference_color = "red", reference_area = 1),
              list(reference_largest = NA, reference_area = 1),
              list(sample_sep = NA_character_), list(sample_sep = c("-", "_")), list(sample_sep = 1),
              list(split_touching = "yes"), list(split_tolerance = "8"), list(split_tolerance = c(1, 2)))
  for (arguments in bad) {
    call <- modifyList(list(paths = "scan.bmp"), arguments)
    expect_error(do.call(vrn_measure, call), paste0("^", names(arguments)[1], " "))
    if (!("leaves" %in% names(arguments)))
      expect_error(do.call(vrn_samples, call), paste0("^", names(arguments)[1], " "))
  }
  expect_error(vrn_samples("scan.bmp", sample_sep = NULL), "^sample_sep ")
})

test_that("the command's reason for refusing the arguments is the error", {
  measure_command()
  bad <- list(list(call = list(dpi = 0), reason = "--dpi.*1 to 32767"),
              list(call = list(dpi = 40000), reason = "--dpi.*1 to 32767"),
              list(call = list(dpi = "300x"), reason = "--dpi.*300x"),
              list(call = list(channel = "purple"), reason = "--channel.*purple"),
              list(call = list(method = "otsu"), reason = "--method.*otsu"),
              list(call = list(region = c(1, 2, 3)), reason = "--region.*1,2,3"),
              list(call = list(region = c(0, 0, 2^31, 4)), reason = "--region.*2147483648"),
              list(call = list(min_area = -1), reason = "--min-area.*-1"),
              list(call = list(min_area = "0.7cm"), reason = "--min-area '0.7cm'.*0.7cm2"),
              list(call = list(max_area = "-1mm2"), reason = "--max-area '-1mm2'"),
              list(call = list(reference_at = c(1, 2), reference_area = "500px"), reason = "--reference-area '500px'"),
              list(call = list(max_area = Inf), reason = "--max-area"),
              list(call = list(min_area = 5, max_area = 1), reason = "--min-area.*--max-area"),
              list(call = list(jobs = 0), reason = "--jobs.*1 to 1024"),
              list(call = list(reference_at = c(1, 2)), reason = "--reference-at.*--reference-area"),
              list(call = list(reference_area = 3), reason = "--reference-at.*--reference-area"),
              list(call = list(reference_at = 1, reference_area = 3), reason = "--reference-at"),
              list(call = list(reference_at = c(1, 2), reference_area = 0), reason = "--reference-area.*0"),
              list(call = list(dpi = 100, reference_at = c(1, 2), reference_area = 3),
                   reason = "--dpi.*--reference-at"),
              list(call = list(reference_color = "green", reference_area = 1), reason = "--reference-color 'green'"),
              list(call = list(reference_largest = TRUE), reason = "--reference-largest needs --reference-area"),
              list(call = list(trim = -1), reason = "--trim '-1'"),
              list(call = list(sample_sep = ""), reason = "--sample-sep"),
              list(call = list(split_tolerance = 4), reason = "--split-tolerance needs --split-touching"),
              list(call = list(split_touching = TRUE, split_tolerance = -1), reason = "--split-tolerance.*-1"))
  for (case in bad) {
    call <- c(list(paths = "scan.bmp"), case$call)
    expect_error(do.call(vrn_measure, call), paste0("^vrn-measure failed.*", case$reason))
    expect_error(do.call(vrn_samples, modifyList(list(sample_sep = "-"), call)), case$reason)
  }
})

# The value of `expr` and the messages it gave, which are not shown.
with_messages <- function(expr) {
  shown <- character()
  value <- withCallingHandlers(expr, message = function(m) {
    shown <<- c(shown, conditionMessage(m))
    invokeRestart("muffleMessage")
  })
  list(value = value, messages = shown)
}

test_that("progress = TRUE shows the command's progress line as messages, the table unchanged", {
  measure_command()
  folder <- scans()
  lines <- c(sprintf("\rvrn-measure: %d of 3 files done", 1:3), "\n")
  expect_warning(got <- with_messages(vrn_measure(folder, progress = TRUE)), "c\\.bmp")
  expect_identical(got$messages, lines)
  expect_identical(got$value, suppressWarnings(vrn_measure(folder)))
  got <- suppressWarnings(with_messages(vrn_samples(folder, progress = TRUE)))
  expect_identical(got$messages, lines)
  expect_identical(got$value, suppressWarnings(vrn_samples(folder)))
  expect_error(vrn_measure(folder, progress = "yes"), "progress must be TRUE or FALSE")
  expect_error(vrn_measure(folder, progress = TRUE, channel = "purple"), "--channel")
})

test_that("lesions = TRUE gives each leaf's lesion pixels and spots, and the colours come with leaves", {
  # A green leaf of 10 x 12 pixels with two brown spots of 2 x 2 and 1 pixel.
  red <- matrix(240, 20, 30)
  green <- matrix(240, 20, 30)
  blue <- matrix(240, 20, 30)
  red[5:14, 5:16] <- 40
  green[5:14, 5:16] <- 120
  blue[5:14, 5:16] <- 30
  red[7:8, 7:8] <- 120
  green[7:8, 7:8] <- 60
  red[12, 14] <- 120
  green[12, 14] <- 60
  path <- write_bitmap(file.path(tempdir(), "spotted.bmp"), red, green, blue)
  rows <- vrn_measure(path, leaves = TRUE, lesions = TRUE, method = "discriminant")
  expect_equal(nrow(rows), 1)
  expect_equal(rows$area_px, 120)
  expect_equal(rows$lesion_px, 5)
  expect_equal(rows$lesions, 2)
  expect_equal(rows$lesion_pct, 100 * 5 / 120)
  expect_equal(rows$mean_green, (115 * 120 + 5 * 60) / 120)
  plain <- vrn_measure(path, leaves = TRUE, method = "discriminant")
  expect_false("lesion_px" %in% names(plain))
  expect_true(all(c("hole_pct", "mean_red", "sd_blue", "gli", "ngrdi", "exg", "vari") %in% names(plain)))
  expect_error(vrn_measure(path, lesions = TRUE, lesion_below = 2), "--lesion-below.*-1 to 1")
})

test_that("split_touching = TRUE gives the pieces of touching leaves as rows that join back", {
  # Two squares of 8 x 8 pixels joined by a bar 1 pixel high and 6 long.
  red <- matrix(240, 16, 30)
  red[4:11, 3:10] <- 40
  red[4:11, 17:24] <- 40
  red[8, 11:16] <- 40
  path <- write_bitmap(file.path(tempdir(), "touching.bmp"), red)
  whole <- vrn_measure(path, leaves = TRUE, method = "discriminant")
  rows <- vrn_measure(path, leaves = TRUE, method = "discriminant", split_touching = TRUE, split_tolerance = 2)
  expect_equal(nrow(whole), 1)
  expect_equal(nrow(rows), 2)
  expect_equal(sum(rows$area_px), whole$area_px)
  expect_equal(rows$joined, c(1, 1))
  expect_equal(rows$split, c(NA_character_, NA_character_))
  expect_false("joined" %in% names(whole))
})
