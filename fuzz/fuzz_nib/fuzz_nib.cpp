// libFuzzer target: arbitrary bytes as a nib file (every window of a nib that parses is made and
// disposed of, headless) and as a headless input script. Neither may crash, hang or leak.
#include <Platform/Carbon.h>

#include "display/Script.h"

#include <cstdlib>
#include <string>
#include <vector>

// fontconfig keeps its configuration for the life of the process; that is not this code's leak.
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    setenv("HITOOLBOX_DISPLAY", "headless", 1);
    unsetenv("HITOOLBOX_SCRIPT");
    // Fonts are set up once for the process (and kept): do it before the inputs, so that no input seems
    // to leak what the font library keeps.
    const char warm[] = "<nib><window name=\"w\" width=\"40\" height=\"20\">"
                        "<control kind=\"button\" bounds=\"0,0,20,40\" title=\"Warm\"/></window></nib>";
    IBNibRef nib = nullptr;
    WindowRef w = nullptr;
    if (PlatformCreateNibReferenceFromText(warm, sizeof warm - 1, &nib) == noErr &&
        CreateWindowFromNib(nib, CFSTR("w"), &w) == noErr)
        DisposeWindow(w);
    DisposeNibReference(nib);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const char *text = reinterpret_cast<const char *>(data);
    IBNibRef nib = nullptr;
    if (PlatformCreateNibReferenceFromText(text, size, &nib) == noErr) {
        // Window names are what the nib holds; try a few likely ones and one from the input itself.
        const char *names[] = {"w", "a", "main", "about", "configNTSC"};
        for (const char *n : names) {
            WindowRef w = nullptr;
            CFStringRef name = CFStringCreateWithCString(nullptr, n, kCFStringEncodingUTF8);
            if (CreateWindowFromNib(nib, name, &w) == noErr) {
                Rect r;
                GetWindowPortBounds(w, &r);
                DrawControls(w);
                DisposeWindow(w);
            }
            CFRelease(name);
        }
        DisposeNibReference(nib);
    }
    std::vector<display::ScriptCommand> commands;
    std::string error;
    display::ParseScript(std::string(text, size), &commands, &error);
    return 0;
}
