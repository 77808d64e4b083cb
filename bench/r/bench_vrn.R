# vrn_measure beside what it replaces: vrn-measure writing its table and R's
# read.csv reading it, on the same scans with the same jobs; and what its
# progress line costs, read from the command a byte at a time. Best of 3 runs.
# Run by hand, with the package installed (R CMD INSTALL r/vrn):
#
#   VRN_MEASURE=build/release/cli/vrn-measure Rscript bench/r/bench_vrn.R SCAN...
library(vrn)

scans <- commandArgs(trailingOnly = TRUE)
if (length(scans) == 0) stop("usage: Rscript bench/r/bench_vrn.R SCAN...")
command <- Sys.getenv("VRN_MEASURE", unset = Sys.which("vrn-measure"))
jobs <- parallel::detectCores()
best <- function(work) min(replicate(3, system.time(work())[["elapsed"]]))

table <- tempfile(fileext = ".csv")
direct <- best(function() {
  system2(command, c("--jobs", jobs, "--output", table, shQuote(scans)))
  read.csv(table)
})
wrapped <- best(function() vrn_measure(scans, jobs = jobs))
cat(sprintf("%d scans, %d jobs: vrn-measure + read.csv %.3f s, vrn_measure %.3f s (%.2fx)\n",
            length(scans), jobs, direct, wrapped, wrapped / direct))
shown <- best(function() suppressMessages(vrn_measure(scans, jobs = jobs, progress = TRUE)))
cat(sprintf("with progress = TRUE %.3f s (%.2fx)\n", shown, shown / wrapped))
