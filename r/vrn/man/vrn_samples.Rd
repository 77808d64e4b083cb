% Written from the roxygen comments of R/vrn_measure.R.
\name{vrn_samples}
\alias{vrn_samples}
\title{Total leaf area per sample}
\usage{
vrn_samples(
  paths,
  sample_sep = "-",
  channel = "blue",
  method = "intermean",
  region = NULL,
  dpi = 100,
  min_area = NULL,
  max_area = NULL,
  exclude_edge = FALSE,
  jobs = NULL,
  reference_at = NULL,
  reference_area = NULL,
  progress = FALSE,
  lesions = FALSE,
  lesion_below = NULL,
  trim = NULL,
  reference_color = NULL,
  reference_margin = NULL,
  reference_largest = FALSE,
  split_touching = FALSE,
  split_tolerance = NULL
)
}
\arguments{
\item{paths}{Character vector of scans (bitmap, TIFF, PNG or JPEG files)
and folders; a folder stands for its picture files in name order.}

\item{sample_sep}{The characters that end a sample's name in a file's
name: a file's sample is its name without the folder up to the first of
them, or up to its extension when none occurs (\code{"A1-02.bmp"} and
\code{"A1.bmp"} are sample \code{"A1"} with \code{"-"}, \code{"-02.bmp"} sample
\code{""}).}

\item{channel}{The channel thresholded: \code{"red"}, \code{"green"} or
\code{"blue"}.}

\item{method}{The threshold method: \code{"discriminant"},
\code{"intermean"} or \code{"minimumerr"}.}

\item{region}{\code{NULL} for the whole picture, or four whole numbers
\code{c(left, top, right, bottom)}: inclusive picture coordinates, y from
the top.}

\item{dpi}{The scans' resolution in dots per inch, a number such as
\code{99.907}, or \code{"file"} for the one each file states.}

\item{min_area, max_area}{\code{NULL}, or the least and greatest area of a
kept leaf: a number of mm\eqn{^2}, or a text with its unit,
\code{"70mm2"}, \code{"0.7cm2"}, \code{"1in2"} or \code{"500px"} (pixels,
whatever the scale).}

\item{lesions, lesion_below}{\code{TRUE} to measure each kept leaf's lesions:
its pixels whose own \eqn{(G - R)/(G + R)} is below \code{lesion_below}
(\code{NULL}: 0; from -1 to 1; a pixel with \eqn{G + R = 0} counts as 0),
in the columns \code{lesion_px}, \code{lesion_mm2}, \code{lesion_pct} and
\code{lesions} (its 8-connected spots), the file's \code{leaves_lesion_px}
and \code{leaves_lesion_mm2}, and the samples' sums and mean per cent.}

\item{exclude_edge}{\code{TRUE} to drop the leaves that touch the region's
edge.}

\item{split_touching, split_tolerance}{\code{TRUE} to split leaves that touch
or overlap into pieces, each a leaf of its own in every column, before
\code{min_area}, \code{max_area} and \code{exclude_edge} judge them;
every pixel goes to one piece, so the pieces' areas sum to the leaf's.
The column \code{joined} is the number of the first piece of the leaf a
piece came from (its own number for a leaf not split), \code{split} why a
leaf was kept whole (too large for the memory; \code{NA} for the others).
A piece needs a point
farther from its outline than where it meets a larger piece by more than
\code{split_tolerance} pixels (\code{NULL}: 8) and by 15 \% of that
distance.}

\item{jobs}{\code{NULL} for one file at a time per core, or the number of
files measured in parallel.}

\item{reference_at, reference_area}{\code{NULL}, or the scale from an object
of known area in each scan: \code{c(x, y)}, two whole numbers, a pixel of
the object (in picture coordinates as \code{region} counts them), and its
area in mm\eqn{^2}, a number above 0. The object is the 8-connected one of
the leaf class holding that pixel; it is no leaf, the column
\code{reference_px} gives its pixels and \code{dpi} the scale found. Not
with \code{dpi}. A scan where the pixel is paper is a row with \code{ok}
\code{FALSE}.}

\item{progress}{\code{TRUE} to show the command's line \code{vrn-measure: N
of M files done} on the console while it runs (\command{vrn-measure
--progress}), as messages, so \code{suppressMessages()} hides it.}

\item{trim}{\code{NULL}, or the pixels left out on every side of each
scan's region (of the scan, or of \code{region} within it), as LeafArea's
\code{trim.pixel}.}

\item{reference_color, reference_margin, reference_largest}{Instead of
\code{reference_at}, the object found in each scan, of
\code{reference_area} (a number of mm\eqn{^2} or a text such as
\code{"4cm2"}): \code{"red"} or \code{"blue"}, the largest 8-connected
set of pixels whose red (blue) level exceeds both others by more than
\code{reference_margin} (\code{NULL}: 50), its pixels no leaf pixels and
out of the threshold; or \code{reference_largest = TRUE}, the largest
object of the leaf class. The column \code{reference} names the kind and
\code{reference_warning} notes a scale more than 10\% off the resolution
the file states; a scan without a usable reference (none, under 100
pixels, touching the region's edge or a leaf) is a row with \code{ok}
\code{FALSE}.}
}
\value{
A data frame, the command's samples table as \code{read.csv} reads
it: character \code{sample} and \code{sample_bytes} (the name's bytes in
base64 when they are not UTF-8, else \code{NA}); integer \code{files}, \code{failed} (the
files that could not be measured: they add nothing else) and
\code{leaf_count} (the kept leaves); numeric \code{leaves_area_mm2} (the
kept leaves' area), \code{leaf_area_mm2} (the files' whole leaf class)
and the kept leaves' \code{area_mm2_mean}, \code{area_mm2_sd}
(\eqn{n - 1}), \code{area_mm2_min} and \code{area_mm2_max}, \code{NA}
with too few leaves. One warning names the files that could not be
measured.
}
\description{
Runs \command{vrn-measure --format samples} on the scans and returns its
table: one row per sample, in order of first appearance, summing the scans
whose names start with the sample's name, as LeafArea sums the scans of a
sample.
}
\details{
The command is found and the arguments are checked as for
\code{\link{vrn_measure}}.
}
\examples{
\dontrun{
# The LeafArea scans, trimmed by 20 pixels, objects under 0.7 cm2 dropped.
totals <- vrn_samples(Sys.glob("scans/A*.bmp"), region = c(20, 20, 802, 1148), min_area = 70)
data.frame(sample = totals$sample, area_cm2 = totals$leaves_area_mm2 / 100)
}
}
