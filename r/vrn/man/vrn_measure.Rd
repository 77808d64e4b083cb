% Written from the roxygen comments of R/vrn_measure.R.
\name{vrn_measure}
\alias{vrn_measure}
\title{Measure the leaf area of scans}
\usage{
vrn_measure(
  paths,
  channel = "blue",
  method = "intermean",
  region = NULL,
  dpi = 100,
  leaves = FALSE,
  min_area = NULL,
  max_area = NULL,
  exclude_edge = FALSE,
  jobs = NULL,
  reference_at = NULL,
  reference_area = NULL,
  sample_sep = NULL,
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

\item{channel}{The channel thresholded: \code{"red"}, \code{"green"} or
\code{"blue"}.}

\item{method}{The threshold method: \code{"discriminant"},
\code{"intermean"} or \code{"minimumerr"}.}

\item{region}{\code{NULL} for the whole picture, or four whole numbers
\code{c(left, top, right, bottom)}: inclusive picture coordinates, y from
the top.}

\item{dpi}{The scans' resolution in dots per inch, a number such as
\code{99.907}, or \code{"file"} for the one each file states.}

\item{leaves}{\code{TRUE} to measure each leaf: one row per kept leaf.}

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

\item{sample_sep}{\code{NULL}, or the characters that end a sample's name in
a file's name: the column \code{sample} is the name without its folder up
to the first of them, or up to its extension when none occurs
(\code{"A1-02.bmp"} is sample \code{"A1"} with \code{"-"}, \code{"-02.bmp"}
sample \code{""}).}

\item{progress}{\code{TRUE} to show the command's line \code{vrn-measure: N
of M files done} on the console while it runs (\command{vrn-measure
--progress}), as messages, so \code{suppressMessages()} hides it.}
}
\value{
A data frame with the columns of the command's CSV table: character
\code{path}, \code{error}, \code{channel} and \code{method} (and
\code{sample}), logical \code{ok} (and \code{touches_edge}), numeric
counts, areas and statistics. A file that cannot be measured gives a row
with \code{ok} \code{FALSE} and its reason in \code{error}, and one
warning names every such file.
With \code{leaves = TRUE} each kept leaf's row has its shape:
\code{perimeter_px} counts the borders of its holes too,
\code{outer_perimeter_px} and \code{outer_perimeter_mm} its outline alone
with its holes filled, and \code{circularity} is
\eqn{4 \pi \cdot area / outer\_perimeter^2}, at most 1 as ImageJ gives it;
and \code{hole_pct}
(\eqn{100 \cdot hole\_px / (area\_px + hole\_px)}, what was eaten from its
middle; eaten margins are not measured), its colour: \code{mean_red},
\code{mean_green}, \code{mean_blue} and \code{sd_red}, \code{sd_green},
\code{sd_blue} (the mean and population SD of its pixels' levels), and four
indices of its mean R, G, B, \code{NA} where a denominator is 0:
\code{gli} \eqn{= (2G - R - B)/(2G + R + B)}, \code{ngrdi} \eqn{= (G -
R)/(G + R)}, \code{exg} \eqn{= (2G - R - B)/(R + G + B)} and \code{vari}
\eqn{= (G - R)/(G + R - B)}; with \code{lesions = TRUE} \code{lesion_px},
\code{lesion_mm2}, \code{lesion_pct} (\eqn{100 \cdot lesion\_px /
area\_px}) and \code{lesions}, the number of its 8-connected lesion spots.
}
\description{
Runs the command \command{vrn-measure} of VRN on the scans and returns its
table: one row per file, or with \code{leaves = TRUE} one per kept leaf,
with the figures the command writes, to the last digit.
}
\details{
The command is the one named by \code{getOption("vrn.measure")}, else by
the environment variable \env{VRN_MEASURE}, else \command{vrn-measure} on
the \env{PATH}.

The arguments' types are checked in R; their ranges and combinations are
checked by the command, whose reason for refusing them is the error, naming
the option (\code{--min-area} for \code{min_area}).
}
\seealso{
\code{\link{vrn_samples}} for a row per sample.
}
\examples{
\dontrun{
scans <- vrn_measure("/usr/share/vrn/leaves.bmp")
print(scans$leaf_area_mm2, digits = 10)
}
}
