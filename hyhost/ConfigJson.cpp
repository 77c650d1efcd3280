/*
 * Turns the JSON text of a configuration into a ConfigChanges, and lays one ConfigChanges over
 * another. ReadJsonFile fetches the text, ConfigChangesFromJson has Reader parse it into a tree of
 * Json values and Checker test their kinds and ranges, and MergeChanges then puts the second set
 * on top. Reader knows only the grammar and reports a line and column; the meaning of keys is
 * judged afterwards, and those refusals name the key. A key left out leaves its field unset, so
 * whoever applies the changes can tell "not given" from any value. Refusals are thrown as
 * UsageError, before any changes are returned.
 */
#include "ConfigJson.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <vector>

#include "Error.h"
#include "Values.h"

namespace hyhost {

namespace {

// Far above any configuration (show prints some 250 bytes), far below what could hurt to read.
constexpr size_t kMaxJson = 1 << 20;
// Bounds the recursion of Value, and so the stack. The outermost value has depth 0, so depth 16 is
// still read and 17 refused; a threshold inside its array is at depth 2.
constexpr int kMaxDepth = 16;

// One parsed value; kind says which of the other fields counts. Members stay in the order of the
// text, and their keys are unique because Value refuses a repeated one.
struct Json {
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool boolean = false;
    std::string text;  // a number's own characters, or a string's value
    std::vector<Json> items;
    std::vector<std::pair<std::string, Json>> members;
};

// A strict reader of JSON (RFC 8259): one value, nothing after it but white space.
class Reader {
public:
    // Keeps references, not copies: both strings must outlive the reader.
    Reader(const std::string &text, const std::string &from) : s_(text), from_(from) {}

    Json Document() {
        Json v = Value(0);
        Space();
        if (at_ != s_.size()) Fail("more after the end of the object");
        return v;
    }

    [[noreturn]] void Fail(const std::string &what) const {
        size_t line = 1, column = 1;
        for (size_t i = 0; i < at_ && i < s_.size(); ++i) {
            if (s_[i] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        throw UsageError(from_ + " is not what 'config show --json' prints: " + what + " at line " + std::to_string(line) +
                         ", column " + std::to_string(column));
    }

private:
    void Space() {
        while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r')) ++at_;
    }
    // Skips white space even when the character is not there, so a failed Take may still move at_,
    // but never past anything that matters.
    bool Take(char c) {
        Space();
        if (at_ < s_.size() && s_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    void Expect(char c) {
        if (!Take(c)) Fail(std::string("'") + c + "' expected");
    }
    // Matches at exactly at_, with no white space skipped, and moves only on a match. What follows
    // the word is not looked at: in "truex" the x is left for the caller, which wants a comma, a
    // bracket or the end.
    bool Word(const char *w) {
        const size_t n = std::strlen(w);
        if (s_.compare(at_, n, w) != 0) return false;
        at_ += n;
        return true;
    }

    // Reads one value by recursive descent and leaves at_ just behind it. The first character
    // decides the kind, and each nested value is read one level deeper.
    Json Value(int depth) {
        if (depth > kMaxDepth) Fail("values nested too deep");
        Space();
        if (at_ >= s_.size()) Fail("a value expected");
        Json v;
        const char c = s_[at_];
        if (c == '{') {
            ++at_;
            v.kind = Json::Object;
            // The empty object has to be taken here, since the loop demands a key on every round.
            // For the same reason a comma before the closing brace is refused.
            if (Take('}')) return v;
            do {
                Space();
                // String steps over its first character unchecked, so the quote has to be
                // established here.
                if (at_ >= s_.size() || s_[at_] != '"') Fail("a key in double quotes expected");
                std::string key = String();
                for (const auto &m : v.members)
                    if (m.first == key) Fail("the key " + Excerpt(key) + " given twice");
                Expect(':');
                v.members.emplace_back(std::move(key), Value(depth + 1));
            } while (Take(','));
            Expect('}');
        } else if (c == '[') {
            ++at_;
            v.kind = Json::Array;
            if (Take(']')) return v;
            do {
                v.items.push_back(Value(depth + 1));
            } while (Take(','));
            Expect(']');
        } else if (c == '"') {
            v.kind = Json::String;
            v.text = String();
        } else if (Word("true")) {
            v.kind = Json::Bool;
            v.boolean = true;
        } else if (Word("false")) {
            v.kind = Json::Bool;
        } else if (Word("null")) {
            v.kind = Json::Null;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            v.kind = Json::Number;
            v.text = NumberText();
        } else {
            Fail("a value expected");
        }
        return v;
    }

    // Checks the grammar of a number and returns its characters unconverted, so that Whole and
    // Finite can each convert in their own way and messages can show what was written.
    std::string NumberText() {
        const size_t from = at_;
        auto digits = [&] {
            const size_t d = at_;
            while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9') ++at_;
            return at_ > d;
        };
        if (s_[at_] == '-') ++at_;
        // A leading zero ends the integer part: of 012 only the 0 is taken, and the caller then
        // refuses the 12.
        if (at_ < s_.size() && s_[at_] == '0') {
            ++at_;
        } else if (!digits()) {
            Fail("a number expected");
        }
        if (at_ < s_.size() && s_[at_] == '.') {
            ++at_;
            if (!digits()) Fail("digits after the point expected");
        }
        if (at_ < s_.size() && (s_[at_] == 'e' || s_[at_] == 'E')) {
            ++at_;
            if (at_ < s_.size() && (s_[at_] == '+' || s_[at_] == '-')) ++at_;
            if (!digits()) Fail("digits of the exponent expected");
        }
        return s_.substr(from, at_ - from);
    }

    unsigned Hex4() {
        if (at_ + 4 > s_.size()) Fail("four hex digits expected");
        unsigned v = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = s_[at_++];
            v <<= 4;
            if (h >= '0' && h <= '9') v |= static_cast<unsigned>(h - '0');
            else if (h >= 'a' && h <= 'f') v |= static_cast<unsigned>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F') v |= static_cast<unsigned>(h - 'A' + 10);
            else Fail("four hex digits expected");
        }
        return v;
    }

    // Returns the decoded value and leaves at_ behind the closing quote. Bytes from 0x80 up are
    // copied as they stand; only escapes are converted.
    std::string String() {
        ++at_;  // the opening quote
        std::string out;
        for (;;) {
            if (at_ >= s_.size()) Fail("the string does not end");
            // Unsigned, because as a negative char a byte from 0x80 up would be caught by the
            // control character test below.
            const unsigned char c = static_cast<unsigned char>(s_[at_++]);
            if (c == '"') return out;
            if (c < 0x20) Fail("a control character in a string");
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (at_ >= s_.size()) Fail("the string does not end");
            const char e = s_[at_++];
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    unsigned cp = Hex4();
                    if (cp >= 0xD800 && cp < 0xDC00) {
                        if (!Word("\\u")) Fail("a surrogate pair expected");
                        const unsigned low = Hex4();
                        if (low < 0xDC00 || low >= 0xE000) Fail("a surrogate pair expected");
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    } else if (cp >= 0xDC00 && cp < 0xE000) {
                        Fail("a lone surrogate");
                    }
                    // Writes the code point as UTF-8, in one to four bytes. U+00E9 takes two: 0xC0
                    // | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
                    if (cp < 0x80) {
                        out += static_cast<char>(cp);
                    } else if (cp < 0x800) {
                        out += static_cast<char>(0xC0 | cp >> 6);
                        out += static_cast<char>(0x80 | (cp & 0x3F));
                    } else if (cp < 0x10000) {
                        out += static_cast<char>(0xE0 | cp >> 12);
                        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
                        out += static_cast<char>(0x80 | (cp & 0x3F));
                    } else {
                        out += static_cast<char>(0xF0 | cp >> 18);
                        out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
                        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
                        out += static_cast<char>(0x80 | (cp & 0x3F));
                    }
                    break;
                }
                default: Fail("an unknown escape in a string");
            }
        }
    }

    const std::string &s_;
    const std::string &from_;
    // The next byte to read. It never passes s_.size(), which Word relies on: compare throws for a
    // start beyond the end.
    size_t at_ = 0;
};

const char *KindName(Json::Kind k) {
    switch (k) {
        case Json::Null: return "null";
        case Json::Bool: return "true or false";
        case Json::Number: return "a number";
        case Json::String: return "a string";
        case Json::Array: return "an array";
        case Json::Object: return "an object";
    }
    return "?";
}

// Tests on parsed values, each of which throws with the source and the key in the message. It
// holds a reference, so the name must outlive it.
struct Checker {
    const std::string &from;

    [[noreturn]] void Refuse(const std::string &key, const std::string &what) const {
        throw UsageError(from + ": " + key + " " + what);
    }
    void Want(const std::string &key, const Json &v, Json::Kind kind, const char *what) const {
        if (v.kind != kind) Refuse(key, std::string("needs ") + what + ", not " + KindName(v.kind));
    }
    // The bounds lo and hi go to ReadWholeNumber with the number's own text; n is used only when
    // that succeeds. The message quotes a number as written, and names the kind of anything else.
    int64_t Whole(const std::string &key, const Json &v, int64_t lo, int64_t hi, const char *what) const {
        int64_t n = 0;
        if (v.kind != Json::Number || !ReadWholeNumber(v.text, lo, hi, &n))
            Refuse(key, std::string("needs ") + what + ", not " + (v.kind == Json::Number ? v.text : KindName(v.kind)));
        return n;
    }
    // NumberText has already ruled out words such as inf and nan, so only overflow can fail the
    // test below: strtod makes 1e999 infinite.
    double Finite(const std::string &key, const Json &v) const {
        if (v.kind != Json::Number) Refuse(key, std::string("needs a finite number, not ") + KindName(v.kind));
        const double d = std::strtod(v.text.c_str(), nullptr);
        if (!std::isfinite(d)) Refuse(key, "needs a finite number, not " + Excerpt(v.text));
        return d;
    }
    // Returns the position of the word in the list, counted from 1, and callers store that number
    // as the setting. The order of their lists therefore matters: "all" must come second to give
    // method 2, and "ntsc", "pal", "hd" give media 1, 2, 3.
    int Word(const std::string &key, const Json &v, std::initializer_list<const char *> words) const {
        int n = 1;
        for (const char *w : words) {
            if (v.kind == Json::String && v.text == w) return n;
            ++n;
        }
        // Joins the choices for the message, with "or" before the last: "ntsc", "pal" or "hd".
        n = 1;
        std::string list;
        for (const char *w : words) {
            list += (n > 1 ? (n == static_cast<int>(words.size()) ? " or " : ", ") : "") + std::string("\"") + w + "\"";
            ++n;
        }
        Refuse(key, "needs " + list + ", not " + (v.kind == Json::String ? Excerpt(v.text) : KindName(v.kind)));
    }
};

}  // namespace

ConfigChanges ConfigChangesFromJson(const std::string &text, const std::string &from) {
    Reader reader(text, from);
    const Json doc = reader.Document();
    const Checker check{from};
    if (doc.kind != Json::Object) throw UsageError(from + " needs one JSON object, as 'config show --json' prints, not " + KindName(doc.kind));
    ConfigChanges c;
    // Both forms of the colour are held back until the whole object is read, since they may come
    // in either order and must be compared.
    std::optional<std::array<uint16_t, 3>> wide;
    std::optional<Rgb8> narrow;
    std::string narrowText;
    for (const auto &[key, v] : doc.members) {
        if (key == "thresholds") {
            check.Want(key, v, Json::Array, "three whole percentages from 0 to 100, such as [17, 0, 0]");
            if (v.items.size() != 3) check.Refuse(key, "needs three whole percentages from 0 to 100, such as [17, 0, 0]");
            for (size_t i = 0; i < 3; ++i)
                c.thresholds[i] = static_cast<int>(check.Whole(key, v.items[i], 0, 100, "whole percentages from 0 to 100"));
        } else if (key == "colour" || key == "color") {
            check.Want(key, v, Json::String, "a colour as --colour takes it, such as \"#ff8000\"");
            try {
                narrow = ParseColour(key, v.text);
            } catch (const UsageError &e) {
                throw UsageError(from + ": " + e.what());
            }
            narrowText = v.text;
        } else if (key == "colour16" || key == "color16") {
            check.Want(key, v, Json::Array, "three values from 0 to 65535, such as [65280, 32768, 0]");
            if (v.items.size() != 3) check.Refuse(key, "needs three values from 0 to 65535, such as [65280, 32768, 0]");
            std::array<uint16_t, 3> w{};
            for (size_t i = 0; i < 3; ++i)
                w[i] = static_cast<uint16_t>(check.Whole(key, v.items[i], 0, 65535, "values from 0 to 65535"));
            wide = w;
        } else if (key == "method") {
            c.method = check.Word(key, v, {"any", "all"});
        } else if (key == "region") {
            check.Want(key, v, Json::Object, "an object with left, top, right and bottom");
            const char *edges[4] = {"left", "top", "right", "bottom"};
            // Optional, so that an edge left out can be told from one given as 0. The slots follow
            // the order of edges, which is also the order in which Apply takes the region.
            std::optional<double> r[4];
            for (const auto &[edge, e] : v.members) {
                size_t i = 0;
                while (i < 4 && edge != edges[i]) ++i;
                if (i == 4) check.Refuse("region", "has no " + Excerpt(edge) + ": its keys are left, top, right and bottom");
                r[i] = check.Finite("region " + edge, e);
            }
            if (!r[0] || !r[1] || !r[2] || !r[3]) check.Refuse(key, "needs all four of left, top, right and bottom");
            c.region = std::array<double, 4>{*r[0], *r[1], *r[2], *r[3]};
        } else if (key == "keepProportions") {
            check.Want(key, v, Json::Bool, "true or false");
            c.keepProportions = v.boolean;
        } else if (key == "media") {
            c.media = check.Word(key, v, {"ntsc", "pal", "hd"});
        } else {
            // An unknown key is an error, so a misspelt setting cannot pass unnoticed.
            throw UsageError(from + " has the key " + Excerpt(key) +
                             ", which is none of thresholds, colour, colour16, method, region, keepProportions and media");
        }
    }
    // Both forms, as show prints them, must be the one colour the record stores (each byte x 256).
    if (narrow && wide && (narrow->r != (*wide)[0] >> 8 || narrow->g != (*wide)[1] >> 8 || narrow->b != (*wide)[2] >> 8))
        throw UsageError(from + ": colour " + Excerpt(narrowText) + " and colour16 [" + std::to_string((*wide)[0]) + ", " +
                         std::to_string((*wide)[1]) + ", " + std::to_string((*wide)[2]) + "] are different colours; give one");
    // With both forms present the packed one is used; the check above has found their high bytes
    // equal, and Apply keeps no more than those. Red 255, green 128, blue 0 pack to 0xff8000,
    // which agrees with [65280, 32768, 0].
    if (narrow) {
        c.colour = ConfigChanges::Colour{true, static_cast<uint32_t>(narrow->r << 16 | narrow->g << 8 | narrow->b), {}};
    } else if (wide) {
        c.colour = ConfigChanges::Colour{false, 0, *wide};
    }
    return c;
}

// Reads to the end of the input. The name "-" stands for standard input, which is never closed
// here; a file opened here is closed on each way out of the loop.
std::string ReadJsonFile(const std::string &file) {
    const bool standardInput = file == "-";
    const int fd = standardInput ? STDIN_FILENO : open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw UsageError("--from-json cannot read " + Quote(file) + ": " + std::strerror(errno));
    if (!standardInput) {
        // Opened without waiting (a FIFO with no writer would hang); read as an ordinary file from here.
        const int flags = fcntl(fd, F_GETFL);
        // With the flag left on, a FIFO whose writer is slow would make read fail with EAGAIN,
        // which the loop below reports as an error.
        if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    std::string text;
    char buf[65536];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved first, because close may change errno.
            const int err = errno;
            if (!standardInput) close(fd);
            throw UsageError("--from-json cannot read " + Quote(file) + ": " + std::strerror(err));
        }
        if (n == 0) break;
        text.append(buf, static_cast<size_t>(n));
        // Tested after each block, so endless input is cut off at most one buffer above the limit.
        // Exactly 1 MiB is still accepted.
        if (text.size() > kMaxJson) {
            if (!standardInput) close(fd);
            throw UsageError("--from-json " + Quote(file) + " is larger than any configuration (over 1 MiB)");
        }
    }
    if (!standardInput) close(fd);
    return text;
}

// What is set in over wins, and what is unset there leaves base alone. RunConfig passes the
// options as over, so they beat the JSON wherever they stand on the command line.
void MergeChanges(ConfigChanges &base, const ConfigChanges &over) {
    // Each threshold is merged on its own: 17, 0, 0 with only the second given as 5 becomes 17, 5,
    // 0. A region, by contrast, is replaced whole.
    for (int i = 0; i < 3; ++i)
        if (over.thresholds[i]) base.thresholds[i] = over.thresholds[i];
    if (over.colour) base.colour = over.colour;
    if (over.method) base.method = over.method;
    if (over.region) base.region = over.region;
    if (over.keepProportions) base.keepProportions = over.keepProportions;
    if (over.media) base.media = over.media;
}

}  // namespace hyhost
