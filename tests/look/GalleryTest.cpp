// Every standard control in every state, drawn into one world and written as gallery.png beside the test
// binary, for a person to look at; the test itself checks only that the picture was made and holds ink.
#include "TestPng.h"

#include <Platform/QuickDraw.h>
#include <Platform/QuickDrawText.h>

#include "toolbox/look/Look.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Takes int so that callers can pass loop arithmetic; each edge is then narrowed to 16 bits, so
// coordinates must stay within SInt16. The order is SetRect's (left, top, right, bottom), not that
// of Rect's own fields.
Rect R(int left, int top, int right, int bottom) {
    Rect r;
    SetRect(&r, SInt16(left), SInt16(top), SInt16(right), SInt16(bottom));
    return r;
}

// A short string (length byte first) from a C string of Mac OS Roman bytes.
std::basic_string<unsigned char> P(const char *s) {
    // The count is cut to one byte, so text must be at most 255 bytes. A \x escape in the source
    // counts as one byte.
    std::basic_string<unsigned char> out(1, static_cast<unsigned char>(std::strlen(s)));
    out.append(reinterpret_cast<const unsigned char *>(s));
    return out;
}

// Text goes in a box 720 wide and 16 high; from left 20 it ends at 740, inside the 760-wide world.
void Label(CGrafPtr port, int left, int top, const char *text) {
    Rect r = R(left, top, left + 720, top + 16);
    const RGBColor grey{0x6000, 0x6000, 0x6600};
    LookDrawText(port, &r, text, kLookSmallFont, kLookAlignLeft, &grey, false);
}

TEST(LookGallery, DrawsEveryControlInEveryState) {
    PrivateHome();
    const int W = 760, H = 600;
    GWorldPtr w = MakeWorld(W, H, 0, 0, 0);
    ASSERT_TRUE(w);
    Rect all = R(0, 0, W, H);
    // Must come before the controls, which are drawn over it.
    LookDrawWindowBackground(w, &all);

    // The row order fixes the columns below: i = 0 normal, 1 pressed, 2 disabled.
    struct State {
        const char *name;
        bool pressed, enabled;
    } states[] = {{"normal", false, true}, {"pressed", true, true}, {"disabled", false, false}};

    Label(w, 20, 10, "Push buttons: normal, pressed, disabled; default below");
    for (int i = 0; i < 3; ++i) {
        Rect b = R(20 + i * 120, 28, 120 + i * 120, 48);
        LookDrawPushButton(w, &b, "Cancel", false, states[i].pressed, states[i].enabled);
        Rect d = R(20 + i * 120, 56, 120 + i * 120, 76);
        LookDrawPushButton(w, &d, "OK", true, states[i].pressed, states[i].enabled);
    }
    // Only 70 pixels wide for a 19-character caption, to show how a long title is treated. The
    // third column ends at 360, so this button stands clear of it.
    Rect tight = R(400, 28, 470, 48);
    LookDrawPushButton(w, &tight, "Select Entire Frame", false, false, true);

    Label(w, 20, 90, "Check boxes: off/on x normal, pressed, disabled");
    for (int i = 0; i < 3; ++i)
        for (int on = 0; on < 2; ++on) {
            Rect c = R(20 + i * 150, 108 + on * 22, 160 + i * 150, 126 + on * 22);
            LookDrawCheckBox(w, &c, on ? "Keep proportions" : "Any channel", on != 0, states[i].pressed,
                             states[i].enabled);
        }

    Label(w, 20, 160, "Sliders: 0, 35, 100 x normal, pressed, disabled");
    const SInt32 values[] = {0, 35, 100};
    for (int i = 0; i < 3; ++i)
        for (int v = 0; v < 3; ++v) {
            // For i = 2, v = 2 this gives 380, 226, 540, 246, just above the next label at 256.
            Rect s = R(20 + i * 180, 178 + v * 24, 180 + i * 180, 198 + v * 24);
            LookDrawSlider(w, &s, 0, 100, values[v], states[i].pressed, states[i].enabled);
        }

    Label(w, 20, 256, "Pop-up buttons and an open menu (item 2 highlighted, item 1 checked)");
    for (int i = 0; i < 3; ++i) {
        Rect p = R(20 + i * 180, 274, 180 + i * 180, 294);
        LookDrawPopup(w, &p, i == 0 ? "NTSC (720 \xC3\x97 480)" : "PAL", states[i].pressed, states[i].enabled);
    }
    const char *items[] = {"NTSC", "PAL", "HD (1280 \xC3\x97 720)", "A longer item that is cut in the menu"};
    // The height allows an inset above and below and four rows, so it must change with the items
    // array and the count passed to LookDrawMenu.
    Rect menu = R(560, 256, 740, 256 + 2 * LookMenuInset() + 4 * LookMenuItemHeight());
    LookDrawMenu(w, &menu, items, 4, 2, 1);

    Label(w, 20, 320, "Static text: wrapped left, centred, disabled");
    Rect t1 = R(20, 338, 260, 398);
    LookDrawStaticText(w, &t1,
                       "Pixels of the region whose red, green and blue lie under the thresholds are replaced "
                       "by the chosen colour. Caf\xC3\xA9 \xE2\x80\x93 \xC3\x85ngstr\xC3\xB6m \xE2\x80\xA6 "
                       "and the rest of this text is clipped at the bottom.",
                       true);
    Rect t2 = R(280, 338, 520, 356);
    LookDrawText(w, &t2, "Centred text", kLookSystemFont, kLookAlignCenter, nullptr, false);
    Rect t3 = R(280, 360, 520, 378);
    LookDrawStaticText(w, &t3, "Disabled text", false);
    Rect t4 = R(280, 382, 520, 398);
    LookDrawText(w, &t4, "Bold system font", kLookBoldSystemFont, kLookAlignLeft, nullptr, false);

    Label(w, 20, 410, "Group box with colour swatches (normal, pressed, disabled) and alert icons");
    Rect group = R(20, 428, 300, 520);
    LookDrawGroupBox(w, &group, "Colours");
    const RGBColor swatches[] = {{0xFFFF, 0x2000, 0x1000}, {0x0000, 0x7000, 0xFFFF}, {0x2000, 0xC000, 0x4000}};
    for (int i = 0; i < 3; ++i) {
        Rect s = R(40 + i * 80, 458, 100 + i * 80, 498);
        // Here enabled comes before pressed, the reverse of the button and slider calls: i = 1 is
        // the pressed swatch, i = 2 the disabled one.
        LookDrawColorSwatch(w, &s, &swatches[i], i != 2, i == 1);
    }
    for (int i = 0; i < 3; ++i) {
        Rect icon = R(330 + i * 50, 440, 362 + i * 50, 472);
        LookDrawAlertIcon(w, &icon, SInt16(i));
    }

    // QuickDraw text calls in the world itself.
    SetGWorld(w, nullptr);
    // These calls name no world: they draw into the port set just above, and colour, size, face
    // and pen position carry over from call to call.
    const RGBColor ink{0x1000, 0x1000, 0x1400};
    RGBForeColor(&ink);
    TextSize(18);
    MoveTo(20, 556);
    // DrawString gets Mac OS Roman bytes, so é is the single byte 8E, where the Look calls above
    // are given UTF-8 (C3 A9).
    DrawString(P("QuickDraw DrawString, 18 px: Caf\x8E \xD0 \xA5 \xC9").c_str());
    TextSize(12);
    TextFace(italic | underline);
    MoveTo(20, 580);
    DrawString(P("Italic underlined, 12 px.").c_str());
    // Replaces italic and underline rather than adding to them. With no MoveTo, the next string
    // starts where the last one left the pen.
    TextFace(bold);
    DrawString(P("  Bold too.").c_str());
    TextFace(normal);

    // Written before the ink check, so the picture is there to look at even when that check fails.
    const std::string path = std::string(QM_LOOK_OUT_DIR) + "/gallery.png";
    ASSERT_TRUE(WriteWorldPng(w, path)) << path;
    // Each comparison adds 0 or 1, so this counts the pixels with luma below 80.
    int dark = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) dark += PixelAt(w, x, y).Luma() < 80;
    EXPECT_GT(dark, 1000);
    DisposeGWorld(w);
}

}  // namespace
