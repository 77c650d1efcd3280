// The headless display's input scripts: one command a line, '#' starts a comment.
//
//   wait NAME[|NAME...]       until a window of that nib name (any of them) is frontmost (fails after 5 s)
//   click POINT [shift] [option]
//   down POINT [shift] [option]
//   drag POINT                the mouse moved with the button held
//   up POINT
//   track @SIG:ID VALUE       drag a slider's thumb to VALUE as a person would
//   choose @SIG:ID ITEM       open a pop-up menu and pick item ITEM (1-based)
//   key return|escape|space|tab|up|down|left|right|backspace
//   type TEXT                 the characters of TEXT (printable, no spaces) typed one by one
//   snap NAME                 PNG of the frontmost window as $HITOOLBOX_SNAPSHOTS/NAME.png
//
// POINT: X,Y in window coordinates; @SIG:ID the centre of that control; @cmd:CODE the centre of the push
// button sending CODE. In SIG and CODE '_' stands for a space (@cmd:ok__). Either control form may be
// followed by +DX,DY: then the point is that offset from the control's top-left corner.
#ifndef PLATFORM_DISPLAY_SCRIPT_H
#define PLATFORM_DISPLAY_SCRIPT_H

#include "display/Display.h"

#include <cstdint>
#include <string>
#include <vector>

namespace display {

struct ScriptPoint {
    enum class Kind { XY, Control, Command } kind = Kind::XY;
    double x = 0, y = 0;      // XY
    uint32_t signature = 0;   // Control
    int32_t id = 0;           // Control
    uint32_t command = 0;     // Command
    bool hasOffset = false;   // +DX,DY from the control's top-left
    double dx = 0, dy = 0;
};

struct ScriptCommand {
    enum class Op { Wait, Click, Down, Drag, Up, Track, Choose, Key, Type, Snap } op = Op::Wait;
    int line = 0;
    std::string name;  // Wait (as written), Snap; Type: the characters
    std::vector<std::string> names;  // Wait: the windows any of which ends the wait
    ScriptPoint point;
    uint32_t modifiers = 0;
    int32_t value = 0;  // Track: the value; Choose: the item
    Key key = Key::Other;
};

// Parses a whole script; false with "LINE: what is wrong" in *error at the first bad line.
bool ParseScript(const std::string &text, std::vector<ScriptCommand> *out, std::string *error);

}  // namespace display

#endif
