// Fuzzes ReadConfig with the input as the preferences file. The first byte chooses the form: odd, the rest
// is the record inside a valid resource file ('Pref' 1); even, the rest is the whole file.
#include <Platform/Memory.h>

#include "ResFileBytes.h"
#include "prefsloader.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string gPrefsPath;
std::string gFolder;

void RemoveFolder()
{
    unlink(gPrefsPath.c_str());
    rmdir(gFolder.c_str());
}

void Reset(PluginDataRec *c)
{
    std::memset(c, 0, sizeof *c);
    c->StartRel = RelRect{0, 1, 0, 1};
    c->EndRel = RelRect{0, 1, 0, 1};
    c->Colors[1] = RGBColor{65535, 65535, 65535};
    c->Sliders[0] = 17;
    c->FrameStartColor = RGBColor{65535, 0, 0};
    c->MediaType = 1;
    c->Method = 1;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    char pattern[] = "/tmp/qm-fuzz-readconfig-XXXXXX";
    const char *dir = mkdtemp(pattern);
    if (!dir)
        abort();
    setenv("XDG_CONFIG_HOME", dir, 1);
    setenv("HOME", dir, 1);
    gFolder = dir;
    gPrefsPath = gFolder + "/kelpo-Prefs";
    atexit(RemoveFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    std::vector<uint8_t> rest(data + 1, data + size);
    std::vector<uint8_t> file = (data[0] & 1) ? resbytes::PrefsFile(rest) : rest;
    FILE *f = fopen(gPrefsPath.c_str(), "wb");
    if (!f)
        abort();
    if (!file.empty() && fwrite(file.data(), 1, file.size(), f) != file.size())
        abort();
    fclose(f);

    PluginDataRec config, untouched;
    Reset(&config);
    Reset(&untouched);
    config.TheRendered = untouched.TheRendered = (CGImageRef)(uintptr_t)0x5000;
    long handles = PlatformLiveHandleCount();
    Boolean accepted = ReadConfig(&config);
    // A refused record leaves the configuration whole; no block read survives the call.
    if (!accepted && std::memcmp(&config, &untouched, sizeof config) != 0)
        abort();
    if (config.TheRendered != (CGImageRef)(uintptr_t)0x5000)
        abort();
    if (PlatformLiveHandleCount() != handles)
        abort();
    return 0;
}
