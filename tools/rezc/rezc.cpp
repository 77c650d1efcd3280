// rezc: compiles a resource source file into a resource file, written through the platform's own
// Resource Manager.
//
//   rezc -o OUTPUT.rsrc SOURCE.r      compile
//   rezc --dump FILE.rsrc             list the resources of a file (string lists with their strings)
//
// The source format:
//
//   # A comment runs from '#' or '//' to the end of the line.
//   resource 'STR#' (128, "Slider labels") {     // type, ID (-32768..32767), optional name
//       "First string",                          // string lists: any number of strings
//       "Second " "string",                      // adjacent strings are joined
//   };
//   resource 'STR ' (200) { "One string" };      // 'STR ': exactly one string
//   resource 'DATA' (1) { $"0001 FFAB" $"00" };  // any other type: bytes in hex
//
// Strings are UTF-8 in the source and stored in Mac OS Roman; a character that Mac OS Roman lacks is an
// error. Escapes: \" \\ \' \n (byte 13, the classic line end) \r \t and \xHH for one raw byte. A string,
// as a name, holds at most 255 bytes. Errors are reported as FILE:LINE: message, and no output is written.
#include <Platform/CoreFoundation.h>
#include <Platform/Files.h>
#include <Platform/Memory.h>
#include <Platform/Resources.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// One parsed resource. The data holds the finished bytes as they go into the file, including
// string counts and length bytes, so the writer needs no knowledge of types. The line is where the
// resource began and serves errors about the resource as a whole.
struct SourceResource {
    ResType type = 0;
    ResID id = 0;
    bool hasName = false;
    std::string name;  // Mac OS Roman
    std::vector<unsigned char> data;
    int line = 0;
};

// Thrown from anywhere in the parser and caught in main, so the first error ends the compilation.
struct CompileError {
    int line;
    std::string message;
};

const ResType kStringList = FOUR_CHAR_CODE('S', 'T', 'R', '#');
const ResType kString = FOUR_CHAR_CODE('S', 'T', 'R', ' ');

// UTF-8 text to Mac OS Roman through the platform's strings.
bool ToMacRoman(const std::string &utf8, std::string *out) {
    if (utf8.empty()) {
        out->clear();
        return true;
    }
    // The conversion below takes a C string, which would end at an embedded zero byte and silently
    // lose the rest.
    if (utf8.find('\0') != std::string::npos) return false;
    CFStringRef s = CFStringCreateWithCString(kCFAllocatorDefault, utf8.c_str(), kCFStringEncodingUTF8);
    if (!s) return false;
    // A Mac OS Roman character takes one byte and never less than one in UTF-8, so the source
    // length plus the terminator is always enough. For example, "é" shrinks from two bytes to one.
    // A failure below therefore means a character that cannot be stored, not a short buffer.
    std::vector<char> buffer(utf8.size() + 1);
    Boolean ok = CFStringGetCString(s, buffer.data(), (CFIndex)buffer.size(), kCFStringEncodingMacRoman);
    CFRelease(s);
    if (!ok) return false;
    *out = buffer.data();
    return true;
}

// A recursive descent parser over one cursor. Each Parse function leaves the cursor just behind
// what it has read, and Peek skips blanks and comments before it looks. Lines are counted only in
// SkipSpace, so no other function may step over a line end; strings and hex data refuse one for
// that reason too. Any error leaves by exception, so callers never see half a result.
class Parser {
public:
    explicit Parser(std::string text) : text_(std::move(text)) {}

    std::vector<SourceResource> Parse() {
        std::vector<SourceResource> out;
        std::set<std::pair<ResType, ResID>> seen;
        // Blanks are skipped before each test of the end, so trailing blank lines or comments do
        // not start another resource.
        for (SkipSpace(); pos_ < text_.size(); SkipSpace()) {
            SourceResource r = ParseResource();
            // Type and ID together form the key: 'STR#' 128 and 'STR ' 128 may both exist. The
            // error names the line of the second definition.
            if (!seen.insert({r.type, r.id}).second) {
                char message[96];
                std::snprintf(message, sizeof message, "a resource of this type with ID %d is defined already", r.id);
                throw CompileError{r.line, message};
            }
            out.push_back(std::move(r));
        }
        return out;
    }

private:
    [[noreturn]] void Fail(const std::string &message) const { throw CompileError{line_, message}; }

    void SkipSpace() {
        while (pos_ < text_.size()) {
            char c = text_[pos_];
            if (c == '\n') {
                ++line_, ++pos_;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++pos_;
            } else if (c == '#' || (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/')) {
                while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
            } else {
                break;
            }
        }
    }
    // Moves past blanks and comments even when the answer is false, but never past the character
    // itself; the caller does that.
    bool Peek(char c) {
        SkipSpace();
        return pos_ < text_.size() && text_[pos_] == c;
    }
    void Expect(char c, const char *what) {
        if (!Peek(c)) Fail(std::string("expected ") + what);
        ++pos_;
    }

    SourceResource ParseResource() {
        SourceResource r;
        r.line = line_;
        // The word must be followed by a space or tab, so "resources" is refused, and so is a type
        // quote written directly against it.
        if (text_.compare(pos_, 8, "resource") != 0 ||
            (pos_ + 8 < text_.size() && text_[pos_ + 8] != ' ' && text_[pos_ + 8] != '\t'))
            Fail("expected 'resource'");
        pos_ += 8;
        r.type = ParseType();
        Expect('(', "'(' before the resource ID");
        r.id = ParseID();
        if (Peek(',')) {
            ++pos_;
            SkipSpace();
            r.name = ParseStrings("the resource name");
            // Kept apart from the text so that an explicit empty name is still passed on as a name
            // of length zero, not as no name.
            r.hasName = true;
        }
        Expect(')', "')' after the resource ID and name");
        Expect('{', "'{' to open the resource's contents");
        std::vector<std::pair<int, std::string>> strings;
        // Peek has skipped the blanks, so when the text has not ended, the cursor stands on the
        // first character of an item.
        while (!Peek('}')) {
            if (pos_ >= text_.size()) Fail("the resource's contents are not closed with '}'");
            int itemLine = line_;
            if (text_[pos_] == '"') {
                if (r.type != kStringList && r.type != kString)
                    Fail("strings are only for 'STR#' and 'STR ' resources; give other types hex data $\"...\"");
                strings.emplace_back(itemLine, ParseStrings("a string"));
            } else if (text_[pos_] == '$') {
                if (r.type == kStringList || r.type == kString) Fail("a string resource holds strings, not hex data");
                // Hex blocks append straight to the resource's data, so blocks separated by commas
                // give the same bytes as adjacent ones. Strings are collected first instead,
                // because their count must precede them.
                do ParseHex(&r.data);
                while (Peek('$'));
            } else {
                Fail("expected a string or hex data");
            }
            // A comma may also follow the last item, since the loop then meets the closing brace.
            // Without a comma only the brace may come next.
            if (Peek(',')) ++pos_;
            else if (pos_ >= text_.size()) Fail("the resource's contents are not closed with '}'");
            else if (!Peek('}')) Fail("expected ',' or '}'");
        }
        ++pos_;
        Expect(';', "';' after the resource");

        // A list starts with its count in two bytes, high byte first: 300 strings give 01 2C. An
        // empty list is allowed and gives 00 00. The limit keeps the count within a signed 16-bit
        // index, the kind Dump passes to GetIndString.
        if (r.type == kStringList) {
            if (strings.size() > 0x7FFF) Fail("too many strings in one list");
            r.data.push_back((unsigned char)(strings.size() >> 8));
            r.data.push_back((unsigned char)strings.size());
        } else if (r.type == kString && strings.size() != 1) {
            throw CompileError{r.line, "a 'STR ' resource holds exactly one string"};
        }
        // Each string is stored as a length byte and its text. ParseStrings has limited the size
        // to 255, so the cast loses nothing. The single string "Hi" gives 02 48 69, and a list
        // holding just that string gives 00 01 02 48 69.
        for (const auto &s : strings) {
            r.data.push_back((unsigned char)s.second.size());
            r.data.insert(r.data.end(), s.second.begin(), s.second.end());
        }
        return r;
    }

    ResType ParseType() {
        SkipSpace();
        // Six characters must remain: two quotes and exactly four between them. Blanks inside
        // count, so 'STR ' needs its trailing space.
        if (pos_ + 6 > text_.size() || text_[pos_] != '\'' || text_[pos_ + 5] != '\'')
            Fail("expected a resource type of four characters in single quotes, such as 'STR#'");
        ResType type = 0;
        for (size_t i = 1; i <= 4; ++i) {
            unsigned char c = (unsigned char)text_[pos_ + i];
            if (c < 0x20 || c > 0x7E) Fail("a resource type is four printable ASCII characters");
            // The first character ends up in the highest byte, so 'STR#' becomes 0x53545223, the
            // layout the constants above are compared with.
            type = (type << 8) | c;
        }
        pos_ += 6;
        return type;
    }

    ResID ParseID() {
        SkipSpace();
        size_t start = pos_;
        if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
        long value = 0;
        size_t digits = 0;
        while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
            value = value * 10 + (text_[pos_++] - '0');
            // Stopping at the seventh digit keeps the value far from overflow however long the
            // number is. More than five digits is refused below, even with leading zeros: 00128 is
            // accepted, 000128 is not.
            if (++digits > 6) break;
        }
        if (digits == 0) Fail("expected the resource ID, a number");
        // Reading the first character is in range here because at least one digit has been found
        // at or behind it.
        if (text_[start] == '-') value = -value;
        if (digits > 5 || value < -32768 || value > 32767) Fail("a resource ID lies between -32768 and 32767");
        return (ResID)value;
    }

    // One or more adjacent string literals, joined, in Mac OS Roman.
    std::string ParseStrings(const char *what) {
        std::string out;
        do {
            out += ParseString();
        } while (Peek('"'));
        // The limit applies to the joined text after conversion, since the length must fit one
        // byte. 200 letters "é" take 400 bytes in the source but pass as 200.
        if (out.size() > 255) Fail(std::string(what) + " is longer than 255 bytes");
        return out;
    }

    std::string ParseString() {
        if (!Peek('"')) Fail("expected a string in double quotes");
        ++pos_;
        // Ordinary text waits as UTF-8 in pendingText until flush converts it, while out holds
        // finished Mac OS Roman bytes. Converting whole runs rather than single bytes keeps
        // multi-byte characters together.
        std::string out, pendingText;
        auto flush = [&] {
            std::string roman;
            if (!ToMacRoman(pendingText, &roman))
                Fail("the string holds a character that Mac OS Roman cannot store (or invalid UTF-8)");
            out += roman;
            pendingText.clear();
        };
        for (;;) {
            // Refusing the line end here makes a missing quote show up on its own line and keeps
            // the line count right.
            if (pos_ >= text_.size() || text_[pos_] == '\n') Fail("the string is not closed");
            char c = text_[pos_++];
            if (c == '"') break;
            if (c != '\\') {
                pendingText.push_back(c);
                continue;
            }
            if (pos_ >= text_.size()) Fail("the string is not closed");
            char e = text_[pos_++];
            switch (e) {
                case '"': pendingText.push_back('"'); break;
                case '\\': pendingText.push_back('\\'); break;
                case '\'': pendingText.push_back('\''); break;
                // Both \n and \r store byte 13.
                case 'n': pendingText.push_back('\r'); break;
                case 'r': pendingText.push_back('\r'); break;
                case 't': pendingText.push_back('\t'); break;
                case 'x': {
                    int value = 0;
                    for (int k = 0; k < 2; ++k) {
                        int digit = pos_ < text_.size() ? HexDigit(text_[pos_]) : -1;
                        if (digit < 0) Fail("\\x takes two hex digits");
                        value = value * 16 + digit;
                        ++pos_;
                    }
                    // The text before the escape must be converted first to keep the order, and
                    // the raw byte must bypass the conversion. In "A\x8EB", A is flushed, byte 8E
                    // is appended as it is, and B waits for the final flush. This way even \x00
                    // can be stored, though a zero byte typed in the source is refused.
                    flush();
                    out.push_back((char)value);
                    break;
                }
                // A backslash at the end of a line lands here as well, so strings cannot be
                // continued that way.
                default: Fail(std::string("unknown escape \\") + e);
            }
        }
        flush();
        return out;
    }

    // The caller has already seen the '$', so it is skipped unchecked. The quote must follow it
    // directly, without a blank.
    void ParseHex(std::vector<unsigned char> *data) {
        ++pos_;  // '$'
        if (pos_ >= text_.size() || text_[pos_] != '"') Fail("hex data is written $\"0A1B...\"");
        ++pos_;
        // Holds the first digit of a pair, or -1 when none is waiting. Blanks do not reset it, so
        // "0 1" is the one byte 01.
        int high = -1;
        for (;;) {
            if (pos_ >= text_.size() || text_[pos_] == '\n') Fail("the hex data is not closed");
            char c = text_[pos_++];
            if (c == '"') break;
            if (c == ' ' || c == '\t') continue;
            int digit = HexDigit(c);
            if (digit < 0) Fail(std::string("'") + c + "' is no hex digit");
            if (high < 0) {
                high = digit;
            } else {
                data->push_back((unsigned char)(high * 16 + digit));
                high = -1;
            }
        }
        // Checked for each block, so a pair cannot be split between two adjacent blocks.
        if (high >= 0) Fail("hex data needs an even number of digits");
    }

    static int HexDigit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    std::string text_;
    // Index of the next unread byte; it may equal the text's size, so each read is preceded by a
    // bounds check.
    size_t pos_ = 0;
    int line_ = 1;
};

// The reverse of ParseType: the highest byte comes out first.
std::string TypeText(ResType t) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) s.push_back((char)(t >> shift));
    return s;
}

// Returns false so that callers can report and give up in one statement. Unlike the parser's
// function of the same name, it does not throw.
bool Fail(const std::string &message) {
    std::fprintf(stderr, "rezc: %s\n", message.c_str());
    return false;
}

// Builds the file under a temporary name beside the output and renames it at the end, so an
// earlier output stays intact until the new file is complete. Being in the same folder keeps both
// names on one file system, which rename needs.
bool WriteResources(const std::vector<SourceResource> &resources, const std::string &output) {
    const std::string temp = output + ".rezc-tmp";
    FSSpec theSpec;
    OSErr err = PlatformFSSpecFromPath(temp.c_str(), &theSpec);
    // Removes what an interrupted run may have left behind. File not found is the usual answer and
    // no error.
    if (err == noErr) err = FSpDelete(&theSpec);
    if (err != noErr && err != fnfErr) return Fail(output + ": cannot prepare the output (error " + std::to_string(err) + ")");
    FSpCreateResFile(&theSpec, FOUR_CHAR_CODE('h', 'y', 'p', 'l'), FOUR_CHAR_CODE('r', 's', 'r', 'c'), smRoman);
    // The call above returns nothing; its outcome can only be read through ResError.
    if (ResError() != noErr) return Fail(output + ": cannot create (error " + std::to_string(ResError()) + ")");
    ResFileRefNum ref = FSpOpenResFile(&theSpec, fsRdWrPerm);
    if (ref == kResFileNotOpened) {
        FSpDelete(&theSpec);
        return Fail(output + ": cannot open (error " + std::to_string(ResError()) + ")");
    }
    bool ok = true;
    for (const SourceResource &r : resources) {
        Handle h = NewHandle((Size)r.data.size());
        if (!h) {
            ok = Fail("out of memory");
            break;
        }
        // An empty vector may hand out a null pointer, which memcpy must not be given even for
        // zero bytes.
        if (!r.data.empty()) std::memcpy(*h, r.data.data(), r.data.size());
        // A Pascal string: the length byte, then the text. The parser's limit of 255 bytes makes
        // it fit the 256 exactly.
        unsigned char name[256];
        name[0] = (unsigned char)r.name.size();
        std::memcpy(name + 1, r.name.data(), r.name.size());
        // On success the handle belongs to the resource file, which releases it on closing, so it
        // must not be disposed of here. On failure it is still ours, hence the disposal below.
        AddResource(h, r.type, r.id, r.hasName ? name : nullptr);
        if (ResError() != noErr) {
            DisposeHandle(h);
            ok = Fail("cannot add resource '" + TypeText(r.type) + "' " + std::to_string(r.id) + " (error " +
                      std::to_string(ResError()) + ")");
            break;
        }
    }
    if (ok) {
        UpdateResFile(ref);
        if (ResError() != noErr) ok = Fail(output + ": cannot write (error " + std::to_string(ResError()) + ")");
    }
    // Runs on success and failure alike, and before the rename or deletion, so the file is no
    // longer open when its name changes or goes.
    CloseResFile(ref);
    if (ok && std::rename(temp.c_str(), output.c_str()) != 0)
        ok = Fail(output + ": " + std::strerror(errno));
    if (!ok) FSpDelete(&theSpec);
    return ok;
}

// Walks types, then the resources of each type, by index; both indexes start at 1. The calls with
// a 1 in their names look only at the current resource file, so resources of other open files stay
// out of the listing.
bool Dump(const std::string &path) {
    ResFileRefNum ref = PlatformOpenResFilePath(path.c_str(), fsRdPerm);
    if (ref == kResFileNotOpened) return Fail(path + ": not a readable resource file (error " + std::to_string(ResError()) + ")");
    for (SInt16 typeIndex = 1; typeIndex <= Count1Types(); ++typeIndex) {
        ResType t;
        Get1IndType(&t, typeIndex);
        SInt16 count = Count1Resources(t);
        for (SInt16 i = 1; i <= count; ++i) {
            Handle h = Get1IndResource(t, i);
            if (!h) continue;
            ResID id;
            ResType type;
            Str255 name;
            GetResInfo(h, &id, &type, name);
            // The name has no terminator, so its length byte serves as the print precision.
            std::printf("'%s' %d \"%.*s\" %ld bytes\n", TypeText(type).c_str(), id, name[0], (const char *)name + 1,
                        (long)GetHandleSize(h));
            if (type == kStringList) {
                Size size = GetHandleSize(h);
                const unsigned char *p = reinterpret_cast<const unsigned char *>(*h);
                // Data shorter than the two count bytes is listed as a list without strings, so
                // nothing is read beyond the handle.
                unsigned count2 = size >= 2 ? (p[0] << 8 | p[1]) : 0;
                for (unsigned k = 1; k <= count2; ++k) {
                    Str255 s;
                    GetIndString(s, id, (SInt16)k);
                    CFStringRef text = CFStringCreateWithPascalString(kCFAllocatorDefault, s, kCFStringEncodingMacRoman);
                    std::printf("  %u: \"%s\"\n", k, text ? PlatformCFStringUTF8(text) : "");
                    CFRelease(text);
                }
            }
        }
    }
    CloseResFile(ref);
    return true;
}

}  // namespace

// The exit status is 0 for success, 1 when reading, compiling or writing fails, and 2 for wrong
// arguments.
int main(int argc, char **argv) {
    if (argc == 3 && std::strcmp(argv[1], "--dump") == 0) return Dump(argv[2]) ? 0 : 1;
    if (argc != 4 || std::strcmp(argv[1], "-o") != 0) {
        std::fprintf(stderr, "usage: rezc -o OUTPUT.rsrc SOURCE.r\n       rezc --dump FILE.rsrc\n");
        return 2;
    }
    const std::string output = argv[2], source = argv[3];
    // Binary mode hands the parser the bytes unchanged; it treats a carriage return as a blank.
    std::ifstream in(source, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "rezc: %s: cannot be read\n", source.c_str());
        return 1;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::vector<SourceResource> resources;
    try {
        // The whole source is parsed before anything is written, so an error even in the last
        // resource leaves the output alone. A source without resources is no error and yields an
        // empty resource file.
        resources = Parser(buffer.str()).Parse();
    } catch (const CompileError &e) {
        std::fprintf(stderr, "%s:%d: error: %s\n", source.c_str(), e.line, e.message.c_str());
        return 1;
    }
    return WriteResources(resources, output) ? 0 : 1;
}
