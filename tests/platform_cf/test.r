resource 'STR#' (4242, "Test strings") {
    "from the test bundle",
};
