// Fuzzes the preferences file. The first byte chooses the form: odd, the rest is the record inside a valid
// resource file ('Pref' 1); even, the rest is the whole file. Each input is read by ReadConfig alone, then
// put back and taken through the plug-in's whole start-up (create when missing or damaged, read, write back),
// after which the file left must be a valid resource file holding the configuration that was loaded.
#include <Platform/Memory.h>

#include "ResFileBytes.h"
#include "engineFX.h"
#include "prefsloader.h"

#include <dirent.h>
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
    if (DIR *d = opendir(gFolder.c_str())) {
        while (dirent *e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                unlink((gFolder + "/" + e->d_name).c_str());
        closedir(d);
    }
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

void Store(const std::vector<uint8_t> &file)
{
    unlink((gPrefsPath + ".damaged").c_str());
    FILE *f = fopen(gPrefsPath.c_str(), "wb");
    if (!f)
        abort();
    if (!file.empty() && fwrite(file.data(), 1, file.size(), f) != file.size())
        abort();
    fclose(f);
}

bool ReadBack(const std::string &path, std::vector<uint8_t> *bytes)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    bytes->clear();
    uint8_t buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes->insert(bytes->end(), buffer, buffer + n);
    fclose(f);
    return true;
}

// The fields that the file keeps, compared as stored.
bool SameStoredFields(const PluginDataRec &a, const PluginDataRec &b)
{
    return std::memcmp(&a.StartRel, &b.StartRel, sizeof a.StartRel) == 0 &&
           std::memcmp(&a.EndRel, &b.EndRel, sizeof a.EndRel) == 0 &&
           std::memcmp(a.Colors, b.Colors, sizeof a.Colors) == 0 && std::memcmp(a.Sliders, b.Sliders, sizeof a.Sliders) == 0 &&
           std::memcmp(&a.FrameStartColor, &b.FrameStartColor, sizeof a.FrameStartColor) == 0 &&
           std::memcmp(&a.FrameEndColor, &b.FrameEndColor, sizeof a.FrameEndColor) == 0 && a.MediaType == b.MediaType &&
           (a.KeepProps != 0) == (b.KeepProps != 0) && a.Method == b.Method;
}

// The start-up on the stored file, then the file it leaves.
void CheckStartUp(const std::vector<uint8_t> &input)
{
    Store(input);
    PluginDataRec config;
    std::memset(&config, 0, sizeof config);
    InitMyPlugIn(reinterpret_cast<Ptr>(&config));

    std::vector<uint8_t> after;
    if (!ReadBack(gPrefsPath, &after))
        abort();
    // A file kept (not set aside) whose map says read-only is never written.
    std::vector<uint8_t> aside;
    bool setAside = ReadBack(gPrefsPath + ".damaged", &aside);
    if (!setAside && input.size() >= 16) {
        uint64_t mapAt = (uint64_t)input[4] << 24 | (uint64_t)input[5] << 16 | (uint64_t)input[6] << 8 | input[7];
        if (mapAt + 24 <= input.size() && (input[mapAt + 23] & 0x80)) {
            if (after != input)
                abort();
            return;
        }
    }
    std::vector<resbytes::Resource> resources;
    std::string why;
    if (!resbytes::Parse(after, &resources, &why))
        abort();
    const resbytes::Resource *record = nullptr;
    for (const resbytes::Resource &r : resources) {
        if (r.attributes & ~0x7D)  // only the defined attribute bits on disk (bit 0, compressed, included)
            abort();
        if (r.type == resbytes::Code("Pref") && r.id == 1) {
            if (record)
                abort();
            record = &r;
        }
    }
    if (!record || record->data.size() != cConfigSaveSize || !record->name || *record->name != "Config Settings")
        abort();
    // What the start-up loaded is what the file holds now.
    PluginDataRec stored;
    Reset(&stored);
    if (!ReadConfig(&stored) || !SameStoredFields(stored, config))
        abort();

    // A file set aside keeps the input's bytes; otherwise the input's other resources are still there.
    if (setAside) {
        if (aside != input || resources.size() != 1)
            abort();
        return;
    }
    std::vector<resbytes::Resource> before;
    if (!resbytes::Parse(input, &before, &why))
        return;
    for (const resbytes::Resource &b : before) {
        if (b.type == resbytes::Code("Pref") && b.id == 1)
            continue;
        bool kept = false;
        for (const resbytes::Resource &r : resources)
            kept = kept || (r.type == b.type && r.id == b.id && r.data == b.data && r.name == b.name);
        if (!kept)
            abort();
    }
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
    Store(file);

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

    CheckStartUp(file);
    if (PlatformLiveHandleCount() != handles)
        abort();
    return 0;
}
