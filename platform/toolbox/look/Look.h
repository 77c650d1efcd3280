// The look of the toolbox: how standard controls, window backgrounds, menus and text are drawn.
//
// Ownership: the look helper owns platform/toolbox/look/ from now on. This first version was written by
// the toolbox core so both could build; replace LookStandIn.cpp (plain boxes) with the real drawing and
// keep these declarations (add more freely; ask before changing one the toolbox calls).
// Build: platform/toolbox/sources.cmake includes look/sources.cmake (yours) and compiles LookStandIn.cpp
// only while that file exists, so delete it when your port-based implementation lands.
//
// Contract for every Draw function:
// - draws into `port` (a window port or an offscreen world) in its local coordinates, inside `r`, and
//   respects the port's clip rectangle;
// - leaves the current port, the pen and the port's fore/back colours as they were;
// - texts are UTF-8 (the toolbox converts Mac OS Roman short strings before calling); a text too long
//   for its place is cut (with an ellipsis where that reads better), never drawn outside `r`.
#ifndef PLATFORM_TOOLBOX_LOOK_LOOK_H
#define PLATFORM_TOOLBOX_LOOK_LOOK_H

#include <Platform/QuickDraw.h>

// Exported from the platform library so that tests and benchmarks can draw controls into worlds.
#pragma GCC visibility push(default)

enum LookFontKind { kLookSystemFont = 0, kLookSmallFont = 1, kLookBoldSystemFont = 2 };
enum LookAlign { kLookAlignLeft = 0, kLookAlignCenter = 1, kLookAlignRight = 2 };

// Window content background (the whole port rectangle, usually).
void LookDrawWindowBackground(CGrafPtr port, const Rect *r);

// A push button; isDefault gives the default (Return) button its emphasis; pressed while the mouse is
// held down inside it; !enabled greys it.
void LookDrawPushButton(CGrafPtr port, const Rect *r, const char *title, bool isDefault, bool pressed,
                        bool enabled);

// A check box with its title to the right of the box.
void LookDrawCheckBox(CGrafPtr port, const Rect *r, const char *title, bool checked, bool pressed, bool enabled);

// A horizontal slider: track and thumb. pressed while the thumb is being dragged.
void LookDrawSlider(CGrafPtr port, const Rect *r, SInt32 minimum, SInt32 maximum, SInt32 value, bool pressed,
                    bool enabled);
// The thumb's rectangle for a value. The toolbox maps the mouse to values with it, so: the thumb's
// horizontal position must move linearly with the value between its place at `minimum` and at `maximum`
// (clamp value into the range; minimum >= maximum puts the thumb at the left end).
Rect LookSliderThumbRect(const Rect *r, SInt32 minimum, SInt32 maximum, SInt32 value);

// A closed pop-up menu button showing the text of the chosen item.
void LookDrawPopup(CGrafPtr port, const Rect *r, const char *itemText, bool pressed, bool enabled);
// An open menu: items top to bottom, each LookMenuItemHeight() high, starting at r->Top (plus
// LookMenuInset()); `highlighted` and `checked` are 1-based item numbers, 0 for none.
void LookDrawMenu(CGrafPtr port, const Rect *r, const char *const *items, int count, int highlighted, int checked);
int LookMenuItemHeight(void);
// Space above the first item and below the last inside an open menu's rectangle.
int LookMenuInset(void);
// Width an open menu needs to show all items.
int LookMenuWidth(const char *const *items, int count);

// Static text, wrapped at word boundaries to the rectangle's width, top-aligned.
void LookDrawStaticText(CGrafPtr port, const Rect *r, const char *text, bool enabled);

// Text in general: one font, alignment, colour; wrap breaks lines at word boundaries to r's width.
void LookDrawText(CGrafPtr port, const Rect *r, const char *text, LookFontKind font, LookAlign align,
                  const RGBColor *colour, bool wrap);
// Advance width in pixels of one line of text.
int LookTextWidth(const char *text, LookFontKind font);
// Height of one line (ascent + descent + leading).
int LookLineHeight(LookFontKind font);
// Height the text takes when wrapped to `width`.
int LookWrappedTextHeight(const char *text, LookFontKind font, int width);

// A one-line text field: the text on white in a thin frame; focused, an accent ring and a caret after
// the text; selected, the text on the selection colour (the next key replaces it).
void LookDrawEditText(CGrafPtr port, const Rect *r, const char *text, bool focused, bool selected, bool enabled);

// The icon of a standard alert (stop 0, note 1, caution 2) inside r (about 32 x 32).
void LookDrawAlertIcon(CGrafPtr port, const Rect *r, SInt16 alertType);

// A titled group box: the title in the small font along the top, a faint rounded panel below it.
void LookDrawGroupBox(CGrafPtr port, const Rect *r, const char *title);
// A colour well: a rounded frame around the colour; pressed while the mouse is held in it.
void LookDrawColorSwatch(CGrafPtr port, const Rect *r, const RGBColor *colour, bool enabled, bool pressed);

#pragma GCC visibility pop

#endif
