% Written from the roxygen comments of R/vrn_measure.R.
\name{plot.vrn_label_image}
\alias{plot.vrn_label_image}
\alias{print.vrn_label_image}
\title{Draw a label picture}
\usage{
\method{plot}{vrn_label_image}(x, ...)

\method{print}{vrn_label_image}(x, ...)
}
\arguments{
\item{x}{A picture of \code{vrn_label_image()}.}

\item{...}{Further arguments of \code{\link[graphics]{text}} for the
numbers, such as \code{cex} or \code{col} (none for \code{print}).}
}
\value{
\code{x}, invisibly.
}
\description{
\code{plot} draws the picture of \code{\link{vrn_label_image}} on the
current device, each kept leaf's number written at its centroid, the
scan's file name above; \code{print} says its size and its number of kept
leaves.
}
