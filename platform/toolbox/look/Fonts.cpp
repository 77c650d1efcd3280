// Glyphs come from FreeType, faces from fontconfig's answer for the family asked. Every glyph is rendered
// once per size and style and kept as a pixman mask, so drawing a string is one composite per glyph.
#include "Fonts.h"

#include "BuiltinFont.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include <pixman.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

namespace look {
namespace {

constexpr size_t kMaxCachedGlyphs = 16384;  // past this the cache starts again, so odd texts cannot grow it forever

// Sizes end up in 1 to 512, which also fits the ten bits the glyph cache key reserves for them.
int ClampSize(int px) { return std::clamp(px, 1, 512); }

// One rendered character. The pixman image reads straight from bits without copying, so bits must
// not be resized once image exists, and copying is forbidden because two owners would release the
// same image. The destructor drops the image before the vector goes.
struct Glyph {
    int left = 0;     // from the pen to the first column
    int top = 0;      // from the baseline up to the first row
    int width = 0;
    int height = 0;
    int advance = 0;
    std::vector<uint32_t> bits;  // a8 rows, stride rounded to 4 bytes as pixman wants
    pixman_image_t *image = nullptr;

    Glyph() = default;
    Glyph(const Glyph &) = delete;
    Glyph &operator=(const Glyph &) = delete;
    ~Glyph() {
        if (image) pixman_image_unref(image);
    }
};

// A FreeType face and whether its outlines must be thickened when rendered. It releases nothing
// itself; the Engine's destructor does that.
struct Face {
    FT_Face face = nullptr;
    bool syntheticBold = false;
};

// Holds the FreeType library, the loaded faces and the caches for the whole process. Its methods
// take no lock: the caller must hold mutex during the call and for as long as it uses a returned
// Glyph. The mutex is not recursive, so a function holding it must not call MeasureText or another
// function that locks.
class Engine {
public:
    static Engine &Get() {
        static Engine engine;
        return engine;
    }

    std::mutex mutex;

    // Runs Init first, so the answer is right even before any text has been measured or drawn.
    bool Builtin() {
        Init();
        return builtin_;
    }

    FontMetrics Metrics(const Font &font) {
        Init();
        const int px = ClampSize(font.pixelSize);
        FontMetrics m;
        if (builtin_) {
            // All measures are multiples of the scale. At 18 pixels s is 2, giving ascent 16,
            // descent 4, leading 2 and advance 12, or 14 in bold.
            const int s = BuiltinScale(px);
            m.ascent = 8 * s;
            m.descent = 2 * s;
            m.leading = s;
            m.maxAdvance = 6 * s + ((font.style & kStyleBold) ? s : 0);
            return m;
        }
        // Italic is left out of the key because the slant is applied as a glyph transform and does
        // not change the size metrics read here. The family has the low four bits.
        const uint64_t key = (uint64_t(px) << 8) | (uint64_t(font.style & kStyleBold) << 4) | uint64_t(font.family);
        auto it = metrics_.find(key);
        if (it != metrics_.end()) return it->second;
        Face *f = FaceFor(font);
        // One FT_Face serves every size, so the size has to be set before its metrics are read.
        FT_Set_Pixel_Sizes(f->face, 0, FT_UInt(px));
        const FT_Size_Metrics &sm = f->face->size->metrics;
        // FreeType gives 26.6 fixed point, 64 to a pixel. Ascent and descent round up so that
        // nothing is cut: 700 (10.9 pixels) becomes 11. The height rounds to the nearest pixel.
        m.ascent = int((sm.ascender + 63) >> 6);
        m.descent = int((-sm.descender + 63) >> 6);
        const int height = int((sm.height + 32) >> 6);
        // Rounding both parts up can make them exceed the height, which would otherwise give a
        // negative leading.
        m.leading = std::max(0, height - m.ascent - m.descent);
        m.maxAdvance = int((sm.max_advance + 32) >> 6);
        metrics_[key] = m;
        return m;
    }

    // Returns the cached glyph or renders it now. The reference holds only until the next call,
    // since that call may empty the cache.
    const Glyph &GlyphFor(const Font &font, char32_t cp) {
        Init();
        const int px = ClampSize(font.pixelSize);
        const unsigned style = font.style & (kStyleBold | kStyleItalic);
        // The code point takes 21 bits, enough for 0x10FFFF, then come ten bits of size, three of
        // style and the family from bit 34. A style flag above 4 let through here would run into
        // the family.
        const uint64_t key = uint64_t(cp & 0x1FFFFF) | (uint64_t(px) << 21) | (uint64_t(style) << 31) |
                             (uint64_t(font.family) << 34);
        auto it = glyphs_.find(key);
        if (it != glyphs_.end()) return *it->second;
        if (glyphs_.size() >= kMaxCachedGlyphs) glyphs_.clear();
        auto glyph = std::make_unique<Glyph>();
        if (builtin_)
            RenderBuiltin(*glyph, cp, px, style);
        else
            RenderOutline(*glyph, font, cp, px, style);
        // Blank characters such as the space get no image but are cached all the same, for their
        // advance.
        if (glyph->width > 0 && glyph->height > 0) {
            glyph->image = pixman_image_create_bits(PIXMAN_a8, glyph->width, glyph->height, glyph->bits.data(),
                                                    int(((glyph->width + 3) / 4) * 4));
        }
        // The map holds pointers, so a rehash moves those and not the Glyph being returned.
        return *glyphs_.emplace(key, std::move(glyph)).first->second;
    }

    size_t CacheSize() { return glyphs_.size(); }

private:
    Engine() = default;
    ~Engine() {
        // Glyph images go first, then the faces, then the library, because a face must not be
        // released after the library that owns it.
        glyphs_.clear();
        for (auto &kv : faces_)
            if (kv.second.face) FT_Done_Face(kv.second.face);
        if (library_) FT_Done_FreeType(library_);
        // Nothing else in the platform uses fontconfig; freeing its configuration keeps leak checks quiet.
        if (initDone_) FcFini();
    }

    // Whole multiples only, since the bitmap dots are repeated: 13 pixels gives 1, 18 gives 2, 27
    // gives 3.
    static int BuiltinScale(int px) { return std::max(1, px / 9); }

    void Init() {
        if (initDone_) return;
        // Set before the work, so the choice between outline and bitmap font is made once and not
        // tried again.
        initDone_ = true;
        if (FT_Init_FreeType(&library_) != 0) library_ = nullptr;
        // Every family needs a regular face; if even the sans-serif one is missing, no outline font works.
        if (!library_ || !LoadFace(Family::Sans, false)) {
            builtin_ = true;
            std::fprintf(stderr,
                         "hyplatform: no outline font found through fontconfig; text uses the built-in bitmap font\n");
        }
    }

    static const char *FamilyName(Family f) {
        switch (f) {
            case Family::Serif: return "serif";
            case Family::Mono: return "monospace";
            default: return "sans-serif";
        }
    }

    // Asks fontconfig for the family; returns false when it names no usable scalable font.
    bool LoadFace(Family family, bool bold) {
        const std::pair<Family, bool> id{family, bold};
        if (faces_.count(id)) return true;
        if (missing_.count(id)) return false;
        Face &slot = faces_[id];
        FcPattern *pattern = FcNameParse(reinterpret_cast<const FcChar8 *>(FamilyName(family)));
        if (!pattern) return false;
        FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
        FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
        // FcFontMatch expects both substitutions to have been applied: the configuration's rules
        // first, then defaults for whatever is still unset.
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern *match = FcFontMatch(nullptr, pattern, &result);
        FcPatternDestroy(pattern);
        if (!match) return false;
        FcChar8 *file = nullptr;
        int index = 0;
        // Starts as regular, so a match that reports no weight is thickened when bold was asked
        // for.
        int weight = FC_WEIGHT_REGULAR;
        bool ok = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file;
        if (ok) {
            FcPatternGetInteger(match, FC_INDEX, 0, &index);
            FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
            FT_Face face = nullptr;
            if (FT_New_Face(library_, reinterpret_cast<const char *>(file), index, &face) == 0) {
                // fontconfig returns the nearest font, not an exact one, so the scalable wish in
                // the pattern still has to be checked here.
                if (FT_IS_SCALABLE(face) && FT_Set_Pixel_Sizes(face, 0, kSystemFontSize) == 0) {
                    slot.face = face;
                    // A bold request may be answered with a lighter font; anything below demibold
                    // is thickened during rendering.
                    slot.syntheticBold = bold && weight < FC_WEIGHT_DEMIBOLD;
                } else {
                    FT_Done_Face(face);
                }
            }
        }
        // The file string belongs to the match, so the match has to outlive FT_New_Face.
        FcPatternDestroy(match);
        if (slot.face) return true;
        // This ends the life of slot, which must not be used afterwards.
        faces_.erase(id);
        missing_.insert(id);
        return false;
    }

    // The face for a font: its own family and weight when found, else the regular face of the family, else
    // the sans-serif face (loaded at start-up), emboldened by FreeType where a bold face is missing.
    Face *FaceFor(const Font &font) {
        const bool bold = (font.style & kStyleBold) != 0;
        if (LoadFace(font.family, bold)) return &faces_[{font.family, bold}];
        auto fallback = [&](Family family) -> Face * {
            if (!LoadFace(family, false)) return nullptr;
            Face &regular = faces_[{family, false}];
            if (!bold) return &regular;
            // Adding this entry leaves the reference to the regular one valid, because std::map
            // does not move its elements.
            Face &synth = faces_[{font.family, true}];
            if (!synth.face) {
                // Share the regular outline; a separate FT_Face keeps sizes independent.
                FT_Reference_Face(regular.face);
                // Both entries now hold the same FT_Face, with one reference each for the
                // destructor to release. Size and transform belong to that shared object, so each
                // user sets what it needs first.
                synth.face = regular.face;
                synth.syntheticBold = true;
            }
            return &synth;
        };
        if (Face *f = fallback(font.family)) return f;
        return fallback(Family::Sans);
    }

    // Loads, slants, thickens and rasterises one character, then copies the coverage into g. When
    // loading or rendering fails, g stays blank with an advance of 0.
    void RenderOutline(Glyph &g, const Font &font, char32_t cp, int px, unsigned style) {
        Face *f = FaceFor(font);
        FT_Set_Pixel_Sizes(f->face, 0, FT_UInt(px));
        FT_Matrix shear{0x10000, 0, 0, 0x10000};
        // In 16.16 fixed point this is about 0.22, so a point 10 pixels above the baseline moves
        // some 2.2 pixels to the right.
        if (style & kStyleItalic) shear.xy = 0x3800;  // about 12 degrees
        // Set for upright text too: a null matrix clears the slant an earlier italic glyph may
        // have left on the face.
        FT_Set_Transform(f->face, (style & kStyleItalic) ? &shear : nullptr, nullptr);
        FT_Int32 flags = FT_LOAD_DEFAULT | FT_LOAD_TARGET_LIGHT | FT_LOAD_NO_BITMAP;
        // If the character cannot be loaded, glyph 0, the font's missing-glyph shape, takes its
        // place.
        if (FT_Load_Char(f->face, FT_ULong(cp), flags) != 0 && FT_Load_Glyph(f->face, 0, flags) != 0) return;
        FT_GlyphSlot slot = f->face->glyph;
        // Has to come before rendering, while the slot still holds an outline, and before the
        // advance is read, because thickening widens it.
        if (f->syntheticBold) FT_GlyphSlot_Embolden(slot);
        if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return;
        // Stored before the test for an empty bitmap, so a space still moves the pen.
        g.advance = int((slot->advance.x + 32) >> 6);
        const FT_Bitmap &bm = slot->bitmap;
        if (bm.pixel_mode != FT_PIXEL_MODE_GRAY || bm.width == 0 || bm.rows == 0) return;
        g.left = slot->bitmap_left;
        g.top = slot->bitmap_top;
        g.width = int(bm.width);
        g.height = int(bm.rows);
        const int stride = ((g.width + 3) / 4) * 4;
        g.bits.assign(size_t(stride) * size_t(g.height) / 4, 0);
        auto *dst = reinterpret_cast<uint8_t *>(g.bits.data());
        for (int y = 0; y < g.height; ++y) {
            // A negative pitch is taken as rows stored bottom up, so row y is fetched counting
            // from the other end.
            const uint8_t *src = bm.pitch >= 0 ? bm.buffer + size_t(y) * size_t(bm.pitch)
                                                : bm.buffer + size_t(g.height - 1 - y) * size_t(-bm.pitch);
            std::copy(src, src + g.width, dst + size_t(y) * size_t(stride));
        }
    }

    static void RenderBuiltin(Glyph &g, char32_t cp, int px, unsigned style) {
        const int s = BuiltinScale(px);
        const bool bold = (style & kStyleBold) != 0;
        g.advance = 6 * s + (bold ? s : 0);
        // The space and the no-break space keep only their advance of five columns plus a gap.
        if (cp == ' ' || cp == 0xA0) return;
        const uint8_t *cols = BuiltinGlyphColumns(cp);
        g.left = 0;
        g.top = 7 * s;
        g.width = 5 * s + (bold ? s : 0);
        g.height = 7 * s;
        const int stride = ((g.width + 3) / 4) * 4;
        g.bits.assign(size_t(stride) * size_t(g.height) / 4, 0);
        auto *dst = reinterpret_cast<uint8_t *>(g.bits.data());
        for (int c = 0; c < 5; ++c)
            for (int r = 0; r < 7; ++r) {
                // Every set dot becomes a block s high and s wide, or twice as wide in bold,
                // overlapping the next column. In bold at s = 2 the last column fills pixels 8 to
                // 11 of a width of 12.
                if (!(cols[c] >> r & 1)) continue;
                for (int dy = 0; dy < s; ++dy)
                    for (int dx = 0; dx < s + (bold ? s : 0); ++dx)
                        dst[size_t(r * s + dy) * size_t(stride) + size_t(c * s + dx)] = 255;
            }
    }

    FT_Library library_ = nullptr;
    bool initDone_ = false;
    bool builtin_ = false;
    std::map<std::pair<Family, bool>, Face> faces_;
    std::set<std::pair<Family, bool>> missing_;
    std::unordered_map<uint64_t, FontMetrics> metrics_;
    std::unordered_map<uint64_t, std::unique_ptr<Glyph>> glyphs_;
};

}  // namespace

FontMetrics GetFontMetrics(const Font &font) {
    Engine &e = Engine::Get();
    std::lock_guard<std::mutex> lock(e.mutex);
    return e.Metrics(font);
}

int CapHeight(const Font &font) {
    Engine &e = Engine::Get();
    std::lock_guard<std::mutex> lock(e.mutex);
    // The rise of a capital H above the baseline. If H has no picture, three quarters of the
    // ascent stands in, 9 for an ascent of 12.
    const int top = e.GlyphFor(font, U'H').top;
    return top > 0 ? top : std::max(1, e.Metrics(font).ascent * 3 / 4);
}

int MeasureText(const Font &font, const std::u32string &text) {
    Engine &e = Engine::Get();
    std::lock_guard<std::mutex> lock(e.mutex);
    int width = 0;
    // The same sum of advances that DrawText steps by, so measured and drawn widths agree.
    for (char32_t c : text) width += e.GlyphFor(font, c).advance;
    return width;
}

int DrawText(const Canvas &canvas, const Font &font, int h, int v, const std::u32string &text, Color colour) {
    Engine &e = Engine::Get();
    std::lock_guard<std::mutex> lock(e.mutex);
    pixman_image_t *dst = CanvasImage(canvas);
    // With nothing to paint on, the width is still returned, as it would be after drawing.
    if (!dst) {
        int width = 0;
        for (char32_t c : text) width += e.GlyphFor(font, c).advance;
        return width;
    }
    const uint16_t a = colour.a * 257;
    // pixman wants 16-bit channels already multiplied by alpha, and 257 stretches 255 to 65535.
    // Red 200 at alpha 128 becomes 100, then 25700.
    pixman_color_t pc{uint16_t(colour.r * colour.a / 255 * 257), uint16_t(colour.g * colour.a / 255 * 257),
                      uint16_t(colour.b * colour.a / 255 * 257), a};
    pixman_image_t *src = pixman_image_create_solid_fill(&pc);
    int x = h - canvas.originH;
    const int baseline = v - canvas.originV;
    for (char32_t c : text) {
        // Used up before the next lookup, which could empty the cache and free it.
        const Glyph &g = e.GlyphFor(font, c);
        if (g.image)
            pixman_image_composite32(PIXMAN_OP_OVER, src, g.image, dst, 0, 0, 0, 0, x + g.left, baseline - g.top,
                                     g.width, g.height);
        x += g.advance;
    }
    const int width = x - (h - canvas.originH);
    if ((font.style & kStyleUnderline) && width > 0) {
        const FontMetrics m = e.Metrics(font);
        // One pixel up to size 27, two from 28. With no mask, the composite below fills a plain
        // rectangle.
        const int thick = std::max(1, ClampSize(font.pixelSize) / 14);
        const int y = baseline + std::max(1, m.descent / 2);
        pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, h - canvas.originH, y, width,
                                 thick);
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
    return width;
}

std::u32string TruncateToWidth(const Font &font, const std::u32string &text, int width) {
    // Both MeasureText calls lock the mutex themselves, so they must stay ahead of the lock taken
    // further down, or the thread would block on itself.
    if (MeasureText(font, text) <= width) return text;
    const std::u32string ellipsis = U"\u2026";
    const int room = width - MeasureText(font, ellipsis);
    // Not even one character would fit beside the ellipsis, so the result is empty.
    if (room <= 0) return U"";
    Engine &e = Engine::Get();
    std::lock_guard<std::mutex> lock(e.mutex);
    int used = 0;
    size_t n = 0;
    for (; n < text.size(); ++n) {
        const int adv = e.GlyphFor(font, text[n]).advance;
        if (used + adv > room) break;
        used += adv;
    }
    while (n > 0 && text[n - 1] == U' ') --n;
    // With 6 pixel characters, an ellipsis of 6 and width 40, the room is 34: five characters (30)
    // stay and the result is 36 wide.
    return text.substr(0, n) + ellipsis;
}

bool UsingBuiltinFont() {
    Engine &e = Engine::Get();
    std::lock_guard<std::mutex> lock(e.mutex);
    return e.Builtin();
}

// Counts blank glyphs too, and drops back to 1 when a full cache is emptied for a new glyph.
size_t CachedGlyphCount() {
    Engine &e = Engine::Get();
    std::lock_guard<std::mutex> lock(e.mutex);
    return e.CacheSize();
}

}  // namespace look
