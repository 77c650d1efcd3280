// The configuration is the plug-in's own record in its preferences file: read, changed and written here by
// the plug-in's preferences unit (one encoder and decoder of the record), over the plug-in's own defaults,
// and only with values that its dialog could have produced.
#include "Config.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>

#include <Platform/Files.h>

#include "ConfigJson.h"
#include "DataHandling.h"
#include "Error.h"
#include "Values.h"
#include "commonprocs.h"
#include "prefsloader.h"

namespace hyhost {

namespace {

std::string gConfigFile;  // --config, as given

std::string JsonNumber(double v) { return std::isfinite(v) ? Fraction(v) : "null"; }

// The plug-in's pass tests "all channels" for method 2 and "any channel" for every other value; its dialog
// and frame size know PAL (2) and HD (3) and take every other value as NTSC.
const char *MethodName(SInt16 method) { return method == 2 ? "all" : "any"; }
const char *MediaName(SInt16 media) { return media == 2 ? "pal" : media == 3 ? "hd" : "ntsc"; }

std::string HexColour(const RGBColor &c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%06x", static_cast<unsigned>(RGBColor2LongInt(c)) & 0xFFFFFFu);
    return buf;
}

void Show(const PluginDataRec &c, bool json, std::ostream &out) {
    const RGBColor &colour = c.Colors[0];
    // Stored as LEFT, RIGHT, TOP, BOTTOM; shown in the order --region takes.
    const double region[4] = {c.StartRel.Left, c.StartRel.Top, c.StartRel.Right, c.StartRel.Bottom};
    if (json) {
        out << "{\"thresholds\": [" << c.Sliders[0] << ", " << c.Sliders[1] << ", " << c.Sliders[2] << "], \"colour\": \""
            << HexColour(colour) << "\", \"colour16\": [" << colour.Red << ", " << colour.Green << ", " << colour.Blue
            << "], \"method\": \"" << MethodName(c.Method) << "\", \"region\": {\"left\": " << JsonNumber(region[0])
            << ", \"top\": " << JsonNumber(region[1]) << ", \"right\": " << JsonNumber(region[2])
            << ", \"bottom\": " << JsonNumber(region[3]) << "}, \"keepProportions\": " << (c.KeepProps ? "true" : "false")
            << ", \"media\": \"" << MediaName(c.MediaType) << "\"}\n";
        return;
    }
    out << "thresholds        " << c.Sliders[0] << "," << c.Sliders[1] << "," << c.Sliders[2] << "\n"
        << "colour            " << HexColour(colour) << "\n"
        << "colour16          " << colour.Red << "," << colour.Green << "," << colour.Blue << "\n"
        << "method            " << MethodName(c.Method) << "\n"
        << "region            " << RegionText({region[0], region[1], region[2], region[3]}) << "\n"
        << "keep-proportions  " << (c.KeepProps ? "on" : "off") << "\n"
        << "media             " << MediaName(c.MediaType) << "\n";
}

void Apply(const ConfigChanges &ch, PluginDataRec &c) {
    for (int i = 0; i < 3; ++i)
        if (ch.thresholds[i]) c.Sliders[i] = static_cast<SInt16>(*ch.thresholds[i]);
    if (ch.colour) {
        // Through the colour box's own conversion, as the dialog stores a colour: 8 bits a channel, each
        // byte kept as byte x 256 (a 16-bit channel keeps its high byte).
        RGBColor wide;
        wide.Red = ch.colour->channels[0];
        wide.Green = ch.colour->channels[1];
        wide.Blue = ch.colour->channels[2];
        c.Colors[0] = LongInt2RGBColor(ch.colour->packed ? static_cast<SInt32>(ch.colour->rgb) : RGBColor2LongInt(wide));
    }
    if (ch.method) c.Method = static_cast<SInt16>(*ch.method);
    if (ch.region) {
        const std::array<double, 4> &r = *ch.region;
        c.StartRel.Left = r[0];
        c.StartRel.Top = r[1];
        c.StartRel.Right = r[2];
        c.StartRel.Bottom = r[3];
        // Stored as asked, as the record allows; but said, since nobody means it.
        if (!(r[0] < r[2]) || !(r[1] < r[3]))
            std::fprintf(stderr, "hyhost: the region %s covers nothing (its %s): the effect changes no pixel\n",
                         RegionText(r).c_str(),
                         !(r[0] < r[2]) ? "left is not less than its right" : "top is not less than its bottom");
    }
    if (ch.keepProportions) c.KeepProps = *ch.keepProportions;
    if (ch.media) c.MediaType = static_cast<SInt16>(*ch.media);
}

// A zero-filled block with the plug-in's defaults, as its engine starts one.
PluginDataRec Defaults() {
    PluginDataRec c;
    std::memset(&c, 0, sizeof c);
    ResetConfig(&c, true);
    return c;
}

bool PrefsFileExists() {
    FSSpec theSpec;
    OSErr fileErr = noErr;
    return FindPrefsFile(&theSpec, &fileErr) && fileErr == noErr;
}

}  // namespace

void UsePreferencesFile(const std::string &file) {
    struct stat st;
    if (stat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        throw UsageError("--config " + Quote(file) + " is " + (S_ISDIR(st.st_mode) ? "a folder" : "no regular file") +
                         "; name a preferences file (it is created when missing)");
    const OSErr err = PlatformSetPreferencesFile(cPrefsFileNameC, file.c_str());
    if (err == dirNFErr) throw UsageError("--config " + Quote(file) + ": its folder does not exist");
    if (err != noErr) throw UsageError("--config " + Quote(file) + " cannot be a preferences file (error " + std::to_string(err) + ")");
    gConfigFile = file;
    // A file the user named is never set aside or replaced as the plug-in does with its own damaged file: one
    // that holds something other than a preferences file (a clip named by mistake) is refused, untouched.
    FSSpec theSpec;
    OSErr fileErr = noErr;
    if (FindPrefsFile(&theSpec, &fileErr) && fileErr == noErr && CheckPrefsFile(&theSpec, nullptr) == kPrefsFileDamaged)
        throw HostError("--config " + Quote(file) + " is not a preferences file (it holds no resource file); it is left as "
                        "it is: name a preferences file, or a new file to make one");
}

std::string PreferencesFilePath() {
    FSSpec theSpec;
    OSErr fileErr = noErr;
    char path[kPlatformMaxPath];
    if (FindPrefsFile(&theSpec, &fileErr) && PlatformFSSpecGetPath(&theSpec, path, sizeof path) == noErr) return path;
    return gConfigFile.empty() ? std::string("the preferences file (no Preferences folder: set HOME or XDG_CONFIG_HOME)")
                               : gConfigFile;
}

bool ShowConfiguration(std::ostream &out, bool json) {
    PluginDataRec c = Defaults();
    // Read only: a missing or damaged file shows the defaults the plug-in would start with.
    const bool stored = ReadConfig(&c);
    Show(c, json, out);
    return stored;
}

int RunConfig(const Options &o, std::ostream &out) {
    PluginDataRec c = Defaults();
    if (o.configAction == "show") {
        if (!ShowConfiguration(out, o.json) && PrefsFileExists())
            std::fprintf(stderr, "hyhost: %s holds no valid configuration; the plug-in starts with these defaults\n",
                         Quote(PreferencesFilePath()).c_str());
        return 0;
    }
    // A configuration kept as text comes first, then what the options name over it; all of it checked before
    // the file is touched.
    ConfigChanges changes = o.changes;
    if (o.configAction == "set" && !o.changes.fromJson.empty()) {
        changes = ConfigChangesFromJson(ReadJsonFile(o.changes.fromJson), "--from-json " + Quote(o.changes.fromJson));
        MergeChanges(changes, o.changes);
    }
    // The plug-in's own start-up: the file is made when missing (a damaged one set aside), then the stored
    // record, when valid, is loaded over the defaults.
    // The read and the save hold the file's lock, so that no other process's save is lost in between.
    // Without the lock nothing is made: the save below fails and says why, and no empty file stays behind.
    if (BeginPrefsUpdate()) CreatePrefsFileIfMissing();
    if (o.configAction == "set") {
        ReadConfig(&c);
        Apply(changes, c);
    }
    const bool saved = SaveConfig(&c);
    EndPrefsUpdate();
    if (!saved) {
        char why[kPlatformMaxPath + 256];
        GetSaveFailureText(why, sizeof why);
        throw HostError("cannot save the configuration: " + std::string(why));
    }
    return 0;
}

}  // namespace hyhost
