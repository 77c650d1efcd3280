/*
 * Turns the text of options into numbers, colours, times and frame regions, and values back into
 * text for messages. ReadWholeNumber and ReadDecimal check the whole text against a strict grammar
 * before the C library converts it, and report failure by their result. WholeNumber and the Parse
 * functions throw UsageError instead, with the refused text quoted through Excerpt. Colours and
 * times are narrowed here first and then read by libavutil, so its looser forms do not get
 * through.
 */
#include "Values.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Error.h"
#include "FrameSize.h"

extern "C" {
#include <libavutil/parseutils.h>
}

namespace hyhost {

namespace {

constexpr size_t kExcerpt = 40;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Digits from at, at least one; the position after them.
size_t Digits(const std::string &s, size_t at) {
    while (at < s.size() && IsDigit(s[at])) ++at;
    // Without a digit at the start this is the position passed in, and callers compare the two to
    // see that a number is missing.
    return at;
}

}  // namespace

std::vector<std::string> SplitList(const std::string &text, size_t n, char separator) {
    std::vector<std::string> parts;
    size_t pos = 0;
    for (;;) {
        const size_t comma = text.find(separator, pos);
        parts.push_back(text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
        // One part too many is enough to know the count is wrong, so a long list is not split to
        // its end.
        if (comma == std::string::npos || parts.size() > n) break;
        pos = comma + 1;
    }
    // An empty result means the wrong number of parts. Empty fields count: "1,,3" gives three
    // parts, the middle one empty, which the number readers then refuse.
    if (parts.size() != n) parts.clear();
    return parts;
}

std::string Quote(const std::string &text) {
    std::string out = "'";
    // Unsigned, so that bytes from 0x80 up do not compare as below 0x20; they pass unchanged and
    // UTF-8 text stays readable.
    for (unsigned char c : text) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\\' || c == '\'') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            // An escape character, for instance, comes out as \x1b.
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "'";
}

std::string Excerpt(const std::string &text) {
    if (text.size() <= kExcerpt) return Quote(text);
    size_t cut = kExcerpt;
    // Not in the middle of a UTF-8 character.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    // Cut before quoting, so that an escape sequence is never split and does not count towards the
    // limit.
    std::string q = Quote(text.substr(0, cut));
    // The dots go inside the closing quote.
    q.insert(q.size() - 1, "...");
    return q + " (" + std::to_string(text.size()) + " characters)";
}

bool ReadWholeNumber(const std::string &text, int64_t lo, int64_t hi, int64_t *out, bool *outOfRange) {
    if (outOfRange) *outOfRange = false;
    const size_t from = !text.empty() && text[0] == '-' ? 1 : 0;
    // strtoll alone would skip leading spaces, take a plus sign and stop quietly at trailing text.
    // Here "+5", " 5", "5x" and "-" are all refused.
    if (text.size() == from || Digits(text, from) != text.size()) return false;
    errno = 0;
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    // ERANGE catches numbers too long for 64 bits, which strtoll clamps to its limits and which
    // could otherwise pass when lo or hi is that limit.
    if (errno == ERANGE || v < lo || v > hi) {
        // Tells a well-formed number outside the limits from text that is no number. In both cases
        // *out is left as it was.
        if (outOfRange) *outOfRange = true;
        return false;
    }
    *out = v;
    return true;
}

int64_t WholeNumber(const std::string &opt, const std::string &text, int64_t lo, int64_t hi) {
    int64_t v = 0;
    if (!ReadWholeNumber(text, lo, hi, &v))
        throw UsageError(opt + " needs a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) + ", not " +
                         Excerpt(text));
    return v;
}

bool ReadDecimal(const std::string &text, double *out) {
    size_t at = !text.empty() && text[0] == '-' ? 1 : 0;
    const size_t intEnd = Digits(text, at);
    // Digits on one side of the point are enough: "5." and ".5" are numbers, "." is not.
    bool digits = intEnd > at;
    at = intEnd;
    if (at < text.size() && text[at] == '.') {
        const size_t fracEnd = Digits(text, at + 1);
        digits = digits || fracEnd > at + 1;
        at = fracEnd;
    }
    if (!digits) return false;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
        const size_t expEnd = Digits(text, at);
        // An exponent needs digits of its own, so "1e" and "1e+" are refused.
        if (expEnd == at) return false;
        at = expEnd;
    }
    // Together with the steps above this keeps out forms strtod would take, such as "inf", "nan"
    // and hexadecimal.
    if (at != text.size()) return false;
    errno = 0;
    const double v = std::strtod(text.c_str(), nullptr);
    // Underflow gives the nearest double there is (a subnormal one, or 0), which is the value meant; overflow
    // gives infinity, which no option takes.
    if (!std::isfinite(v)) return false;
    *out = v;
    return true;
}

Rgb8 ParseColour(const std::string &opt, const std::string &text) {
    const std::string refusal = opt + " needs a colour as ffmpeg takes it (#RRGGBB, 0xRRGGBB, a name such as orange) or "
                                      "R,G,B with each 0 to 255, such as '#ff8000' or 255,128,0, not " + Excerpt(text);
    Rgb8 c;
    // A comma settles the form: such text is read as R,G,B and never reaches libavutil.
    if (text.find(',') != std::string::npos) {
        const std::vector<std::string> parts = SplitList(text, 3);
        if (parts.empty()) throw UsageError(refusal);
        uint8_t *channel[3] = {&c.r, &c.g, &c.b};
        for (size_t i = 0; i < 3; ++i) {
            int64_t v = 0;
            if (!ReadWholeNumber(parts[i], 0, 255, &v)) {
                int64_t wide = 0;
                // A second reading just to choose the message: 300 is pointed to --colour16, while
                // 70000, -1 or "x" gets the general refusal.
                if (ReadWholeNumber(parts[i], 256, 65535, &wide))
                    throw UsageError(opt + " R,G,B takes 8-bit values 0 to 255, not " + Excerpt(text) +
                                     "; for 16-bit values 0 to 65535 use --colour16");
                throw UsageError(refusal);
            }
            *channel[i] = static_cast<uint8_t>(v);
        }
        return c;
    }
    // libavutil's own reader, so that every form ffmpeg takes is taken here. Its forms hold no space; its
    // reader would skip some.
    if (text.empty() || text.size() > 64 || text.find_first_of(" \t\n\r\f\v") != std::string::npos)
        throw UsageError(refusal);
    uint8_t rgba[4] = {0, 0, 0, 0};
    if (av_parse_color(rgba, text.c_str(), -1, nullptr) < 0) throw UsageError(refusal);
    if (rgba[3] != 255)
        throw UsageError(opt + " " + Excerpt(text) + " is not opaque: the replacement colour has no transparency");
    c.r = rgba[0];
    c.g = rgba[1];
    c.b = rgba[2];
    return c;
}

std::array<uint16_t, 3> ParseColour16(const std::string &opt, const std::string &text) {
    const std::vector<std::string> parts = SplitList(text, 3);
    std::array<uint16_t, 3> c{};
    for (size_t i = 0; i < 3; ++i) {
        int64_t v = 0;
        // The check for an empty list comes first, since parts[i] does not exist when the count
        // was wrong.
        if (parts.empty() || !ReadWholeNumber(parts[i], 0, 65535, &v))
            throw UsageError(opt + " needs R,G,B with each 0 to 65535, such as 65535,32768,0, not " + Excerpt(text));
        c[i] = static_cast<uint16_t>(v);
    }
    return c;
}

int64_t ParseTime(const std::string &opt, const std::string &text) {
    const std::string refusal = opt + " needs a time as ffmpeg takes it ([HH:]MM:SS[.m...], or seconds such as 5, 5.5 or "
                                      "500ms), not " + Excerpt(text);
    // What libavutil reads, without the signs and spaces its number reader would let by; and short, so
    // that no count of seconds can overflow it.
    if (text.empty() || !IsDigit(text[0]) || text.size() > 24 ||
        text.find_first_not_of("0123456789:.smu") != std::string::npos)
        throw UsageError(refusal);
    size_t lead = Digits(text, 0);
    // Twelve digits of seconds are below 10^12, or 10^18 microseconds, which fits in 64 bits.
    if (lead > 12) throw UsageError(refusal);
    int64_t us = 0;
    // The last argument 1 has the text read as a duration, not as a date.
    if (av_parse_time(&us, text.c_str(), 1) < 0 || us < 0) throw UsageError(refusal);
    return us;
}

std::string TimeText(int64_t us) {
    // Negative times are shown as zero.
    if (us < 0) us = 0;
    char buf[48];
    // Hours are not wrapped at a day: 3723500000 gives 01:02:03.500000, and a hundred hours give
    // 100:00:00.000000.
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld.%06lld", static_cast<long long>(us / 3600000000),
                  static_cast<long long>(us / 60000000 % 60), static_cast<long long>(us / 1000000 % 60),
                  static_cast<long long>(us % 1000000));
    return buf;
}

std::string Fraction(double v) {
    char buf[40];
    // Takes the fewest digits, from six up, that read back as the same double; 17 are enough for
    // any finite one. So 0.25 stays "0.25", and a third needs 16 digits.
    for (int digits = 6; digits <= 17; ++digits) {
        std::snprintf(buf, sizeof buf, "%.*g", digits, v);
        if (std::strtod(buf, nullptr) == v) break;
    }
    return buf;
}

std::string RegionText(const std::array<double, 4> &r) {
    // ReadDecimal takes what Fraction writes, exponents included, so a finite region printed here
    // can be given back as an option without loss.
    return Fraction(r[0]) + "," + Fraction(r[1]) + "," + Fraction(r[2]) + "," + Fraction(r[3]);
}

std::array<double, 4> ParseRegion(const std::string &opt, const std::string &text) {
    const std::vector<std::string> parts = SplitList(text, 4);
    std::array<double, 4> r{};
    for (size_t i = 0; i < 4; ++i)
        if (parts.empty() || !ReadDecimal(parts[i], &r[i]))
            throw UsageError(opt + " needs four finite fractions of the frame LEFT,TOP,RIGHT,BOTTOM, such as 0.25,0,1,0.5, not " +
                             Excerpt(text));
    // Only an edge above 1 is refused here. Negative or reversed edges up to 1 are returned as
    // given.
    if (r[0] > 1 || r[1] > 1 || r[2] > 1 || r[3] > 1) {
        // Pixels, most likely: the smallest common frame that holds the box says what it would be.
        static const int sizes[][2] = {{720, 480}, {720, 576}, {960, 540}, {1280, 720}, {1920, 1080},
                                       {2560, 1440}, {3840, 2160}, {7680, 4320}, {16384, 16384}};
        for (const auto &s : sizes) {
            // A negative or reversed box fits no size and ends at the general message below.
            if (r[0] < 0 || r[1] < 0 || r[0] > r[2] || r[1] > r[3] || r[2] > s[0] || r[3] > s[1]) continue;
            // 480,270,1440,810 first fits 1920x1080 and becomes 0.25,0.25,0.75,0.75.
            const std::array<double, 4> f = {r[0] / s[0], r[1] / s[1], r[2] / s[0], r[3] / s[1]};
            char px[160];
            // Right and bottom edges become width and height, the form ParseRegionPixels reads:
            // 480,270,960,540@1920x1080 for the same box.
            std::snprintf(px, sizeof px, "%.0f,%.0f,%.0f,%.0f@%dx%d", r[0], r[1], r[2] - r[0], r[3] - r[1], s[0], s[1]);
            // --region-px takes whole numbers, so it is suggested only when no edge would be
            // rounded.
            const bool whole = r[0] == std::floor(r[0]) && r[1] == std::floor(r[1]) && r[2] == std::floor(r[2]) &&
                               r[3] == std::floor(r[3]);
            throw UsageError(opt + " is in fractions of the frame (0 to 1), not pixels: " + Excerpt(text) + " as a box of a " +
                             std::to_string(s[0]) + "x" + std::to_string(s[1]) + " frame is " + opt + " " + RegionText(f) +
                             (whole ? std::string(", or --region-px ") + px : std::string()));
        }
        throw UsageError(opt + " is in fractions of the frame (0 to 1, 1 the right or bottom edge), not " + Excerpt(text) +
                         "; a pixel box is --region-px X,Y,W,H@WIDTHxHEIGHT");
    }
    return r;
}

std::array<double, 4> ParseRegionPixels(const std::string &opt, const std::string &text) {
    const std::string refusal = opt + " needs a pixel box X,Y,W,H@WIDTHxHEIGHT of a frame of that size, such as " +
                                "480,270,960,540@1920x1080, not " + Excerpt(text);
    const std::vector<std::string> halves = SplitList(text, 2, '@');
    if (halves.empty()) throw UsageError(refusal);
    const std::vector<std::string> box = SplitList(halves[0], 4);
    const size_t x = halves[1].find_first_of("xX");
    if (box.empty() || x == std::string::npos) throw UsageError(refusal);
    int64_t v[4] = {0, 0, 0, 0}, fw = 0, fh = 0;
    // With each number at most INT32_MAX, the sums of position and size below cannot overflow 64
    // bits.
    for (size_t i = 0; i < 4; ++i)
        if (!ReadWholeNumber(box[i], 0, INT32_MAX, &v[i])) throw UsageError(refusal);
    // The split is at the first x, so in "1920x1080x2" the height reads "1080x2" and is refused.
    if (!ReadWholeNumber(halves[1].substr(0, x), 0, INT32_MAX, &fw) || !ReadWholeNumber(halves[1].substr(x + 1), 0, INT32_MAX, &fh))
        throw UsageError(refusal);
    // The frame's size is checked before it is used as a divisor.
    const std::string problem = FrameSizeProblem(static_cast<long>(fw), static_cast<long>(fh), opt + "'s frame");
    if (!problem.empty()) throw UsageError(problem);
    // A box may touch the right and bottom edges: 960 wide at 960 in a 1920 frame is accepted, at
    // 961 it is not.
    if (v[0] + v[2] > fw || v[1] + v[3] > fh)
        throw UsageError(opt + " " + Excerpt(text) + " reaches past its " + std::to_string(fw) + "x" + std::to_string(fh) +
                         " frame");
    // As doubles, because dividing the whole numbers would drop the fraction.
    const double w = static_cast<double>(fw), h = static_cast<double>(fh);
    return {v[0] / w, v[1] / h, (v[0] + v[2]) / w, (v[1] + v[3]) / h};
}

}  // namespace hyhost
