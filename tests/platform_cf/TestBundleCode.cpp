// The code of the test bundle: one plain function, and one that reads the bundle's own string list
// through the platform, which it shares with the process that loaded it.
#include <Platform/Resources.h>

extern "C" __attribute__((visibility("default"))) int qm_test_answer(void) { return 42; }

extern "C" __attribute__((visibility("default"))) void qm_test_string(unsigned char *out) {
    GetIndString(out, 4242, 1);
}
