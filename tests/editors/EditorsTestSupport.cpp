/*
 * Turns two kinds of text into values that tests can compare: melt's YAML description of the
 * filter, and the property strings of a saved project. FilterParameters runs melt and scans its
 * output line by line, without a YAML library. ValueAt splits a property into keyframes, reads
 * their times with ParseTime and their values with Numbers, then picks or interpolates the value
 * at one frame. Nothing is kept between calls; failure shows as an empty result or false.
 */
#include "EditorsTestSupport.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace edtest {

namespace {

// Strips blanks, carriage returns and quotes of either kind from both ends, paired or not, so a
// quoted YAML scalar compares equal to a bare one. Text made only of these characters gives "".
std::string Trim(const std::string &S)
{
    const size_t a = S.find_first_not_of(" \t\r\"'");
    if (a == std::string::npos)
        return "";
    const size_t b = S.find_last_not_of(" \t\r\"'");
    return S.substr(a, b - a + 1);
}

// A keyframe's time: a frame number, or a clock time HH:MM:SS.mmm (or SS.mmm), as a frame at Fps.
bool ParseTime(const std::string &T, double Fps, int *Frame)
{
    // A colon or a point marks a clock time: at 25 fps "50" is frame 50, and "2.0" is two seconds,
    // also frame 50.
    if (T.find(':') == std::string::npos && T.find('.') == std::string::npos) {
        char *end = nullptr;
        const long f = std::strtol(T.c_str(), &end, 10);
        if (end == T.c_str() || *end != '\0')
            return false;
        *Frame = int(f);
        return true;
    }
    double seconds = 0;
    std::istringstream in(T);
    std::string part;
    while (std::getline(in, part, ':')) {
        char *end = nullptr;
        const double v = std::strtod(part.c_str(), &end);
        if (end == part.c_str() || *end != '\0')
            return false;
        // Each further part moves the sum up one base-60 place: 00:01:02.400 runs 0, 1, 62.4,
        // which at 25 fps is frame 1560.
        seconds = seconds * 60 + v;
    }
    *Frame = int(std::lround(seconds * Fps));
    return true;
}

std::vector<double> Numbers(const std::string &S)
{
    std::vector<double> out;
    std::istringstream in(S);
    double v;
    while (in >> v)
        out.push_back(v);
    return out;
}

}  // namespace

std::map<std::string, Parameter> FilterParameters(const std::map<std::string, std::string> &Env, const std::string &Home)
{
    std::map<std::string, Parameter> out;
    f0rtest::RunResult r = f0rtest::RunProgram({"melt", "-query", "filter=quillmarrow"}, Home, Env);
    if (r.status != 0)
        return out;
    std::istringstream lines(r.out);
    std::string line, current, listKey;
    bool inParameters = false;
    while (std::getline(lines, line)) {
        if (line.rfind("parameters:", 0) == 0) {
            inParameters = true;
            continue;
        }
        if (!inParameters)
            continue;
        if (line.rfind("  - identifier:", 0) == 0) {
            current = Trim(line.substr(15));
            // Creates the entry at once, so a parameter with no further keys still counts as
            // present.
            out[current];
            listKey.clear();
            continue;
        }
        if (current.empty())
            continue;
        // Items count only directly under a "values" key; dashed lines of other lists are passed
        // over.
        if (line.rfind("      - ", 0) == 0 && listKey == "values") {
            out[current].values.push_back(Trim(line.substr(8)));
            continue;
        }
        // Exactly four spaces of indent mark a parameter's own key; deeper lines belong to nested
        // content.
        if (line.rfind("    ", 0) == 0 && line.size() > 4 && line[4] != ' ') {
            const size_t colon = line.find(':');
            if (colon == std::string::npos)
                continue;
            const std::string key = Trim(line.substr(4, colon - 4));
            out[current].keys[key] = Trim(line.substr(colon + 1));
            listKey = key;
        }
    }
    return out;
}

bool ParseColour(const std::string &Text, int Rgb[3])
{
    unsigned v = 0;
    char tail = 0;
    // The trailing %c must match nothing: for "#12G456" it takes the G, sscanf returns 2 and the
    // text is refused.
    if (Text.size() == 7 && Text[0] == '#' && std::sscanf(Text.c_str() + 1, "%6x%c", &v, &tail) == 1) {
        Rgb[0] = (v >> 16) & 255, Rgb[1] = (v >> 8) & 255, Rgb[2] = v & 255;
        return true;
    }
    if (Text.size() == 9 && Text[0] == '#' && std::sscanf(Text.c_str() + 1, "%8x%c", &v, &tail) == 1) {
        Rgb[0] = (v >> 16) & 255, Rgb[1] = (v >> 8) & 255, Rgb[2] = v & 255;  // #AARRGGBB
        return true;
    }
    if (Text.size() == 10 && Text.rfind("0x", 0) == 0 && std::sscanf(Text.c_str() + 2, "%8x%c", &v, &tail) == 1) {
        Rgb[0] = (v >> 24) & 255, Rgb[1] = (v >> 16) & 255, Rgb[2] = (v >> 8) & 255;  // 0xRRGGBBAA
        return true;
    }
    return false;
}

std::vector<double> ValueAt(const std::string &Property, int Frame, double Fps, std::string *Error)
{
    struct Key {
        int frame;
        bool hold;
        std::vector<double> v;
    };
    std::vector<Key> keys;
    std::istringstream in(Property);
    std::string item;
    while (std::getline(in, item, ';')) {
        const size_t eq = item.find('=');
        // A bare value is a single keyframe at frame 0, so it holds at every frame.
        if (eq == std::string::npos) {
            keys.push_back({0, false, Numbers(item)});
            continue;
        }
        std::string time = Trim(item.substr(0, eq));
        bool hold = false;
        if (!time.empty() && (time.back() == '|' || time.back() == '~' || time.back() == '$' || time.back() == '-')) {
            if (time.back() != '|') {
                *Error = "keyframe type '" + std::string(1, time.back()) + "=' is not one this test computes: " + item;
                return {};
            }
            hold = true;
            time.pop_back();
        }
        Key k{0, hold, Numbers(item.substr(eq + 1))};
        if (!ParseTime(time, Fps, &k.frame)) {
            *Error = "unreadable keyframe time: " + item;
            return {};
        }
        keys.push_back(k);
    }
    if (keys.empty() || keys[0].v.empty()) {
        *Error = "no value in '" + Property + "'";
        return {};
    }
    if (Frame <= keys.front().frame)
        return keys.front().v;
    // Keys are not sorted here, so the property must list them in ascending time. The first
    // segment ending after Frame is used; a frame exactly on a key takes that key's own value.
    for (size_t i = 0; i + 1 < keys.size(); ++i) {
        const Key &a = keys[i], &b = keys[i + 1];
        if (Frame >= b.frame)
            continue;
        if (a.hold || a.v.size() != b.v.size())
            return a.v;
        // As MLT interpolates: a + (b - a) x progress, progress the fraction of the way in frames.
        const double progress = double(Frame - a.frame) / double(b.frame - a.frame);
        // With "10=20;30=60", frame 15 is a quarter of the way: 20 + 40 x 0.25 = 30.
        std::vector<double> v(a.v.size());
        for (size_t j = 0; j < v.size(); ++j)
            v[j] = a.v[j] + (b.v[j] - a.v[j]) * progress;
        return v;
    }
    return keys.back().v;
}

}  // namespace edtest
