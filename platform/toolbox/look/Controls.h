// The drawing of the standard controls on a canvas. Look.h's port-based functions call these; tests and
// benchmarks may call them on a plain pixel buffer.
#ifndef PLATFORM_TOOLBOX_LOOK_CONTROLS_H
#define PLATFORM_TOOLBOX_LOOK_CONTROLS_H

#include "Canvas.h"
#include "Fonts.h"

#include <string>
#include <vector>

namespace [[gnu::visibility("default")]] look {

enum class Align { Left, Center, Right };

// Lines of text broken at spaces (and at line breaks) to fit width; a word wider than width is broken
// between characters. Always at least one line.
std::vector<std::u32string> WrapLines(const Font &font, const std::u32string &text, int width);
int LineHeight(const Font &font);

// Text inside r (clipped to it), top-aligned. Without wrap one line, cut with an ellipsis when too wide.
void DrawTextBox(const Canvas &c, const Rect &r, const std::u32string &text, const Font &font, Align align,
                 Color colour, bool wrap);

void DrawWindowBackground(const Canvas &c, const Rect &r);
void DrawPushButton(const Canvas &c, const Rect &r, const std::u32string &title, bool isDefault, bool pressed,
                    bool enabled);
void DrawCheckBox(const Canvas &c, const Rect &r, const std::u32string &title, bool checked, bool pressed,
                  bool enabled);
Rect SliderThumbRect(const Rect &r, int32_t minimum, int32_t maximum, int32_t value);
void DrawSlider(const Canvas &c, const Rect &r, int32_t minimum, int32_t maximum, int32_t value, bool pressed,
                bool enabled);
void DrawPopup(const Canvas &c, const Rect &r, const std::u32string &item, bool pressed, bool enabled);
int MenuItemHeight();
int MenuInset();
int MenuWidth(const std::vector<std::u32string> &items);
void DrawMenu(const Canvas &c, const Rect &r, const std::vector<std::u32string> &items, int highlighted,
              int checked);
void DrawStaticText(const Canvas &c, const Rect &r, const std::u32string &text, bool enabled, Align align);
void DrawEditText(const Canvas &c, const Rect &r, const std::u32string &text, bool focused, bool selected, bool enabled);
void DrawGroupBox(const Canvas &c, const Rect &r, const std::u32string &title);
void DrawColorSwatch(const Canvas &c, const Rect &r, const RGBColor &colour, bool enabled, bool pressed);
// alertType: stop 0, note 1, caution 2.
void DrawAlertIcon(const Canvas &c, const Rect &r, int alertType);

}  // namespace look

#endif
