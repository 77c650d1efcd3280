// Nib files: our own XML description of windows and their controls (resources/README.md), read with
// pugixml and checked completely when the reference is made, so that making a window later can fail only
// for a missing window or an unregistered custom class.
#include "ToolboxInternal.h"

#include <pugixml.hpp>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

namespace {

// Text behind PlatformNibLastError. Successful calls clear it, while the paramErr checks at the
// top of the functions here leave the previous text in place.
std::string gNibError;
// References made here and not yet disposed of. Others are turned away before they are read
// through.
std::set<IBNibRef> gLiveNibs;

// 16 MiB, or 16,777,216 bytes, tested while a file is being read.
constexpr size_t kMaxNibBytes = 16u << 20;

// Carries a finished message, with place and line, from deep inside the parser to MakeReference,
// which turns it into an error code.
struct Malformed {
    std::string text;
};

// Turns the XML into window specs in one pass and throws Malformed at the first problem. Unknown
// elements and attributes are errors, so a misspelt name is reported instead of being ignored.
class Parser {
public:
    Parser(const std::string &where, const char *text, size_t length) : where_(where), text_(text, length) {}

    // Windows are appended as they are finished. If a later one is malformed, the earlier ones are
    // already in the list, and the caller must discard it.
    void Parse(std::vector<tb::WindowSpec> *out) {
        pugi::xml_document doc;
        pugi::xml_parse_result r = doc.load_buffer(text_.data(), text_.size(), pugi::parse_default, pugi::encoding_utf8);
        if (!r) throw Malformed{At(size_t(r.offset)) + "not well-formed XML: " + r.description()};
        pugi::xml_node root = doc.document_element();
        if (std::strcmp(root.name(), "nib") != 0) throw Malformed{At(root) + "the root element must be <nib>"};
        // The root takes no attributes, so the first one found ends the parse.
        for (pugi::xml_attribute a : root.attributes())
            throw Malformed{At(root) + "unknown attribute \"" + a.name() + "\" of <nib>"};
        std::set<std::string> names;
        for (pugi::xml_node n : root.children()) {
            if (n.type() != pugi::node_element) {
                if (n.type() == pugi::node_pcdata && !Blank(n.value()))
                    throw Malformed{At(n) + "text outside a window"};
                continue;
            }
            if (std::strcmp(n.name(), "window") != 0)
                throw Malformed{At(n) + "unknown element <" + n.name() + "> (expected <window>)"};
            tb::WindowSpec w = Window(n);
            // Names must be unique because CreateWindowFromNib looks a window up by name and stops
            // at the first match.
            if (!names.insert(w.name).second) throw Malformed{At(n) + "a second window named \"" + w.name + "\""};
            out->push_back(std::move(w));
        }
    }

private:
    std::string where_;
    // Kept beside the parsed document so that At can turn a byte offset into a line number.
    std::string text_;

    static bool Blank(const char *s) {
        for (; *s; ++s)
            if (!std::strchr(" \t\r\n", *s)) return false;
        return true;
    }

    std::string At(size_t offset) const {
        size_t line = 1;
        for (size_t i = 0; i < offset && i < text_.size(); ++i)
            if (text_[i] == '\n') ++line;
        return where_ + ":" + std::to_string(line) + ": ";
    }
    std::string At(pugi::xml_node n) const { return At(size_t(n.offset_debug() < 0 ? 0 : n.offset_debug())); }

    long long Integer(pugi::xml_node n, const char *attr, const char *value, long long lo, long long hi) const {
        // strtoll sets errno on overflow but does not reset it on success, so an old ERANGE would
        // otherwise reject a good number.
        errno = 0;
        char *end = nullptr;
        long long v = std::strtoll(value, &end, 10);
        // An empty value needs its own test, since strtoll reads it as 0 with nothing left over.
        // Leftover characters catch values such as "12px".
        if (!*value || *end || errno == ERANGE)
            throw Malformed{At(n) + "\"" + attr + "\" must be a whole number, not \"" + value + "\""};
        if (v < lo || v > hi)
            throw Malformed{At(n) + "\"" + attr + "\" is " + value + ", outside " + std::to_string(lo) + ".." +
                            std::to_string(hi)};
        return v;
    }

    // The comparison is case-sensitive, so "True" is an error.
    bool Flag(pugi::xml_node n, pugi::xml_attribute a) const {
        std::string v = a.value();
        if (v == "true" || v == "yes" || v == "1") return true;
        if (v == "false" || v == "no" || v == "0") return false;
        throw Malformed{At(n) + "\"" + a.name() + "\" must be true or false, not \"" + v + "\""};
    }

    OSType Code(pugi::xml_node n, pugi::xml_attribute a) const {
        std::string v = a.value();
        // The length is counted in bytes, so four letters with an accented one among them are too
        // long in UTF-8.
        if (v.size() != 4) throw Malformed{At(n) + "\"" + a.name() + "\" must be four characters, not \"" + v + "\""};
        for (unsigned char ch : v)
            if (ch < 0x20 || ch > 0x7E)
                throw Malformed{At(n) + "\"" + a.name() + "\" must be four printable ASCII characters"};
        return FOUR_CHAR_CODE(v[0], v[1], v[2], v[3]);
    }

    // Reads one window and its controls, and enforces the rules that span controls: unique IDs,
    // and at most one default and one cancel button.
    tb::WindowSpec Window(pugi::xml_node n) {
        tb::WindowSpec w;
        bool hasW = false, hasH = false;
        for (pugi::xml_attribute a : n.attributes()) {
            std::string name = a.name();
            if (name == "name") w.name = a.value();
            else if (name == "title") w.title = a.value();
            else if (name == "width") w.width = int(Integer(n, "width", a.value(), 1, 4096)), hasW = true;
            else if (name == "height") w.height = int(Integer(n, "height", a.value(), 1, 4096)), hasH = true;
            else throw Malformed{At(n) + "unknown attribute \"" + name + "\" of <window>"};
        }
        // A missing name and an empty one are treated alike. The title may be left out.
        if (w.name.empty()) throw Malformed{At(n) + "a <window> needs a name"};
        if (!hasW || !hasH) throw Malformed{At(n) + "window \"" + w.name + "\" needs a width and a height"};
        std::set<std::pair<OSType, SInt32>> ids;
        bool hasDefault = false, hasCancel = false;
        for (pugi::xml_node c : n.children()) {
            if (c.type() != pugi::node_element) {
                if (c.type() == pugi::node_pcdata && !Blank(c.value()))
                    throw Malformed{At(c) + "text outside a control"};
                continue;
            }
            if (std::strcmp(c.name(), "control") != 0)
                throw Malformed{At(c) + "unknown element <" + c.name() + "> (expected <control>)"};
            tb::ControlSpec s = Control(c);
            // Signature and number count as a pair: two controls may share a signature if their
            // numbers differ. Controls without a signature are not compared.
            if (s.hasID && !ids.insert({s.id.Signature, s.id.ID}).second)
                throw Malformed{At(c) + "a second control with the same signature and id"};
            if (s.isDefault && hasDefault) throw Malformed{At(c) + "a second default button"};
            if (s.isCancel && hasCancel) throw Malformed{At(c) + "a second cancel button"};
            // Only a flag set to true counts, so any number of buttons may say default="false".
            hasDefault |= s.isDefault;
            hasCancel |= s.isCancel;
            w.controls.push_back(std::move(s));
        }
        return w;
    }

    // Works in three steps: the kind with its usual range, then the attributes, then the checks
    // that need all of them. Rules that depend on several attributes must stay in the last step,
    // because attributes can come in any order.
    tb::ControlSpec Control(pugi::xml_node n) {
        tb::ControlSpec s;
        // Fetched by name ahead of the loop, so that attributes limited to one kind can be checked
        // even when they are written before "kind".
        std::string kind = n.attribute("kind").value();
        // These ranges are starting values that min and max override. A slider with only min="20"
        // runs from 20 to 100, and one with only min="150" fails below because min is above max.
        if (kind == "button") s.kind = tb::ControlKind::PushButton, s.minimum = 0, s.maximum = 1;
        else if (kind == "checkbox") s.kind = tb::ControlKind::CheckBox, s.minimum = 0, s.maximum = 1;
        else if (kind == "slider") s.kind = tb::ControlKind::Slider, s.minimum = 0, s.maximum = 100;
        else if (kind == "popup") s.kind = tb::ControlKind::Popup;
        else if (kind == "statictext") s.kind = tb::ControlKind::StaticText;
        else if (kind == "custom") s.kind = tb::ControlKind::Custom, s.minimum = 0, s.maximum = 1;
        else if (kind.empty()) throw Malformed{At(n) + "a <control> needs a kind"};
        else throw Malformed{At(n) + "unknown control kind \"" + kind + "\""};
        bool hasBounds = false, hasSig = false, hasIdNumber = false, hasMin = false, hasMax = false, hasValue = false;
        for (pugi::xml_attribute a : n.attributes()) {
            std::string name = a.name();
            if (name == "kind") continue;
            if (name == "bounds") {
                s.bounds = Bounds(n, a.value());
                hasBounds = true;
            } else if (name == "sig") {
                s.id.Signature = Code(n, a);
                hasSig = true;
            } else if (name == "id") {
                // Integer limits the number to the 32-bit range, so the cast loses nothing. The
                // same holds for min, max and value.
                s.id.ID = SInt32(Integer(n, "id", a.value(), INT32_MIN, INT32_MAX));
                hasIdNumber = true;
            } else if (name == "command") {
                s.command = Code(n, a);
            } else if (name == "title") {
                s.title = a.value();
            } else if (name == "min" || name == "max" || name == "value") {
                SInt32 v = SInt32(Integer(n, name.c_str(), a.value(), INT32_MIN, INT32_MAX));
                if (name == "min") s.minimum = v, hasMin = true;
                if (name == "max") s.maximum = v, hasMax = true;
                if (name == "value") s.value = v, hasValue = true;
            } else if (name == "live") {
                // The kind is checked before the value, so even live="false" is refused on
                // anything but a slider.
                if (s.kind != tb::ControlKind::Slider) throw Malformed{At(n) + "\"live\" is for sliders only"};
                s.liveTracking = Flag(n, a);
            } else if (name == "default" || name == "cancel") {
                if (s.kind != tb::ControlKind::PushButton)
                    throw Malformed{At(n) + "\"" + name + "\" is for push buttons only"};
                (name == "default" ? s.isDefault : s.isCancel) = Flag(n, a);
            } else if (name == "hidden") {
                s.hidden = Flag(n, a);
            } else if (name == "disabled") {
                s.disabled = Flag(n, a);
            } else if (name == "class") {
                if (s.kind != tb::ControlKind::Custom) throw Malformed{At(n) + "\"class\" is for custom controls only"};
                s.classID = a.value();
            } else if (name == "align") {
                std::string v = a.value();
                if (s.kind != tb::ControlKind::StaticText) throw Malformed{At(n) + "\"align\" is for static text only"};
                if (v == "left") s.align = 0;
                else if (v == "center") s.align = 1;
                else if (v == "right") s.align = 2;
                else throw Malformed{At(n) + "\"align\" must be left, center or right"};
            } else if (name == "bold") {
                if (s.kind != tb::ControlKind::StaticText) throw Malformed{At(n) + "\"bold\" is for static text only"};
                s.bold = Flag(n, a);
            } else {
                throw Malformed{At(n) + "unknown attribute \"" + name + "\" of a " + kind + " control"};
            }
        }
        if (!hasBounds) throw Malformed{At(n) + "a <control> needs bounds"};
        if (hasIdNumber && !hasSig) throw Malformed{At(n) + "an \"id\" needs a \"sig\""};
        // A signature alone is enough to give the control an ID, while a number without a
        // signature was refused just above.
        s.hasID = hasSig;
        if (s.kind == tb::ControlKind::Custom && s.classID.empty())
            throw Malformed{At(n) + "a custom control needs a class"};
        for (pugi::xml_node c : n.children()) {
            // Whitespace used to indent the items is passed over; other text directly inside a
            // control is an error.
            if (c.type() == pugi::node_pcdata && Blank(c.value())) continue;
            if (c.type() != pugi::node_element || std::strcmp(c.name(), "item") != 0)
                throw Malformed{At(c) + "a control may hold only <item> elements"};
            if (s.kind != tb::ControlKind::Popup) throw Malformed{At(c) + "<item> is for pop-up menus only"};
            if (c.first_attribute()) throw Malformed{At(c) + "<item> takes no attributes"};
            for (pugi::xml_node t : c.children())
                if (t.type() != pugi::node_pcdata && t.type() != pugi::node_cdata)
                    throw Malformed{At(t) + "an <item> holds only its text"};
            s.items.push_back(c.text().get());
        }
        if (s.kind == tb::ControlKind::Popup) {
            if (s.items.empty()) throw Malformed{At(n) + "a pop-up menu needs at least one <item>"};
            if (hasMin || hasMax) throw Malformed{At(n) + "a pop-up menu's range is its items"};
            // Pop-up values count items from 1. Three items give the range 1..3 with 1 chosen by
            // default, and value="4" is refused below.
            s.minimum = 1;
            s.maximum = SInt32(s.items.size());
            if (!hasValue) s.value = 1;
        } else if (!hasValue) {
            // Without a value, a control starts at its minimum, which may have come from the file:
            // a slider with min="20" starts at 20.
            s.value = s.minimum;
        }
        if (s.minimum > s.maximum) throw Malformed{At(n) + "min is above max"};
        // Comes after the defaults are filled in, so it tests the final range and value whichever
        // attributes were given.
        if (s.value < s.minimum || s.value > s.maximum) throw Malformed{At(n) + "value lies outside min..max"};
        return s;
    }

    // Splits at the commas in the order top, left, bottom, right: "10,20,30,120" gives a rectangle
    // 20 high and 100 wide.
    Rect Bounds(pugi::xml_node n, const char *v) const {
        long long parts[4];
        std::string text = v;
        size_t start = 0;
        for (int i = 0; i < 4; ++i) {
            size_t comma = text.find(',', start);
            // The first three numbers must be followed by a comma and the fourth must not. "1,2,3"
            // fails at the third number, and a fifth number makes the fourth fail.
            if ((i < 3) != (comma != std::string::npos))
                throw Malformed{At(n) + "bounds must be four numbers top,left,bottom,right, not \"" + text + "\""};
            std::string piece = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            while (!piece.empty() && piece.front() == ' ') piece.erase(piece.begin());
            while (!piece.empty() && piece.back() == ' ') piece.pop_back();
            // The limits are those of a 16-bit integer, so the SInt16 casts below keep the value.
            // An empty piece, as in "1,,3,4", is refused by Integer.
            parts[i] = Integer(n, "bounds", piece.c_str(), -32768, 32767);
            start = comma + 1;
        }
        Rect r;
        r.Top = SInt16(parts[0]);
        r.Left = SInt16(parts[1]);
        r.Bottom = SInt16(parts[2]);
        r.Right = SInt16(parts[3]);
        // Equal edges are allowed, so a control may have zero width or height.
        if (r.Bottom < r.Top || r.Right < r.Left) throw Malformed{At(n) + "bounds with bottom above top or right left of left"};
        return r;
    }
};

// Shared end of the three ways to make a reference. Exceptions from parsing stop here and become
// error codes. The half-filled record is freed by its unique_ptr, and the output is written only
// on success.
OSStatus MakeReference(const std::string &where, const char *text, size_t length, IBNibRef *out) {
    auto nib = std::make_unique<OpaqueIBNibRef>();
    nib->path = where;
    try {
        Parser(where, text, length).Parse(&nib->windows);
    } catch (const Malformed &m) {
        gNibError = m.text;
        return kPlatformNibMalformedErr;
    } catch (const std::bad_alloc &) {
        gNibError = where + ": out of memory";
        return memFullErr;
    }
    gNibError.clear();
    *out = nib.release();
    // Without this entry, the functions taking a reference would refuse it.
    gLiveNibs.insert(*out);
    return noErr;
}

}  // namespace

namespace tb {
// Lets code outside this file supply the text that PlatformNibLastError returns.
void SetNibError(const std::string &text) { gNibError = text; }
}  // namespace tb

// A null pointer with length 0 counts as empty text, which then fails as malformed because it has
// no root element. The placeholder name stands where a path would be in messages.
OSStatus PlatformCreateNibReferenceFromText(const char *xml, size_t length, IBNibRef *outNibRef) {
    if (outNibRef) *outNibRef = nullptr;
    if (!outNibRef || (!xml && length)) return paramErr;
    return MakeReference("(nib text)", xml ? xml : "", length, outNibRef);
}

OSStatus PlatformCreateNibReferenceFromFile(const char *path, IBNibRef *outNibRef) {
    if (outNibRef) *outNibRef = nullptr;
    if (!path || !outNibRef) return paramErr;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        gNibError = std::string(path) + ": cannot be read: " + std::strerror(errno);
        return kIBCarbonRuntimeCantFindNibFile;
    }
    std::string text;
    char buf[65536];
    // The last read usually comes up short and puts the stream in a failed state, yet its bytes
    // still count. A file of 100,000 bytes arrives as 65,536 and then 34,464, and the next read
    // gets nothing and ends the loop.
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        text.append(buf, size_t(in.gcount()));
        // Tested after each chunk, so an oversized file is dropped early instead of being read to
        // its end.
        if (text.size() > kMaxNibBytes) {
            gNibError = std::string(path) + ": larger than a nib file can be";
            return kPlatformNibMalformedErr;
        }
    }
    // Tells a real read error from the normal end of the file, as both end the loop. Without it, a
    // truncated text would go to the parser.
    if (in.bad()) {
        gNibError = std::string(path) + ": read error";
        return kIBCarbonRuntimeCantFindNibFile;
    }
    return MakeReference(path, text.data(), text.size(), outNibRef);
}

// Finds the file in the bundle and leaves the reading to PlatformCreateNibReferenceFromFile. A
// missing file and an unusable path return the same code, and only the message tells them apart.
OSStatus CreateNibReferenceWithCFBundle(CFBundleRef inBundle, CFStringRef inNibName, IBNibRef *outNibRef) {
    if (outNibRef) *outNibRef = nullptr;
    if (!inBundle || !inNibName || !outNibRef) return paramErr;
    std::string name = tb::CFStringUtf8(inNibName);
    CFURLRef url = CFBundleCopyResourceURL(inBundle, inNibName, CFSTR("nib"), nullptr);
    if (!url) {
        gNibError = "the bundle has no nib file \"" + name + ".nib\"";
        return kIBCarbonRuntimeCantFindNibFile;
    }
    std::vector<UInt8> path(kPlatformMaxPath);
    bool ok = CFURLGetFileSystemRepresentation(url, true, path.data(), CFIndex(path.size()));
    // The URL came from a Copy function, so it must be released here. Doing so before testing the
    // result covers both outcomes.
    CFRelease(url);
    if (!ok) {
        gNibError = "the nib file \"" + name + ".nib\" has no usable path";
        return kIBCarbonRuntimeCantFindNibFile;
    }
    return PlatformCreateNibReferenceFromFile(reinterpret_cast<const char *>(path.data()), outNibRef);
}

// Looks the name up among the specs parsed earlier and does not read the file again, so one
// reference can make the same window several times.
OSStatus CreateWindowFromNib(IBNibRef inNibRef, CFStringRef inName, WindowRef *outWindow) {
    if (outWindow) *outWindow = nullptr;
    if (!inNibRef || !gLiveNibs.count(inNibRef) || !inName || !outWindow) return paramErr;
    std::string name = tb::CFStringUtf8(inName);
    for (const tb::WindowSpec &w : inNibRef->windows)
        if (w.name == name) {
            OSStatus r = tb::MakeWindow(w, outWindow);
            // If making the window fails, the message is left alone for the caller to read.
            if (r == noErr) gNibError.clear();
            return r;
        }
    gNibError = inNibRef->path + ": no window named \"" + name + "\"";
    return kIBCarbonRuntimeCantFindObject;
}

// Null and already disposed references are ignored. The entry leaves the live set before the
// record is freed.
void DisposeNibReference(IBNibRef inNibRef) {
    if (!inNibRef || !gLiveNibs.count(inNibRef)) return;
    gLiveNibs.erase(inNibRef);
    delete inNibRef;
}

// The pointer leads into the stored message, which the next nib call may change. Callers that need
// the text longer must copy it.
const char *PlatformNibLastError(void) { return gNibError.c_str(); }
