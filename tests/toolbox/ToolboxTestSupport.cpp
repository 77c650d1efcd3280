/*
 * Gives the toolbox tests a headless environment, windows built from nib XML, and ways to read and
 * compare what those windows show. A static object sets the environment before any test body runs,
 * so tests need no set-up call of their own. Pixel access goes through PixelAt, which reads the
 * window's pixel map directly; the counting helpers and the PNG writer build on it. Failures while
 * making a nib or window are recorded as test failures and also come back as null, so callers can
 * stop early.
 */
#include "ToolboxTestSupport.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace tbtest {

void UseHeadless() {
    setenv("HITOOLBOX_DISPLAY", "headless", 1);
    unsetenv("HITOOLBOX_SCRIPT");
    unsetenv("HITOOLBOX_SNAPSHOTS");
    // Being static, the folder is made once per process; a second call sets the same paths again.
    static std::string home = TempDir();
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
}

namespace {
struct Setup {
    Setup() { UseHeadless(); }
} gSetup;
}  // namespace

std::string TempDir() {
    // mkdtemp replaces the six X characters in place, so the template must be a writable array and
    // not a literal. The returned pointer refers to this array and is copied into the string
    // before the array goes away.
    char templ[] = "/tmp/qm-toolbox-XXXXXX";
    const char *d = mkdtemp(templ);
    return d ? d : "/tmp";
}

IBNibRef NibFromText(const std::string &xml) {
    IBNibRef nib = nullptr;
    OSStatus r = PlatformCreateNibReferenceFromText(xml.data(), xml.size(), &nib);
    EXPECT_EQ(r, noErr) << PlatformNibLastError();
    return nib;
}

WindowRef WindowFromText(const std::string &xml, const char *name) {
    IBNibRef nib = NibFromText(xml);
    if (!nib) return nullptr;
    WindowRef w = nullptr;
    OSStatus r = CreateWindowFromNib(nib, CFSTR(""), &w);
    EXPECT_EQ(r, kIBCarbonRuntimeCantFindObject);
    CFStringRef n = CFStringCreateWithCString(nullptr, name, kCFStringEncodingUTF8);
    r = CreateWindowFromNib(nib, n, &w);
    CFRelease(n);
    EXPECT_EQ(r, noErr) << PlatformNibLastError();
    DisposeNibReference(nib);
    return w;
}

// ASSERT_TRUE leaves only this function, so the calling test runs on after a rejected script
// unless it checks for failures itself.
void Script(const std::string &lines) { ASSERT_TRUE(PlatformHeadlessScript(lines.c_str())) << lines; }

OSType Code(const char *four) { return FOUR_CHAR_CODE(four[0], four[1], four[2], four[3]); }

// The lookup status is dropped; the result stays null unless the call fills it in.
ControlRef Control(WindowRef w, const char *sig, SInt32 id) {
    ControlID cid = {Code(sig), id};
    ControlRef c = nullptr;
    GetControlByID(w, &cid, &c);
    return c;
}

Px PixelAt(WindowRef w, int x, int y) {
    PixMapHandle pm = GetPortPixMap(GetWindowPort(w));
    // Pixels are four bytes in the order alpha, red, green, blue. Rows are rowBytes apart, which
    // may be more than 4 * width. Nothing checks x and y against the bounds.
    const uint8_t *p = reinterpret_cast<const uint8_t *>((*pm)->baseAddr) + y * (*pm)->rowBytes + 4 * x;
    return Px{p[0], p[1], p[2], p[3]};
}

std::vector<Px> Pixels(WindowRef w, const Rect &r) {
    std::vector<Px> v;
    for (int y = r.Top; y < r.Bottom; ++y)
        for (int x = r.Left; x < r.Right; ++x) v.push_back(PixelAt(w, x, y));
    return v;
}

// The comparison is strict: red 200, green 100, blue 50 has luma (600 + 600 + 50) / 10 = 125,
// which counts for below = 126 but not for 125.
int DarkPixels(WindowRef w, const Rect &r, int below) {
    int n = 0;
    for (const Px &p : Pixels(w, r))
        if (p.Luma() < below) ++n;
    return n;
}

int Differences(const std::vector<Px> &a, const std::vector<Px> &b) {
    int n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i]) ++n;
    return n;
}

std::string SavePng(WindowRef w, const std::string &name) {
    Rect r;
    GetWindowPortBounds(w, &r);
    std::string path = std::string(QM_TOOLBOX_OUT_DIR) + "/" + name + ".png";
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return "";
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here, so this branch releases the writer and the file
    // for every later libpng call.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return "";
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, r.Right, r.Bottom, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(size_t(r.Right) * 4);
    for (int y = 0; y < r.Bottom; ++y) {
        for (int x = 0; x < r.Right; ++x) {
            Px p = PixelAt(w, x, y);
            row[4 * x] = p.r;
            row[4 * x + 1] = p.g;
            row[4 * x + 2] = p.b;
            row[4 * x + 3] = 255;
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return path;
}

bool PngSize(const std::string &path, int *width, int *height) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    // 24 bytes reach just past the height: 8 signature, 4 chunk length, 4 chunk type, then width
    // and height, high byte first. Width bytes 00 00 01 40 give 320. On failure the outputs are
    // left untouched.
    unsigned char head[24];
    size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    static const unsigned char sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (n < 24 || std::memcmp(head, sig, 8) != 0 || std::memcmp(head + 12, "IHDR", 4) != 0) return false;
    *width = (head[16] << 24) | (head[17] << 16) | (head[18] << 8) | head[19];
    *height = (head[20] << 24) | (head[21] << 16) | (head[22] << 8) | head[23];
    return true;
}

}  // namespace tbtest
