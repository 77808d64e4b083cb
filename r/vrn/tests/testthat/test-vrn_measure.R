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
                                 min_area = 0.25, exclude_edge = TRUE, jobs = 2)))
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

test_that("bad arguments are refused by name before the command runs", {
  options(vrn.measure = file.path(tempdir(), "never-run"))
  on.exit(options(vrn.measure = NULL))
  bad <- list(list(paths = character()), list(paths = NA_character_), list(paths = 3),
              list(channel = "purple"), list(channel = c("red", "blue")), list(method = "otsu"),
              list(region = c(1, 2, 3)), list(region = c(0, 0, 1.5, 4)), list(dpi = 0), list(dpi = "300"),
              list(dpi = 40000), list(leaves = NA), list(leaves = "yes"), list(exclude_edge = 1),
              list(min_area = -1), list(max_area = Inf), list(min_area = 5, max_area = 1),
              list(jobs = 0), list(jobs = 2.5))
  for (arguments in bad) {
    call <- modifyList(list(paths = "scan.bmp"), arguments)
    expect_error(do.call(vrn_measure, call), paste0("^", names(arguments)[1], " "))
  }
})
