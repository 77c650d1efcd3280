// A picture of a whole X screen as a PNG, for a person to look at after a test.
#ifndef TESTS_SUPPORT_SCREENSHOT_H
#define TESTS_SUPPORT_SCREENSHOT_H

#include <string>

// Writes the root window of the display to path (RGB PNG); false when it cannot.
bool SaveScreenPng(const std::string &display, const std::string &path);

#endif
