// Parsing of the headless display's input scripts.
#include "display/Script.h"

#include <cerrno>
#include <climits>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace display {
namespace {

// Carries the reason a line is refused from any depth of the helpers up to ParseScript, which puts
// the line number in front. Pair also catches it, to reword it.
struct Bad {
    std::string text;
};

double Number(const std::string &s, const char *what) {
    // Needed before strtod: on an empty string nothing is converted, yet *end is the closing NUL,
    // so the text would pass as 0.
    if (s.empty()) throw Bad{std::string("missing ") + what};
    errno = 0;
    char *end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    // A character left at end means trailing text, as in "12px". strtod also accepts "inf" and
    // "nan"; the finite test is what stops NaN, since its comparison with 1e6 is false.
    if (*end || errno == ERANGE || !std::isfinite(v) || std::fabs(v) > 1e6)
        throw Bad{std::string("bad ") + what + " \"" + s + "\""};
    return v;
}

int32_t Whole(const std::string &s, const char *what) {
    if (s.empty()) throw Bad{std::string("missing ") + what};
    errno = 0;
    char *end = nullptr;
    // Base 10 is fixed, so "010" is ten and "0x10" is refused at the 'x'.
    long long v = std::strtoll(s.c_str(), &end, 10);
    // Checked while still a long long: 2147483648 is refused here instead of changing value in the
    // cast below.
    if (*end || errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
        throw Bad{std::string("bad ") + what + " \"" + s + "\""};
    return int32_t(v);
}

uint32_t Code(const std::string &s, const char *what) {
    if (s.size() != 4) throw Bad{std::string(what) + " must be four characters (_ for a space), not \"" + s + "\""};
    uint32_t c = 0;
    for (char ch : s) {
        unsigned char u = (ch == '_') ? ' ' : static_cast<unsigned char>(ch);
        if (u < 0x20 || u > 0x7E) throw Bad{std::string(what) + " must be printable characters"};
        // The first character ends up in the highest byte: "ok__" becomes 0x6F6B2020.
        c = (c << 8) | u;
    }
    return c;
}

// Both halves go through Number, so its limits hold for each. *a may already be written when the
// second half fails; Point then loses its half-filled result to the exception.
void Pair(const std::string &s, double *a, double *b, const char *what) {
    size_t comma = s.find(',');
    if (comma == std::string::npos) throw Bad{std::string(what) + " must be two numbers X,Y, not \"" + s + "\""};
    // The message shows the whole pair: "1,2,3" is one bad point, not a bad "2,3".
    try {
        *a = Number(s.substr(0, comma), what);
        *b = Number(s.substr(comma + 1), what);
    } catch (const Bad &) {
        throw Bad{std::string(what) + " must be two numbers X,Y, not \"" + s + "\""};
    }
}

ScriptPoint Point(const std::string &s) {
    ScriptPoint p;
    if (s.empty()) throw Bad{"missing point"};
    if (s[0] != '@') {
        p.kind = ScriptPoint::Kind::XY;
        Pair(s, &p.x, &p.y, "point");
        return p;
    }
    std::string body = s.substr(1), offset;
    size_t plus = body.find('+');
    // The offset comes off first because Code and Whole below accept no trailing text.
    // "@cmd:ok__+5,-3" leaves body "cmd:ok__" with dx 5 and dy -3.
    if (plus != std::string::npos) {
        offset = body.substr(plus + 1);
        body = body.substr(0, plus);
        p.hasOffset = true;
        Pair(offset, &p.dx, &p.dy, "offset");
    }
    // Tested before the control form, so a signature that itself reads "cmd:" cannot be written.
    if (body.compare(0, 4, "cmd:") == 0) {
        p.kind = ScriptPoint::Kind::Command;
        p.command = Code(body.substr(4), "a command code");
        return p;
    }
    size_t colon = body.find(':', 4);
    // The size test comes first so that body[4] lies inside the string. Six is the least that
    // holds a signature, the colon and one digit: in "ok__:7" the signature is 0 to 3, the colon
    // 4, the id from 5.
    if (body.size() < 6 || body[4] != ':' || colon != 4)
        throw Bad{"a control point is @SIG:ID or @cmd:CODE, not \"" + s + "\""};
    p.kind = ScriptPoint::Kind::Control;
    p.signature = Code(body.substr(0, 4), "a signature");
    p.id = Whole(body.substr(5), "control id");
    return p;
}

// The names of "wait A|B|C"; empty when a name between the bars is empty.
std::vector<std::string> WindowNames(const std::string &text) {
    std::vector<std::string> names;
    size_t start = 0;
    for (;;) {
        size_t bar = text.find('|', start);
        // After a trailing bar, as in "A|", start equals the text's size; substr allows that and
        // gives an empty name, so the whole list is refused, "A" included.
        std::string one = text.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        if (one.empty()) return {};
        names.push_back(one);
        if (bar == std::string::npos) return names;
        start = bar + 1;
    }
}

// The name becomes part of a file path, so '/' must not get through. The cast matters: isalnum is
// undefined for a negative char.
bool SafeName(const std::string &n) {
    if (n.empty() || n == "." || n == "..") return false;
    for (char c : n)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-')) return false;
    return true;
}

// Needs at least one word, which ParseScript ensures by skipping empty lines. Each branch calls
// need before it reads w[1] or beyond.
ScriptCommand Line(const std::vector<std::string> &w) {
    ScriptCommand c;
    const std::string &op = w[0];
    // Limits count the command word, the message does not: need(2, 4) for a bare "click" reports
    // "takes 1 to 3 argument(s)".
    auto need = [&](size_t lo, size_t hi) {
        if (w.size() < lo || w.size() > hi) throw Bad{"\"" + op + "\" takes " +
                                                      (lo == hi ? std::to_string(lo - 1) : std::to_string(lo - 1) + " to " + std::to_string(hi - 1)) +
                                                      " argument(s)"};
    };
    if (op == "wait" || op == "snap") {
        need(2, 2);
        c.op = op == "wait" ? ScriptCommand::Op::Wait : ScriptCommand::Op::Snap;
        c.name = w[1];
        if (c.op == ScriptCommand::Op::Snap && !SafeName(c.name))
            throw Bad{"a snapshot name may hold only letters, digits, '.', '_' and '-'"};
        if (c.op == ScriptCommand::Op::Wait) {
            c.names = WindowNames(c.name);
            if (c.names.empty()) throw Bad{"\"wait\" names windows as NAME or NAME|NAME..., not \"" + c.name + "\""};
        }
    } else if (op == "click" || op == "down") {
        need(2, 4);
        c.op = op == "click" ? ScriptCommand::Op::Click : ScriptCommand::Op::Down;
        c.point = Point(w[1]);
        // Modifiers may come in either order, and a repeated one just sets the same bit again.
        for (size_t i = 2; i < w.size(); ++i) {
            if (w[i] == "shift") c.modifiers |= kModShift;
            else if (w[i] == "option") c.modifiers |= kModOption;
            else throw Bad{"unknown modifier \"" + w[i] + "\" (shift, option)"};
        }
    } else if (op == "drag" || op == "up") {
        need(2, 2);
        c.op = op == "drag" ? ScriptCommand::Op::Drag : ScriptCommand::Op::Up;
        c.point = Point(w[1]);
    } else if (op == "track" || op == "choose") {
        need(3, 3);
        c.op = op == "track" ? ScriptCommand::Op::Track : ScriptCommand::Op::Choose;
        c.point = Point(w[1]);
        // Coordinates, "@cmd:" and an offset all parse as points, so they have to be turned away
        // here.
        if (c.point.kind != ScriptPoint::Kind::Control || c.point.hasOffset)
            throw Bad{"\"" + op + "\" needs a control as @SIG:ID"};
        c.value = Whole(w[2], op == "track" ? "value" : "item");
    } else if (op == "type") {
        need(2, 2);
        c.op = ScriptCommand::Op::Type;
        c.name = w[1];
        for (char ch : c.name)
            if (static_cast<unsigned char>(ch) < 0x21 || static_cast<unsigned char>(ch) > 0x7E)
                throw Bad{"\"type\" takes printable characters"};
    } else if (op == "key") {
        need(2, 2);
        c.op = ScriptCommand::Op::Key;
        if (w[1] == "return") c.key = Key::Return;
        else if (w[1] == "escape") c.key = Key::Escape;
        else if (w[1] == "space") c.key = Key::Space;
        else if (w[1] == "tab") c.key = Key::Tab;
        else if (w[1] == "up") c.key = Key::Up;
        else if (w[1] == "down") c.key = Key::Down;
        else if (w[1] == "left") c.key = Key::Left;
        else if (w[1] == "right") c.key = Key::Right;
        else if (w[1] == "backspace") c.key = Key::Backspace;
        else throw Bad{"unknown key \"" + w[1] + "\" (return, escape, space, tab, up, down, left, right, backspace)"};
    } else {
        throw Bad{"unknown command \"" + op + "\""};
    }
    return c;
}

}  // namespace

// Stops at the first bad line with the commands before it still in *out, so the result must be
// checked before *out is used. A script without commands succeeds and leaves *out empty.
bool ParseScript(const std::string &text, std::vector<ScriptCommand> *out, std::string *error) {
    std::istringstream in(text);
    std::string line;
    int number = 0;
    out->clear();
    while (std::getline(in, line)) {
        // Counted before blank and comment lines are skipped, so the number in an error matches
        // the line in the script.
        ++number;
        size_t hash = line.find('#');
        // Cut before the words are split, so no argument, the text of "type" included, can hold a
        // '#'.
        if (hash != std::string::npos) line.erase(hash);
        // Splitting on white space also drops the '\r' of a line ending in CR LF.
        std::istringstream words(line);
        std::vector<std::string> w;
        std::string word;
        while (words >> word) w.push_back(word);
        if (w.empty()) continue;
        try {
            ScriptCommand c = Line(w);
            c.line = number;
            out->push_back(c);
        } catch (const Bad &b) {
            if (error) *error = std::to_string(number) + ": " + b.text;
            return false;
        }
    }
    return true;
}

}  // namespace display
