// The forms of values on hyhost's command line, each read in one place: numbers (strictly: digits, an
// optional '-', a point and an exponent for decimals; no spaces, no '+', no hex), colours as ffmpeg's colour
// options take them, times in ffmpeg's syntax, regions in fractions or as a pixel box. Every refusal is a
// UsageError of one line that names the option, what it takes, and a short excerpt of the value.
#ifndef HYHOST_VALUES_H
#define HYHOST_VALUES_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace hyhost {

// The parts of a list (1,2,3); exactly n of them, else an empty vector.
std::vector<std::string> SplitList(const std::string &text, size_t n, char separator = ',');

// A name or value for a message: in single quotes, every control character (a newline...) and backslash
// escaped, so that the message stays one line whatever the name holds.
std::string Quote(const std::string &text);
// The same of at most 40 characters of a value, with its length when it is longer: '1111…' (100000 characters).
std::string Excerpt(const std::string &text);

// Whole numbers: digits with an optional leading '-'. False for anything else (outOfRange set when the form
// is right and the value lies outside lo..hi).
bool ReadWholeNumber(const std::string &text, int64_t lo, int64_t hi, int64_t *out, bool *outOfRange = nullptr);
// UsageError "OPT needs a whole number from LO to HI, not 'TEXT'".
int64_t WholeNumber(const std::string &opt, const std::string &text, int64_t lo, int64_t hi);
// Decimals: [-]digits[.[digits]][e[+-]digits] or [-].digits...; finite (a value too small for a double is the
// nearest one it has, down to 0; one too large is refused).
bool ReadDecimal(const std::string &text, double *out);

// Colours, stored as the dialog's colour box stores them: 8 bits a channel.
struct Rgb8 {
    uint8_t r = 0, g = 0, b = 0;
};
// What ffmpeg's colour options take (#RRGGBB, 0xRRGGBB, RRGGBB, a colour name such as orange), read by
// libavutil, or R,G,B with each 0 to 255. UsageError naming opt.
Rgb8 ParseColour(const std::string &opt, const std::string &text);
// R,G,B with each 0 to 65535, as the record stores a channel. UsageError naming opt.
std::array<uint16_t, 3> ParseColour16(const std::string &opt, const std::string &text);

// A time in ffmpeg's syntax ([HH:]MM:SS[.m...], or seconds with an optional s, ms or us), read by libavutil,
// in microseconds, 0 or more. UsageError naming opt.
int64_t ParseTime(const std::string &opt, const std::string &text);
// Microseconds as ffmpeg prints a time: 00:01:05.500000.
std::string TimeText(int64_t microseconds);

// A region as four fractions of the frame, LEFT,TOP,RIGHT,BOTTOM, each finite and at most 1 (a value above 1 is
// taken for pixels: the refusal says which fractions that pixel box would be). UsageError naming opt.
std::array<double, 4> ParseRegion(const std::string &opt, const std::string &text);
// X,Y,W,H@FWxFH: a pixel box of a frame of that size, as fractions LEFT,TOP,RIGHT,BOTTOM. UsageError naming opt.
std::array<double, 4> ParseRegionPixels(const std::string &opt, const std::string &text);
// The region as --region takes it: 0.25,0,1,0.5 (each value as short as it reads back the same).
std::string RegionText(const std::array<double, 4> &region);
// A fraction as short as it can be written and still be read back as the same double.
std::string Fraction(double v);

}  // namespace hyhost

#endif
