% Written from the roxygen comments of R/vrn_measure.R.
\name{vrn_label_image}
\alias{vrn_label_image}
\title{The label picture of a scan}
\usage{
vrn_label_image(
  path,
  channel = "blue",
  method = "intermean",
  region = NULL,
  dpi = 100,
  min_area = NULL,
  max_area = NULL,
  exclude_edge = FALSE,
  reference_at = NULL,
  reference_area = NULL,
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
\item{path}{The scan: one bitmap, TIFF, PNG or JPEG file.}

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
}
\value{
An integer array of \code{height x width x 3} (red, green, blue,
0 to 255, row 1 at the top), the pixels of the picture
\command{vrn-measure --mark label --out DIR} writes for the scan, of class
\code{vrn_label_image}, with the attributes \code{path} and \code{leaves}:
a data frame of the kept leaves' \code{leaf} numbers and their
\code{centroid_x} and \code{centroid_y} (picture coordinates, 0 at the
top-left pixel). A scan that cannot be measured is an error giving its
reason.
}
\description{
Runs \command{vrn-measure --mark label} on one scan and returns the
picture it writes as an array: every kept leaf in a colour of its own with
its number at its centroid, the leaves dropped by the filters grey, the
paper as scanned. \code{plot()} draws it with each kept leaf's number.
}
\details{
The command is found and the arguments are checked as for
\code{\link{vrn_measure}}, whose arguments of the same names they are.
}
\examples{
\dontrun{
picture <- vrn_label_image("/usr/share/vrn/leaves.bmp", min_area = 70)
dim(picture)   # height, width, 3
plot(picture)
}
}
\seealso{
\code{\link{plot.vrn_label_image}}
}
