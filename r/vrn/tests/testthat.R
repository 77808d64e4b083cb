library(testthat)
library(vrn)

test_check("vrn")
