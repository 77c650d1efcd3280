# The plug-in's string lists, compiled by tools/rezc into Contents/Resources/quillmarrow.rsrc.
# Plain ASCII on purpose: the host shows these in its own filter pane.

# The host's three filter sliders. The filter takes its thresholds from its own Configure dialog; the
# host passes these sliders' values along, but they do not change the effect, so the labels say so.
resource 'STR#' (128, "Host slider labels") {
    "Unused slider 1 (set up with Configure...)",
    "Unused slider 2 (set up with Configure...)",
    "Unused slider 3 (set up with Configure...)",
};

# The ends of the three host sliders: minimum and maximum of slider 1, then 2, then 3.
resource 'STR#' (129, "Host slider end labels") {
    "no effect", "no effect",
    "no effect", "no effect",
    "no effect", "no effect",
};

# The title of the plug-in's button in the host's filter pane (at most 31 characters).
resource 'STR#' (130, "Button title") {
    "Configure...",
};

# The group the host lists the filter under.
resource 'STR#' (17000, "Filter group") {
    "Quillmarrow",
};
