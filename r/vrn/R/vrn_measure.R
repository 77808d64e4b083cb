#' Measure the leaf area of scans
#'
#' Runs the command \command{vrn-measure} of VRN on the scans and returns its
#' table: one row per file, or with \code{leaves = TRUE} one per kept leaf,
#' with the figures the command writes, to the last digit.
#'
#' The command is the one named by \code{getOption("vrn.measure")}, else by
#' the environment variable \env{VRN_MEASURE}, else \command{vrn-measure} on
#' the \env{PATH}.
#'
#' The arguments' types are checked in R; their ranges and combinations are
#' checked by the command, whose reason for refusing them is the error, naming
#' the option (\code{--min-area} for \code{min_area}).
#'
#' @param paths Character vector of scans (bitmap, TIFF, PNG or JPEG files)
#'   and folders; a folder stands for its picture files in name order.
#' @param channel The channel thresholded: \code{"red"}, \code{"green"} or
#'   \code{"blue"}.
#' @param method The threshold method: \code{"discriminant"},
#'   \code{"intermean"} or \code{"minimumerr"}.
#' @param region \code{NULL} for the whole picture, or four whole numbers
#'   \code{c(left, top, right, bottom)}: inclusive picture coordinates, y from
#'   the top.
#' @param dpi The scans' resolution in dots per inch, a number such as
#'   \code{99.907}, or \code{"file"} for the one each file states.
#' @param leaves \code{TRUE} to measure each leaf: one row per kept leaf.
#' @param min_area,max_area \code{NULL}, or the least and greatest area of a
#'   kept leaf: a number of mm\eqn{^2}, or a text with its unit,
#'   \code{"70mm2"}, \code{"0.7cm2"}, \code{"1in2"} or \code{"500px"} (pixels,
#'   whatever the scale).
#' @param lesions,lesion_below \code{TRUE} to measure each kept leaf's lesions:
#'   its pixels whose own \eqn{(G - R)/(G + R)} is below \code{lesion_below}
#'   (\code{NULL}: 0; from -1 to 1; a pixel with \eqn{G + R = 0} counts as 0),
#'   in the columns \code{lesion_px}, \code{lesion_mm2}, \code{lesion_pct} and
#'   \code{lesions} (its 8-connected spots), the file's \code{leaves_lesion_px}
#'   and \code{leaves_lesion_mm2}, and the samples' sums and mean per cent.
#' @param exclude_edge \code{TRUE} to drop the leaves that touch the region's
#'   edge.
#' @param split_touching,split_tolerance \code{TRUE} to split leaves that touch
#'   or overlap into pieces, each a leaf of its own in every column, before
#'   \code{min_area}, \code{max_area} and \code{exclude_edge} judge them;
#'   every pixel goes to one piece, so the pieces' areas sum to the leaf's.
#'   The column \code{joined} is the number of the first piece of the leaf a
#'   piece came from (its own number for a leaf not split), \code{split} why a
#'   leaf was kept whole (too large for the memory; \code{NA} for the others).
#'   A piece needs a point farther from its outline than where it meets a
#'   larger piece by more than \code{split_tolerance} pixels (\code{NULL}: 8)
#'   and by 15 \% of that distance.
#' @param jobs \code{NULL} for one file at a time per core, or the number of
#'   files measured in parallel.
#' @param reference_at,reference_area \code{NULL}, or the scale from an object
#'   of known area in each scan: \code{c(x, y)}, two whole numbers, a pixel of
#'   the object (in picture coordinates as \code{region} counts them), and its
#'   area in mm\eqn{^2}, a number above 0. The object is the 8-connected one of
#'   the leaf class holding that pixel; it is no leaf, the column
#'   \code{reference_px} gives its pixels and \code{dpi} the scale found. Not
#'   with \code{dpi}. A scan where the pixel is paper is a row with \code{ok}
#'   \code{FALSE}.
#' @param trim \code{NULL}, or the pixels left out on every side of each
#'   scan's region (of the scan, or of \code{region} within it), as LeafArea's
#'   \code{trim.pixel}.
#' @param reference_color,reference_margin,reference_largest Instead of
#'   \code{reference_at}, the object found in each scan, of
#'   \code{reference_area} (a number of mm\eqn{^2} or a text such as
#'   \code{"4cm2"}): \code{"red"} or \code{"blue"}, the largest 8-connected
#'   set of pixels whose red (blue) level exceeds both others by more than
#'   \code{reference_margin} (\code{NULL}: 50), its pixels no leaf pixels and
#'   out of the threshold; or \code{reference_largest = TRUE}, the largest
#'   object of the leaf class. The column \code{reference} names the kind and
#'   \code{reference_warning} notes a scale more than 10\% off the resolution
#'   the file states; a scan without a usable reference (none, under 100
#'   pixels, touching the region's edge or a leaf) is a row with \code{ok}
#'   \code{FALSE}.
#' @param sample_sep \code{NULL}, or the characters that end a sample's name in
#'   a file's name: the column \code{sample} is the name without its folder up
#'   to the first of them, or up to its extension when none occurs
#'   (\code{"A1-02.bmp"} is sample \code{"A1"} with \code{"-"}, \code{"-02.bmp"}
#'   sample \code{""}).
#' @param progress \code{TRUE} to show the command's line \code{vrn-measure: N
#'   of M files done} on the console while it runs (\command{vrn-measure
#'   --progress}), as messages, so \code{suppressMessages()} hides it.
#' @return A data frame with the columns of the command's CSV table: character
#'   \code{path}, \code{error}, \code{channel} and \code{method} (and
#'   \code{sample}), logical \code{ok} (and \code{touches_edge}), numeric
#'   counts, areas and statistics. A file that cannot be measured gives a row
#'   with \code{ok} \code{FALSE} and its reason in \code{error}, and one
#'   warning names every such file.
#'   With \code{leaves = TRUE} each kept leaf's row has its shape:
#'   \code{perimeter_px} counts the borders of its holes too,
#'   \code{outer_perimeter_px} and \code{outer_perimeter_mm} its outline alone
#'   with its holes filled, and \code{circularity} is
#'   \eqn{4 \pi \cdot area / outer\_perimeter^2}, at most 1 as ImageJ gives it;
#'   and \code{hole_pct}
#'   (\eqn{100 \cdot hole\_px / (area\_px + hole\_px)}, what was eaten from its
#'   middle; eaten margins are not measured), its colour: \code{mean_red},
#'   \code{mean_green}, \code{mean_blue} and \code{sd_red}, \code{sd_green},
#'   \code{sd_blue} (the mean and population SD of its pixels' levels), and four
#'   indices of its mean R, G, B, \code{NA} where a denominator is 0:
#'   \code{gli} \eqn{= (2G - R - B)/(2G + R + B)}, \code{ngrdi} \eqn{= (G -
#'   R)/(G + R)}, \code{exg} \eqn{= (2G - R - B)/(R + G + B)} and \code{vari}
#'   \eqn{= (G - R)/(G + R - B)}; with \code{lesions = TRUE} \code{lesion_px},
#'   \code{lesion_mm2}, \code{lesion_pct} (\eqn{100 \cdot lesion\_px /
#'   area\_px}) and \code{lesions}, the number of its 8-connected lesion spots.
#' @seealso \code{\link{vrn_samples}} for a row per sample.
#' @examples
#' \dontrun{
#' scans <- vrn_measure("/usr/share/vrn/leaves.bmp")
#' print(scans$leaf_area_mm2, digits = 10)
#' }
#' @export
vrn_measure <- function(paths, channel = "blue", method = "intermean", region = NULL, dpi = 100,
                        leaves = FALSE, min_area = NULL, max_area = NULL, exclude_edge = FALSE,
                        jobs = NULL, reference_at = NULL, reference_area = NULL, sample_sep = NULL,
                        progress = FALSE, lesions = FALSE, lesion_below = NULL, trim = NULL,
                        reference_color = NULL, reference_margin = NULL, reference_largest = FALSE,
                        split_touching = FALSE, split_tolerance = NULL) {
  check_switch("leaves", leaves)
  check_switch("progress", progress)
  if (!is.null(sample_sep)) check_string("sample_sep", sample_sep)
  args <- measuring_arguments(paths, channel, method, region, if (missing(dpi)) NULL else dpi,
                              min_area, max_area, exclude_edge, jobs, reference_at, reference_area,
                              lesions, lesion_below, trim, reference_color, reference_margin,
                              reference_largest, split_touching, split_tolerance)
  args <- c(args, command_arguments(list(leaves = leaves, sample_sep = sample_sep)))
  run_command(find_command(), args, paths, read_table, progress)
}

#' Total leaf area per sample
#'
#' Runs \command{vrn-measure --format samples} on the scans and returns its
#' table: one row per sample, in order of first appearance, summing the scans
#' whose names start with the sample's name, as LeafArea sums the scans of a
#' sample.
#'
#' The command is found and the arguments are checked as for
#' \code{\link{vrn_measure}}.
#'
#' @inheritParams vrn_measure
#' @param sample_sep The characters that end a sample's name in a file's
#'   name: a file's sample is its name without the folder up to the first of
#'   them, or up to its extension when none occurs (\code{"A1-02.bmp"} and
#'   \code{"A1.bmp"} are sample \code{"A1"} with \code{"-"}, \code{"-02.bmp"} sample
#'   \code{""}).
#' @return A data frame, the command's samples table as \code{read.csv} reads
#'   it: character \code{sample} and \code{sample_bytes} (the name's bytes in
#'   base64 when they are not UTF-8, else \code{NA}); integer \code{files}, \code{failed} (the
#'   files that could not be measured: they add nothing else) and
#'   \code{leaf_count} (the kept leaves); numeric \code{leaves_area_mm2} (the
#'   kept leaves' area), \code{leaf_area_mm2} (the files' whole leaf class)
#'   and the kept leaves' \code{area_mm2_mean}, \code{area_mm2_sd}
#'   (\eqn{n - 1}), \code{area_mm2_min} and \code{area_mm2_max}, \code{NA}
#'   with too few leaves. One warning names the files that could not be
#'   measured.
#' @examples
#' \dontrun{
#' # The LeafArea scans, trimmed by 20 pixels, objects under 0.7 cm2 dropped.
#' totals <- vrn_samples(Sys.glob("scans/A*.bmp"), region = c(20, 20, 802, 1148), min_area = 70)
#' data.frame(sample = totals$sample, area_cm2 = totals$leaves_area_mm2 / 100)
#' }
#' @export
vrn_samples <- function(paths, sample_sep = "-", channel = "blue", method = "intermean", region = NULL,
                        dpi = 100, min_area = NULL, max_area = NULL, exclude_edge = FALSE, jobs = NULL,
                        reference_at = NULL, reference_area = NULL, progress = FALSE, lesions = FALSE,
                        lesion_below = NULL, trim = NULL,
                        reference_color = NULL, reference_margin = NULL, reference_largest = FALSE,
                        split_touching = FALSE, split_tolerance = NULL) {
  check_string("sample_sep", sample_sep)
  check_switch("progress", progress)
  args <- measuring_arguments(paths, channel, method, region, if (missing(dpi)) NULL else dpi,
                              min_area, max_area, exclude_edge, jobs, reference_at, reference_area,
                              lesions, lesion_below, trim, reference_color, reference_margin,
                              reference_largest, split_touching, split_tolerance)
  args <- c(args, command_arguments(list(sample_sep = sample_sep)), "--format=samples")
  run_command(find_command(), args, paths, read_samples, progress)
}

#' The label picture of a scan
#'
#' Runs \command{vrn-measure --mark label} on one scan and returns the
#' picture it writes as an array: every kept leaf in a colour of its own with
#' its number at its centroid, the leaves dropped by the filters grey, the
#' paper as scanned. \code{plot()} draws it with each kept leaf's number.
#'
#' The command is found and the arguments are checked as for
#' \code{\link{vrn_measure}}, whose arguments of the same names they are.
#'
#' @inheritParams vrn_measure
#' @param path The scan: one bitmap, TIFF, PNG or JPEG file.
#' @return An integer array of \code{height x width x 3} (red, green, blue,
#'   0 to 255, row 1 at the top), the pixels of the picture
#'   \command{vrn-measure --mark label --out DIR} writes for the scan, of class
#'   \code{vrn_label_image}, with the attributes \code{path} and \code{leaves}:
#'   a data frame of the kept leaves' \code{leaf} numbers and their
#'   \code{centroid_x} and \code{centroid_y} (picture coordinates, 0 at the
#'   top-left pixel). A scan that cannot be measured is an error giving its
#'   reason.
#' @seealso \code{\link{plot.vrn_label_image}}
#' @examples
#' \dontrun{
#' picture <- vrn_label_image("/usr/share/vrn/leaves.bmp", min_area = 70)
#' dim(picture)   # height, width, 3
#' plot(picture)
#' }
#' @export
vrn_label_image <- function(path, channel = "blue", method = "intermean", region = NULL, dpi = 100,
                            min_area = NULL, max_area = NULL, exclude_edge = FALSE, reference_at = NULL,
                            reference_area = NULL, lesions = FALSE, lesion_below = NULL, trim = NULL,
                            reference_color = NULL, reference_margin = NULL, reference_largest = FALSE,
                            split_touching = FALSE, split_tolerance = NULL) {
  if (!is.character(path) || length(path) != 1 || is.na(path) || !nzchar(path) || dir.exists(path))
    stop("path must be a single file name, not ", deparse(path), call. = FALSE)
  args <- measuring_arguments(path, channel, method, region, if (missing(dpi)) NULL else dpi,
                              min_area, max_area, exclude_edge, NULL, reference_at, reference_area,
                              lesions, lesion_below, trim, reference_color, reference_margin,
                              reference_largest, split_touching, split_tolerance)
  folder <- tempfile("vrn-label-")
  dir.create(folder)
  on.exit(unlink(folder, recursive = TRUE), add = TRUE)
  args <- c(args, "--leaves", "--mark=label", paste0("--out=", folder))
  rows <- suppressWarnings(run_command(find_command(), args, path, read_table))
  if (!rows$ok[1]) stop(path, ": ", rows$error[1], call. = FALSE)
  picture <- read_picture(file.path(folder, list.files(folder, all.files = TRUE, no.. = TRUE)))
  leaves <- rows[!is.na(rows$leaf), c("leaf", "centroid_x", "centroid_y")]
  rownames(leaves) <- NULL
  structure(picture, class = "vrn_label_image", path = path, leaves = leaves)
}

#' Draw a label picture
#'
#' \code{plot} draws the picture of \code{\link{vrn_label_image}} on the
#' current device, each kept leaf's number written at its centroid, the
#' scan's file name above; \code{print} says its size and its number of kept
#' leaves.
#'
#' @param x A picture of \code{vrn_label_image()}.
#' @param ... Further arguments of \code{\link[graphics]{text}} for the
#'   numbers, such as \code{cex} or \code{col} (none for \code{print}).
#' @return \code{x}, invisibly.
#' @export
plot.vrn_label_image <- function(x, ...) {
  height <- dim(x)[1]
  width <- dim(x)[2]
  old <- graphics::par(mar = c(0.5, 0.5, 2, 0.5))
  on.exit(graphics::par(old))
  graphics::plot.new()
  graphics::plot.window(xlim = c(0, width), ylim = c(height, 0), asp = 1, xaxs = "i", yaxs = "i")
  graphics::rasterImage(grDevices::as.raster(unclass(x) / 255), 0, height, width, 0, interpolate = FALSE)
  # A pixel spans one unit from its coordinate: the centroid of pixels is at their centres.
  leaves <- attr(x, "leaves")
  x0 <- leaves$centroid_x + 0.5
  y0 <- leaves$centroid_y + 0.5
  style <- utils::modifyList(list(font = 2), list(...))
  cex <- if (is.null(style$cex)) 1 else style$cex
  # Each number on a white box, over the picture's own digits at the same place.
  digit_height <- abs(graphics::strheight("0", cex = cex, font = style$font))
  half_width <- graphics::strwidth(leaves$leaf, cex = cex, font = style$font) / 2 + digit_height / 3
  half_height <- digit_height * 0.8
  graphics::rect(x0 - half_width, y0 - half_height, x0 + half_width, y0 + half_height, col = "white", lwd = 0.5)
  do.call(graphics::text, c(list(x0, y0, leaves$leaf), style))
  graphics::title(basename(attr(x, "path")))
  invisible(x)
}

#' @rdname plot.vrn_label_image
#' @export
print.vrn_label_image <- function(x, ...) {
  cat("Label picture of ", attr(x, "path"), ": ", dim(x)[2], " x ", dim(x)[1], " pixels, ",
      nrow(attr(x, "leaves")), " kept leaves; plot() draws it\n", sep = "")
  invisible(x)
}

# The marked picture the command wrote: a 24-bit bitmap for a bitmap scan,
# else an 8-bit RGB PNG (read by the package png), as an integer array of
# height x width x 3.
read_picture <- function(file) {
  bytes <- readBin(file, "raw", file.size(file))
  if (!identical(bytes[1:2], charToRaw("BM"))) {
    picture <- png::readPNG(bytes)[, , 1:3, drop = FALSE]
    return(array(as.integer(round(picture * 255)), dim(picture)))
  }
  number <- function(at, size) readBin(bytes[at + seq_len(size)], "integer", size = size, endian = "little")
  offset <- number(10, 4)
  width <- number(18, 4)
  height <- number(22, 4)
  row_bytes <- (3 * width + 3) %/% 4 * 4
  stored <- matrix(as.integer(bytes[offset + seq_len(row_bytes * abs(height))]), nrow = row_bytes)
  # Column y of `stored` is stored row y: blue, green, red a pixel, bottom row first.
  rows <- if (height > 0) rev(seq_len(height)) else seq_len(-height)
  picture <- array(0L, c(abs(height), width, 3))
  for (channel in 1:3) picture[, , channel] <- t(stored[3 * seq_len(width) - channel + 1, rows, drop = FALSE])
  picture
}

# The command's words for the arguments both functions take; `dpi` NULL where
# it was not given (100, or the reference's scale). R checks only what it must
# to write the words down; the command checks their ranges and combinations.
measuring_arguments <- function(paths, channel, method, region, dpi, min_area, max_area, exclude_edge,
                                jobs, reference_at, reference_area, lesions, lesion_below, trim,
                                reference_color, reference_margin, reference_largest, split_touching,
                                split_tolerance) {
  check_paths(paths)
  check_string("channel", channel)
  check_string("method", method)
  if (!is.null(region)) check_whole("region", region, "four whole numbers")
  if (is.character(dpi)) check_string("dpi", dpi)
  else if (!is.null(dpi) && (!is.numeric(dpi) || length(dpi) != 1 || !is.finite(dpi)))
    stop("dpi must be a number or \"file\", not ", deparse(dpi), call. = FALSE)
  check_switch("exclude_edge", exclude_edge)
  check_switch("lesions", lesions)
  if (!is.null(lesion_below) && (!is.numeric(lesion_below) || length(lesion_below) != 1 || is.na(lesion_below)))
    stop("lesion_below must be a number, not ", deparse(lesion_below), call. = FALSE)
  check_switch("split_touching", split_touching)
  if (!is.null(split_tolerance) &&
      (!is.numeric(split_tolerance) || length(split_tolerance) != 1 || is.na(split_tolerance)))
    stop("split_tolerance must be a number, not ", deparse(split_tolerance), call. = FALSE)
  if (!is.null(min_area)) check_area("min_area", min_area)
  if (!is.null(max_area)) check_area("max_area", max_area)
  if (!is.null(jobs)) check_whole("jobs", jobs, "a whole number")
  if (!is.null(reference_at)) check_whole("reference_at", reference_at, "two whole numbers")
  if (!is.null(reference_area)) check_area("reference_area", reference_area)
  if (!is.null(trim)) check_whole("trim", trim, "a whole number of pixels")
  if (!is.null(reference_color)) check_string("reference_color", reference_color)
  if (!is.null(reference_margin)) check_whole("reference_margin", reference_margin, "a whole number")
  check_switch("reference_largest", reference_largest)
  command_arguments(list(channel = channel, method = method, region = region, trim = trim, dpi = dpi,
                         reference_at = reference_at, reference_color = reference_color,
                         reference_margin = reference_margin, reference_largest = reference_largest,
                         reference_area = reference_area, min_area = min_area,
                         max_area = max_area, exclude_edge = exclude_edge, lesions = lesions,
                         lesion_below = lesion_below, split_touching = split_touching,
                         split_tolerance = split_tolerance, jobs = jobs))
}

# The command's option for each argument; a logical one is a switch, given
# when TRUE.
command_options <- c(channel = "--channel", method = "--method", region = "--region", dpi = "--dpi",
                     leaves = "--leaves", min_area = "--min-area", max_area = "--max-area",
                     exclude_edge = "--exclude-edge", lesions = "--lesions", lesion_below = "--lesion-below",
                     jobs = "--jobs", reference_at = "--reference-at",
                     reference_area = "--reference-area", sample_sep = "--sample-sep", trim = "--trim",
                     reference_color = "--reference-color", reference_margin = "--reference-margin",
                     reference_largest = "--reference-largest", split_touching = "--split-touching",
                     split_tolerance = "--split-tolerance")

# The command's words for the arguments `values` (a named list).
command_arguments <- function(values) {
  words <- character()
  for (name in names(values)) {
    value <- values[[name]]
    if (is.null(value) || isFALSE(value)) next
    option <- command_options[[name]]
    if (isTRUE(value)) {
      words <- c(words, option)
    } else if (is.numeric(value)) {
      # Whole numbers as such, areas in the shortest form that reads back the same.
      text <- if (all(value == round(value))) format(value, scientific = FALSE, trim = TRUE)
              else sprintf("%.17g", value)
      words <- c(words, paste0(option, "=", paste(text, collapse = ",")))
    } else {
      words <- c(words, paste0(option, "=", value))
    }
  }
  words
}

# The command: getOption("vrn.measure"), else VRN_MEASURE, else vrn-measure
# on the PATH.
find_command <- function() {
  places <- list(list(getOption("vrn.measure", ""), "getOption(\"vrn.measure\")"),
                 list(Sys.getenv("VRN_MEASURE"), "the environment variable VRN_MEASURE"))
  for (place in places) {
    command <- place[[1]]
    if (is.null(command) || !nzchar(command)) next
    if (!file.exists(command) || dir.exists(command))
      stop(place[[2]], " names \"", command, "\", which is not a file", call. = FALSE)
    return(command)
  }
  command <- Sys.which("vrn-measure")
  if (nzchar(command)) return(unname(command))
  stop("vrn-measure not found: set options(vrn.measure = \"/path/to/vrn-measure\"), ",
       "the environment variable VRN_MEASURE, or put vrn-measure on the PATH ",
       "(the Debian package vrn installs it as /usr/bin/vrn-measure)", call. = FALSE)
}

# Runs `command` on `paths` with `args` and reads its CSV table with `read`:
# the files it could not measure come with one warning of their reasons.
# The paths go to the command in a NUL-separated list, so that any number of
# them, with any characters, pass, and the command runs without a shell. With
# `progress` its progress line is shown as a message while it runs.
run_command <- function(command, args, paths, read, progress = FALSE) {
  listed <- tempfile("vrn-", fileext = ".lst")
  table <- tempfile("vrn-", fileext = ".csv")
  on.exit(unlink(c(listed, table)), add = TRUE)
  writeBin(paths, listed)  # each path as R's file functions name it, ended by a NUL
  words <- c(if (progress) "--progress", args, "--output", table, "--files-from", listed, "--null")
  shown <- FALSE
  pending <- ""  # the text after the last line end or carriage return, which may go on
  show_progress <- function(text, process) {
    pieces <- strsplit(paste0(pending, text), "[\r\n]")[[1]]
    whole <- grepl("[\r\n]$", text)
    pending <<- if (whole || length(pieces) == 0) "" else pieces[length(pieces)]
    if (!whole && length(pieces) > 0) pieces <- pieces[-length(pieces)]
    for (done in grep("^vrn-measure: [0-9]+ of [0-9]+ files done$", pieces, value = TRUE)) {
      message("\r", done, appendLF = FALSE)
      shown <<- TRUE
    }
  }
  result <- processx::run(command, words, error_on_status = FALSE, stdout = NULL,
                          stderr_callback = if (progress) show_progress)
  if (shown) message()
  status <- result$status
  # The reasons, one a line, without the progress line's updates.
  errors <- gsub("\r(\033\\[K)?(vrn-measure: [0-9]+ of [0-9]+ files done)?", "", result$stderr)
  reasons <- strsplit(errors, "\n", fixed = TRUE)[[1]]
  reasons <- sub("^vrn-measure: ", "", reasons[nzchar(reasons)])
  if (status > 1 || !file.exists(table)) {
    # A refused argument's reason, without the line that points to --help.
    reasons <- reasons[!grepl("^Try .*--help", reasons)]
    stop("vrn-measure failed (exit status ", status, "): ", paste(reasons, collapse = "\n"), call. = FALSE)
  }
  frame <- read(table)
  if (status == 1)
    warning(length(reasons), if (length(reasons) == 1) " input" else " inputs", " could not be measured:\n",
            paste(reasons, collapse = "\n"), call. = FALSE)
  frame
}

character_columns <- c("path", "path_bytes", "error", "channel", "method", "sample", "sample_bytes", "reference",
                       "reference_warning", "split")
logical_columns <- c("ok", "touches_edge")

# The command's CSV table with the columns' types: character, logical, and
# numeric for every number (pixel counts may pass R's integers).
read_table <- function(file) {
  header <- names(read.csv(file, nrows = 0, check.names = FALSE))
  classes <- ifelse(header %in% character_columns, "character",
                    ifelse(header %in% logical_columns, "logical", "numeric"))
  read_csv(file, classes)
}

# The samples table: its counts as integers, every other figure numeric,
# empty or not.
read_samples <- function(file) {
  classes <- c(sample = "character", sample_bytes = "character", files = "integer", failed = "integer",
               leaf_count = "integer")
  header <- names(read.csv(file, nrows = 0, check.names = FALSE))
  read_csv(file, ifelse(header %in% names(classes), classes[header], "numeric"))
}

# `file` read with the column classes `classes`: an empty field is NA, but in
# the column sample, where it is the empty name of "-1.bmp" with "-".
read_csv <- function(file, classes) {
  frame <- read.csv(file, colClasses = classes, na.strings = character(), check.names = FALSE,
                    stringsAsFactors = FALSE, encoding = "UTF-8")
  for (name in setdiff(names(frame)[classes == "character"], "sample"))
    frame[[name]][frame[[name]] == ""] <- NA
  frame
}

# An empty path would be lost in the list of paths, and rows matched to the
# wrong paths.
check_paths <- function(paths) {
  if (!is.character(paths) || length(paths) == 0 || anyNA(paths) || !all(nzchar(paths)))
    stop("paths must be a character vector of files and folders, none of them NA or empty", call. = FALSE)
}

check_string <- function(name, value) {
  if (!is.character(value) || length(value) != 1 || is.na(value))
    stop(name, " must be a single string, not ", deparse(value), call. = FALSE)
}

# Whole numbers, finite and not NA: their words are their digits.
check_whole <- function(name, value, wanted) {
  if (!is.numeric(value) || !all(is.finite(value)) || any(value != round(value)))
    stop(name, " must be ", wanted, ", not ", deparse(value), call. = FALSE)
}

check_switch <- function(name, value) {
  if (!is.logical(value) || length(value) != 1 || is.na(value))
    stop(name, " must be TRUE or FALSE, not ", deparse(value), call. = FALSE)
}

# An area: a number of mm2, or a text with its unit ("0.7cm2", "500px"),
# which the command reads.
check_area <- function(name, value) {
  if (is.character(value) && length(value) == 1 && !is.na(value)) return(invisible())
  if (!is.numeric(value) || anyNA(value))
    stop(name, " must be an area, a number of mm2 or a text such as \"0.7cm2\", not ", deparse(value),
         call. = FALSE)
}
