// hyhost as a scripted command line: `config show/set/reset` against the plug-in's own preferences file,
// `--config FILE` for every command, -y/-n and the question on a terminal, help and version. All through the
// built program and the built bundle.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "HostTestSupport.h"
#include "ResFileBytes.h"

using namespace hytest;

namespace {

// The record stored in a preferences file, read by the tests' own decoder; false when there is none.
bool StoredRecord(const std::string &file, resbytes::Record *out) {
    // The file is turned into unsigned bytes and parsed as a resource file by the decoder in
    // ResFileBytes.h, so hyhost's own reader is not used to check hyhost's own writer. A file that
    // does not parse returns false with *out untouched, and the reason in why is dropped.
    const std::string text = Slurp(file);
    std::vector<uint8_t> bytes(text.begin(), text.end());
    std::vector<resbytes::Resource> resources;
    std::string why;
    if (!resbytes::Parse(bytes, &resources, &why)) return false;
    // Type, id and size must all match. A 'Pref' resource with id 1 but, say, 395 bytes is passed
    // over and the loop goes on, so Decode is handed only a block of exactly 396 bytes.
    for (const resbytes::Resource &r : resources)
        if (r.type == resbytes::Code("Pref") && r.id == 1 && r.data.size() == 396) {
            *out = resbytes::Decode(r.data);
            return true;
        }
    return false;
}

// Compared byte for byte, so the spacing, the order of the keys and the final newline are part of
// what is tested. The tests expect it when no file exists yet, after a reset, and when the file on
// disk is damaged.
const char kDefaultsJson[] =
    "{\"thresholds\": [17, 0, 0], \"colour\": \"#000000\", \"colour16\": [0, 0, 0], \"method\": \"any\", \"region\": "
    "{\"left\": 0, \"top\": 0, \"right\": 1, \"bottom\": 1}, \"keepProportions\": false, \"media\": \"ntsc\"}\n";

// A new fixture per test gives each test its own home folder, so the preferences written by one
// test cannot reach another. Within a test, all runs share that home, and this is how a later
// `show` sees what an earlier `set` stored.
struct ConfigFixture {
    TempDir home;
    std::string Prefs() const { return home / "kelpo-Prefs"; }
    // The home path goes to RunHost for every run, and env adds variables for that single run. The
    // dialog test uses it to pass its script and its snapshot folder.
    RunResult Run(std::vector<std::string> args, const std::map<std::string, std::string> &env = {}) {
        return RunHost(args, home.Path(), env);
    }
    // Runs `config show --json` with any extra arguments placed after it, such as another --config
    // file. It checks the status with EXPECT because gtest's ASSERT macros need a function
    // returning void. After a failed run the caller therefore still gets whatever was printed.
    std::string Json(const std::vector<std::string> &extra = {}) {
        std::vector<std::string> args = {"config", "show", "--json"};
        args.insert(args.end(), extra.begin(), extra.end());
        RunResult r = Run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }
};

}  // namespace

// The expected numbers follow from simple arithmetic. In #12a4ff, 0x12 is 18 and 18 x 256 = 4608,
// 0xa4 gives 164 x 256 = 41984, and 0xff gives 65280. A 16-bit 65535 loses its low byte and
// becomes 65280, while 255 has only a low byte and becomes 0. For the pixel box 480,270,960,540 of
// a 1920x1080 frame, left is 480 / 1920 = 0.25 and right is (480 + 960) / 1920 = 0.75.
TEST(Config, SetChangesWhatItNamesAndShowPrintsItBack) {
    ConfigFixture fx;
    EXPECT_EQ(fx.Json(), kDefaultsJson);
    EXPECT_FALSE(FileExists(fx.Prefs())) << "show only reads";

    // Each step's set, then the whole configuration as show prints it: what is not named stays.
    const struct {
        // Only the options that follow `config set`; the loop below adds the two leading words.
        std::vector<std::string> set;
        const char *json;
        const char *note = "";  // the one line on standard error, if any
    } steps[] = {
        {{"--thresholds", "20,30,40"},
         "{\"thresholds\": [20, 30, 40], \"colour\": \"#000000\", \"colour16\": [0, 0, 0], \"method\": \"any\", \"region\": "
         "{\"left\": 0, \"top\": 0, \"right\": 1, \"bottom\": 1}, \"keepProportions\": false, \"media\": \"ntsc\"}\n"},
        // A byte of #RRGGBB is stored as the dialog's colour box stores it: byte x 256.
        {{"--green", "5", "--colour", "#12a4fF"},
         "{\"thresholds\": [20, 5, 40], \"colour\": \"#12a4ff\", \"colour16\": [4608, 41984, 65280], \"method\": \"any\", "
         "\"region\": {\"left\": 0, \"top\": 0, \"right\": 1, \"bottom\": 1}, \"keepProportions\": false, \"media\": \"ntsc\"}\n"},
        // 16-bit channels keep their high byte, as every colour the dialog makes.
        {{"--colour16", "65535,32768,255", "--method", "all", "--media", "hd"},
         "{\"thresholds\": [20, 5, 40], \"colour\": \"#ff8000\", \"colour16\": [65280, 32768, 0], \"method\": \"all\", "
         "\"region\": {\"left\": 0, \"top\": 0, \"right\": 1, \"bottom\": 1}, \"keepProportions\": false, \"media\": \"hd\"}\n"},
        // Fractions come back exactly (one below 0 reaches past the frame); 1e-320 is the tiny number it is.
        {{"--region=0.1,-0.25,1e-320,0.3", "--keep-proportions", "on", "--red", "0", "--blue", "100"},
         "{\"thresholds\": [0, 5, 100], \"colour\": \"#ff8000\", \"colour16\": [65280, 32768, 0], \"method\": \"all\", "
         "\"region\": {\"left\": 0.1, \"top\": -0.25, \"right\": 9.99989e-321, \"bottom\": 0.3}, \"keepProportions\": true, "
         "\"media\": \"hd\"}\n",
         "hyhost: the region 0.1,-0.25,9.99989e-321,0.3 covers nothing (its left is not less than its right): the effect "
         "changes no pixel\n"},
        // Colours as ffmpeg takes them, and R,G,B in 8 bits; a pixel box of a frame of a given size.
        {{"--colour", "orange", "--region-px", "480,270,960,540@1920x1080"},
         "{\"thresholds\": [0, 5, 100], \"colour\": \"#ffa500\", \"colour16\": [65280, 42240, 0], \"method\": \"all\", "
         "\"region\": {\"left\": 0.25, \"top\": 0.25, \"right\": 0.75, \"bottom\": 0.75}, \"keepProportions\": true, "
         "\"media\": \"hd\"}\n"},
        {{"--colour", "255,128,0"},
         "{\"thresholds\": [0, 5, 100], \"colour\": \"#ff8000\", \"colour16\": [65280, 32768, 0], \"method\": \"all\", "
         "\"region\": {\"left\": 0.25, \"top\": 0.25, \"right\": 0.75, \"bottom\": 0.75}, \"keepProportions\": true, "
         "\"media\": \"hd\"}\n"},
        {{"--colour", "0x00FF7f"},
         "{\"thresholds\": [0, 5, 100], \"colour\": \"#00ff7f\", \"colour16\": [0, 65280, 32512], \"method\": \"all\", "
         "\"region\": {\"left\": 0.25, \"top\": 0.25, \"right\": 0.75, \"bottom\": 0.75}, \"keepProportions\": true, "
         "\"media\": \"hd\"}\n"},
        // Left past right is kept, as the record allows, and said.
        {{"--colour", "ff8000", "--region", "0.9,0,0.2,1", "--media", "pal", "--keep-proportions", "off", "--method", "any"},
         "{\"thresholds\": [0, 5, 100], \"colour\": \"#ff8000\", \"colour16\": [65280, 32768, 0], \"method\": \"any\", "
         "\"region\": {\"left\": 0.9, \"top\": 0, \"right\": 0.2, \"bottom\": 1}, \"keepProportions\": false, "
         "\"media\": \"pal\"}\n",
         "hyhost: the region 0.9,0,0.2,1 covers nothing (its left is not less than its right): the effect changes no pixel\n"},
    };
    // The steps build on one another in one file, so their order matters and a new step must state
    // the result of all those before it. For example, the first step stores 20,30,40 and the
    // second names only --green 5, which must give 20,5,40.
    for (const auto &step : steps) {
        std::vector<std::string> args = {"config", "set"};
        args.insert(args.end(), step.set.begin(), step.set.end());
        RunResult r = fx.Run(args);
        // A failed set ends the test here, since every later expectation would start from the
        // wrong configuration. args[2] is the first option of the step and serves as its label in
        // the failure text.
        ASSERT_EQ(r.status, 0) << args[2] << ": " << r.err;
        EXPECT_EQ(r.out, "");
        // An exact match: a step without a note must leave standard error empty, and a region that
        // covers nothing still succeeds with status 0 and one line of notice.
        EXPECT_EQ(r.err, step.note);
        EXPECT_EQ(fx.Json(), step.json) << args[2];
    }
    // The file holds the plug-in's record, field by field (read by an independent decoder).
    resbytes::Record rec;
    // ASSERT, because rec holds nothing worth comparing when no record was found.
    ASSERT_TRUE(StoredRecord(fx.Prefs(), &rec));
    // The record orders the edges left, right, top, bottom, while --region takes left, top, right,
    // bottom. The last step's 0.9,0,0.2,1 is therefore found here as 0.9, 0.2, 0, 1.
    EXPECT_EQ(rec.startRel[0], 0.9);
    EXPECT_EQ(rec.startRel[1], 0.2);
    EXPECT_EQ(rec.startRel[2], 0.0);
    EXPECT_EQ(rec.startRel[3], 1.0);
    EXPECT_EQ(rec.sliders[0], 0);
    EXPECT_EQ(rec.sliders[2], 100);
    // The last step's colour ff8000 has a red byte of 255, stored as 255 x 256 = 65280. The
    // untouched colours below hold the full 65535, which tells a default apart from a value made
    // out of a byte.
    EXPECT_EQ(rec.colors[0][0], 65280);
    EXPECT_EQ(rec.colors[1][0], 65535) << "the colours the dialog does not show keep their defaults";
    EXPECT_EQ(rec.frameStartColor[0], 65535);
    // The last step chose pal and any, which the record holds as the numbers 2 and 1.
    EXPECT_EQ(rec.mediaType, 2);
    EXPECT_EQ(rec.method, 1);

    // Without --json the same values come out in the spelling the options take: commas between
    // numbers, on or off for the check box, and the region as left, top, right, bottom.
    RunResult text = fx.Run({"config", "show"});
    EXPECT_EQ(text.out,
              "thresholds        0,5,100\ncolour            #ff8000\ncolour16          65280,32768,0\nmethod            any\n"
              "region            0.9,0,0.2,1\nkeep-proportions  off\nmedia             pal\n");

    // Reset has to undo everything the steps changed, so the output must again equal the text seen
    // before any file existed.
    ASSERT_EQ(fx.Run({"config", "reset"}).status, 0);
    EXPECT_EQ(fx.Json(), kDefaultsJson);
}

TEST(Config, ARefusalIsOneLineNamingTheRangeAndLeavesTheFileAlone) {
    ConfigFixture fx;
    // The starting file holds values that differ from the defaults. A refusal that wrote defaults,
    // or wrote part of its options, would then change the bytes compared at the end of each case.
    ASSERT_EQ(fx.Run({"config", "set", "--thresholds", "30,20,10", "--region", "0.5,0.5,1,1"}).status, 0);
    const std::string before = Slurp(fx.Prefs());
    // Each text is the start of the expected message, so it may stop early where the rest does not
    // matter. The two pixel examples can be worked out: 480,270,1440,810 read as edges of a
    // 1920x1080 frame is 480 / 1920 = 0.25 to 1440 / 1920 = 0.75, and as a box it is 1440 - 480 =
    // 960 wide and 810 - 270 = 540 high. For 0,0,360,240 the frame is 720x480, which makes both
    // far edges 0.5.
    const struct {
        std::vector<std::string> args;
        const char *says;
    } cases[] = {
        {{"set", "--red", "101"}, "--red needs a whole number from 0 to 100, not '101'"},
        {{"set", "--green", "-1"}, "--green needs a whole number from 0 to 100"},
        {{"set", "--blue", "2.5"}, "--blue needs a whole number from 0 to 100"},
        {{"set", "--thresholds", "1,2"}, "--thresholds needs three whole percentages from 0 to 100"},
        {{"set", "--thresholds", "1,2,300"}, "--thresholds needs three whole percentages from 0 to 100"},
        // One strict reader of numbers: no spaces, signs or hex where a whole number goes, and a long value cut short.
        {{"set", "--red", " 5"}, "--red needs a whole number from 0 to 100, not ' 5'"},
        {{"set", "--red", "+5"}, "--red needs a whole number from 0 to 100, not '+5'"},
        {{"set", "--red", "0x10"}, "--red needs a whole number from 0 to 100, not '0x10'"},
        {{"set", "--red", "5\n"}, "--red needs a whole number from 0 to 100, not '5\\n'"},
        {{"set", "--red", std::string(100000, '7')},
         "--red needs a whole number from 0 to 100, not '7777777777777777777777777777777777777777...' (100000 characters)"},
        {{"set", "--region", " 0.5,0,1,1"}, "--region needs four finite fractions"},
        {{"set", "--region", "+0.5,0,1,1"}, "--region needs four finite fractions"},
        {{"set", "--region", "0x1p-2,0,1,1"}, "--region needs four finite fractions"},
        {{"set", "--thresholds", "1, 2,3"}, "--thresholds needs three whole percentages from 0 to 100"},
        {{"set", "--red", "50", "--colour", "#12345"}, "--colour needs a colour as ffmpeg takes it (#RRGGBB, 0xRRGGBB, a name"},
        {{"set", "--colour", "#gg0000"}, "--colour needs a colour as ffmpeg takes it"},
        {{"set", "--colour", "notacolour"}, "--colour needs a colour as ffmpeg takes it"},
        {{"set", "--colour", " red"}, "--colour needs a colour as ffmpeg takes it"},
        {{"set", "--colour", "red@0.5"}, "--colour 'red@0.5' is not opaque"},
        {{"set", "--colour", "256,0,0"}, "--colour R,G,B takes 8-bit values 0 to 255, not '256,0,0'; for 16-bit values 0 to 65535 use --colour16"},
        {{"set", "--colour", "65536,0,0"}, "--colour needs a colour as ffmpeg takes it"},
        {{"set", "--colour16", "65536,0,0"}, "--colour16 needs R,G,B with each 0 to 65535"},
        {{"set", "--colour16", "#ff0000"}, "--colour16 needs R,G,B with each 0 to 65535"},
        // Pixels where fractions go: refused with the fractions and the pixel box they look like.
        {{"set", "--region", "480,270,1440,810"},
         "--region is in fractions of the frame (0 to 1), not pixels: '480,270,1440,810' as a box of a 1920x1080 frame is "
         "--region 0.25,0.25,0.75,0.75, or --region-px 480,270,960,540@1920x1080"},
        {{"set", "--region", "0,0,360,240"},
         "--region is in fractions of the frame (0 to 1), not pixels: '0,0,360,240' as a box of a 720x480 frame is --region "
         "0,0,0.5,0.5, or --region-px 0,0,360,240@720x480"},
        {{"set", "--region", "0,0,1.5,1"}, "--region is in fractions of the frame (0 to 1), not pixels: '0,0,1.5,1' as a box of a 720x480"},
        {{"set", "--region", "0,0,1e300,1"}, "--region is in fractions of the frame (0 to 1, 1 the right or bottom edge)"},
        {{"set", "--region-px", "0,0,10,10"}, "--region-px needs a pixel box X,Y,W,H@WIDTHxHEIGHT"},
        {{"set", "--region-px", "0,0,10,10@0x10"}, "--region-px's frame is 0x10: a frame is 1x1 to 16384x16384 pixels"},
        {{"set", "--region-px", "10,0,720,10@720x480"}, "--region-px '10,0,720,10@720x480' reaches past its 720x480 frame"},
        {{"set", "--region-px", "-1,0,10,10@720x480"}, "--region-px needs a pixel box"},
        {{"set", "--method", "some"}, "--method needs any or all, not 'some'"},
        {{"set", "--region", "0,0,1"}, "--region needs four finite fractions"},
        {{"set", "--region", "nan,0,1,1"}, "--region needs four finite fractions"},
        {{"set", "--region", "0,0,inf,1"}, "--region needs four finite fractions"},
        {{"set", "--region", "0,0,1e400,1"}, "--region needs four finite fractions"},
        {{"set", "--keep-proportions", "yes"}, "--keep-proportions needs on or off"},
        {{"set", "--media", "secam"}, "--media needs ntsc, pal or hd"},
        {{"set", "--red"}, "--red needs a value"},
        {{"set"}, "config set needs something to set"},
        {{"set", "--frames", "3"}, "unknown option '--frames' for config set"},
        {{"show", "--red", "3"}, "unknown option '--red' for config show"},
        {{"reset", "extra"}, "unexpected argument 'extra'"},
        {{"frob"}, "config needs show, set or reset"},
        {{}, "config needs show, set or reset"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"config"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.says);
        RunResult r = fx.Run(args);
        EXPECT_EQ(r.status, 1);
        const auto lines = Lines(r.err);
        // Must be exactly one line, and must stop the test if it is not, because lines[0] is read
        // next. This is also why the value '5\n' has to be printed with its newline escaped.
        ASSERT_EQ(lines.size(), 1u) << r.err;
        // A find result of 0 means the line begins with this text, not merely that it contains it.
        EXPECT_EQ(lines[0].find(std::string("hyhost: ") + c.says), 0u) << lines[0];
        EXPECT_NE(lines[0].find("(see 'hyhost help config')"), std::string::npos) << lines[0];
        // All options are checked before anything is stored. In the case `--red 50 --colour
        // #12345` the first option is valid on its own, yet the refused colour must keep the 50
        // out of the file as well.
        EXPECT_EQ(Slurp(fx.Prefs()), before);
    }
}

TEST(Config, ADamagedFileIsTreatedAsThePluginTreatsIt) {
    ConfigFixture fx;
    // Seven hundred equal letters do not form a resource file, and they are easy to recognise
    // again when the test looks for them under the new name.
    const std::string junk(700, 'j');
    // The stream is a temporary that is closed at the end of this statement, so the bytes are on
    // disk before hyhost starts.
    std::ofstream(fx.Prefs()) << junk;
    RunResult r = fx.Run({"config", "show", "--json"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kDefaultsJson);
    // Showing a damaged file counts as success: the defaults go to standard output and the
    // explanation to standard error, so a script reading the JSON still gets clean input.
    EXPECT_NE(r.err.find("holds no valid configuration"), std::string::npos) << r.err;
    EXPECT_EQ(Slurp(fx.Prefs()), junk) << "show changes nothing";

    // set starts as the plug-in does: the damaged file set aside, a fresh one with the defaults and the change.
    ASSERT_EQ(fx.Run({"config", "set", "--red", "44"}).status, 0);
    EXPECT_EQ(Slurp(fx.home / "kelpo-Prefs.damaged"), junk);
    resbytes::Record rec;
    ASSERT_TRUE(StoredRecord(fx.Prefs(), &rec));
    EXPECT_EQ(rec.sliders[0], 44);
    // The right edge was not named in the set, so 1.0 shows that the fresh record was filled with
    // defaults around the one changed slider.
    EXPECT_EQ(rec.startRel[1], 1.0);
}

// A file whose map says read-only is read but never written: a save says why and leaves it byte for byte.
TEST(Config, AFileMarkedReadOnlyIsReadAndASaveSaysWhy) {
    ConfigFixture fx;
    resbytes::Record stored;
    // Lets hyhost write a valid file first, so that the single byte patched below is the only
    // difference from a normal one.
    ASSERT_EQ(fx.Run({"config", "set", "--red", "33"}).status, 0);
    std::string text = Slurp(fx.Prefs());
    // Bytes 4 to 7 of a resource file hold the offset of its map, high byte first. The cast to
    // uint8_t must come before the widening: a char of 0x80 or more may be negative, and its sign
    // bits would then spoil the sum.
    const size_t mapAt = (size_t)(uint8_t)text[4] << 24 | (size_t)(uint8_t)text[5] << 16 |
                         (size_t)(uint8_t)text[6] << 8 | (uint8_t)text[7];
    // Keeps the write below inside the string if the offset was read wrongly.
    ASSERT_LT(mapAt + 23, text.size());
    // The map's attribute word lies at offset 22, so byte 23 is its low half, and 0x80 there is
    // the read-only flag.
    text[mapAt + 23] = char(0x80);
    std::ofstream(fx.Prefs(), std::ios::binary | std::ios::trunc) << text;

    EXPECT_NE(fx.Json().find("\"thresholds\": [33, 0, 0]"), std::string::npos) << "the record is still read";
    // The file itself can still be written as far as the system is concerned. Only the flag in its
    // map can make this save fail.
    RunResult r = fx.Run({"config", "set", "--red", "44"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("marked read-only"), std::string::npos) << r.err;
    ASSERT_EQ(fx.Run({"info"}).status, 0);  // the plug-in's start-up leaves it too
    EXPECT_EQ(Slurp(fx.Prefs()), text);
}

TEST(Config, AnotherFileForOneRunLeavesTheUsersOwnAlone) {
    ConfigFixture fx;
    ASSERT_EQ(fx.Run({"config", "set", "--red", "11"}).status, 0);
    // The user's own file as it was before any run with --config. It is compared again after each
    // group of runs below.
    const std::string users = Slurp(fx.Prefs());
    ASSERT_EQ(0, std::system(("mkdir '" + fx.home / "project" + "'").c_str()));
    const std::string file = fx.home / "project/night.qmc";

    ASSERT_EQ(fx.Run({"config", "set", "--config", file, "--thresholds", "100,100,100", "--colour", "#ff0000",
                      "--region", "0,0,0.5,1"})
                  .status,
              0);
    EXPECT_TRUE(FileExists(file)) << "created when missing";
    // Uses the joined form `--config=FILE`, where the other runs pass the path as a separate
    // argument, so both spellings are covered.
    EXPECT_NE(fx.Json({"--config=" + file}), fx.Json());
    EXPECT_EQ(Slurp(fx.Prefs()), users);

    // The plug-in itself renders with that file (its start-up reads it and writes it back there).
    const std::string input = fx.home / "in.mkv", out = fx.home / "out.mkv";
    // Multiplying by 37 and keeping the low byte gives neighbouring bytes very different values:
    // 0, 37, 74, up to 222, then 259 - 256 = 3. Since 37 is odd, no value repeats within 256
    // bytes.
    WriteClip(input, 16, 8, 2, [](int, Picture &p) {
        for (size_t i = 0; i < p.px.size(); ++i) p.px[i] = static_cast<uint8_t>(i * 37);
    }, false);
    RunResult r = fx.Run({"render", input, out, "--config", file, "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Repeats in the test's own terms what was set in the file above: rel[1] is the right edge at
    // 0.5, the three sliders are at 100, and the red of #ff0000 is 0xFF x 256 = 0xFF00. Change
    // both places together, or the expected frames no longer match the file.
    Config c;
    c.rel[1] = 0.5;
    c.sliders[0] = c.sliders[1] = c.sliders[2] = 100;
    c.color[0] = 0xFF00;
    // The input is read back from the file, so the expectation starts from the pictures as decoded
    // and not from the bytes given to WriteClip.
    const Media in = ReadMedia(input), got = ReadMedia(out);
    // Checked first because the loop below indexes two frames.
    ASSERT_EQ(got.frames.size(), 2u);
    for (size_t i = 0; i < 2; ++i) EXPECT_EQ(got.frames[i].px, ExpectedEffect(in.frames[i], c).px) << "frame " << i;
    EXPECT_EQ(Slurp(fx.Prefs()), users);
    // The folder of the named file must not gain a preferences file under the usual name either.
    EXPECT_FALSE(FileExists(fx.home / "project/kelpo-Prefs"));
    // info starts the plug-in too, which makes and writes back its file: the one named.
    ASSERT_EQ(fx.Run({"info", "--config", fx.home / "project/other.qmc"}).status, 0);
    EXPECT_TRUE(FileExists(fx.home / "project/other.qmc"));
    EXPECT_EQ(Slurp(fx.Prefs()), users);

    // A file that cannot be one is refused before anything runs.
    const struct {
        // Covers four different commands, to show that the check on --config does not belong to
        // `config` alone.
        std::vector<std::string> args;
        const char *says;
    } refused[] = {
        {{"config", "show", "--config", fx.home / "nowhere/x.qmc"}, "its folder does not exist"},
        {{"render", input, fx.home / "o.mkv", "--config", fx.home / "project"}, "is a folder"},
        {{"configure", "demo", "--config", fx.home / "nowhere/x.qmc"}, "its folder does not exist"},
        {{"placeholder", input, fx.home / "t.png", "--config"}, "--config needs a value"},
    };
    for (const auto &c2 : refused) {
        RunResult bad = fx.Run(c2.args);
        EXPECT_EQ(bad.status, 1);
        EXPECT_NE(bad.err.find(c2.says), std::string::npos) << bad.err;
        EXPECT_EQ(Lines(bad.err).size(), 1u) << bad.err;
    }
    // The refused render must not have created its output.
    EXPECT_FALSE(FileExists(fx.home / "o.mkv"));
    EXPECT_EQ(Slurp(fx.Prefs()), users);
}

TEST(Config, WhatSetStoresTheDialogOpensWithAndWhatItsOKStoresShowPrints) {
    ConfigFixture fx;
    const std::string snaps = fx.home / "snaps";
    ASSERT_EQ(0, std::system(("mkdir '" + snaps + "'").c_str()));
    // One call is one opening of the dialog: it replaces the script, then runs `configure` with
    // the script and the snapshot folder given through the environment. The files are kept in the
    // test's home, so successive openings share the preferences.
    auto configure = [&](const std::string &script) {
        std::ofstream(fx.home / "script.txt") << script;
        return fx.Run({"configure", "demo", "--frame", "30"},
                      {{"HITOOLBOX_SCRIPT", fx.home / "script.txt"}, {"HITOOLBOX_SNAPSHOTS", snaps}});
    };
    // By hand: the media format set in the dialog (its frame is fetched at that format's size from the next
    // opening on), then the sliders, the method and the check box.
    RunResult r = configure("wait configNTSC\nchoose @Medi:1 2\nwait configPAL\nclick @cmd:ok__\n");
    ASSERT_EQ(r.status, 0) << r.err;
    r = configure("wait configPAL\ntrack @Sldr:1 40\ntrack @Sldr:2 55\ntrack @Sldr:3 70\nchoose @Meth:1 2\n"
                  "click @Keep:1\nsnap byhand\nclick @cmd:ok__\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string byHand = fx.Json();
    EXPECT_EQ(byHand,
              "{\"thresholds\": [40, 55, 70], \"colour\": \"#000000\", \"colour16\": [0, 0, 0], \"method\": \"all\", "
              "\"region\": {\"left\": 0, \"top\": 0, \"right\": 1, \"bottom\": 1}, \"keepProportions\": true, "
              "\"media\": \"pal\"}\n");

    // The same from the command line: the dialog opens in that window, showing exactly the same.
    ASSERT_EQ(fx.Run({"config", "reset"}).status, 0);
    ASSERT_EQ(fx.Run({"config", "set", "--thresholds", "40,55,70", "--method", "all", "--keep-proportions", "on",
                      "--media", "pal"})
                  .status,
              0);
    r = configure("wait configPAL\nsnap byset\nclick @cmd:ok__\n");
    ASSERT_EQ(r.status, 0) << r.err;
    // Pressing OK in a dialog nobody touched must store the same configuration it was opened with.
    EXPECT_EQ(fx.Json(), byHand);
    const Media a = ReadMedia(snaps + "/byhand.png"), b = ReadMedia(snaps + "/byset.png");
    ASSERT_EQ(a.frames.size(), 1u);
    ASSERT_EQ(b.frames.size(), 1u);
    // Compared inside EXPECT_TRUE so that a difference does not print two whole pictures of bytes.
    EXPECT_TRUE(a.frames[0].px == b.frames[0].px) << "the dialog opened by set differs from the one set by hand";
}

TEST(Output, AnExistingOutputIsOverwrittenOnlyWhenAllowed) {
    TempDir home;
    // The second name is a pattern for numbered pictures, one file per frame.
    const std::string out = home / "o.png", seq = home / "s%d.png";
    const struct {
        std::vector<std::string> args;
        int status;
        const char *says;  // on standard error; empty: nothing
        bool replaced;
    } cases[] = {
        {{"render", "demo", out, "--frames", "1", "-y"}, 0, "", true},
        {{"render", "demo", out, "--frames", "1", "-n"}, 1, "exists and -n never overwrites; nothing written", false},
        {{"render", "demo", out, "--frames", "1"}, 1, "exists; pass -y to overwrite it", false},
        {{"placeholder", "demo", out}, 1, "exists; pass -y to overwrite it", false},
        {{"placeholder", "demo", out, "-n"}, 1, "-n never overwrites", false},
        {{"render", "demo", seq, "--frames", "3"}, 1, "s2.png' exists; pass -y", false},
        {{"render", "demo", seq, "--frames", "3", "-y"}, 0, "", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.back());
        // For the pattern only s2.png is put in place, one file in the middle of the sequence. The
        // check must therefore look at the files the render would write, not just at the name as
        // given or at the first picture.
        const std::string target = c.args[2] == seq ? home / "s2.png" : out;
        // Written anew for each case, since a case that overwrites leaves a picture behind.
        std::ofstream(target) << "old";
        RunResult r = RunHost(c.args, home.Path());
        EXPECT_EQ(r.status, c.status) << r.err;
        if (*c.says) {
            ASSERT_EQ(Lines(r.err).size(), 1u) << r.err;
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        } else if (c.args[0] == "render") {
            // Off a terminal a render's one line is its summary.
            ASSERT_EQ(Lines(r.err).size(), 1u) << r.err;
            EXPECT_EQ(r.err.find("hyhost: wrote "), 0u) << r.err;
        } else {
            EXPECT_EQ(r.err, "");
        }
        // Anything other than the three letters "old" counts as replaced. A refused run must leave
        // them as they were, neither emptied nor removed.
        EXPECT_EQ(Slurp(target) != "old", c.replaced);
        // grep exits with 0 when it finds a name, so a result other than 0 means that no '.part-'
        // file remains; `ls -a` is needed to list names that begin with a dot.
        EXPECT_NE(0, std::system(("ls -a '" + home.Path() + "' | grep -q '\\.part-'").c_str())) << "a temporary file is left";
    }
}

namespace {

// Starts hyhost on a new terminal (its master side in *master), with the home as the tests' RunHost gives.
pid_t StartOnTerminal(const TempDir &home, const std::vector<std::string> &args, int *master) {
    // forkpty returns in both processes: 0 in the child, whose standard streams are now the new
    // terminal, and the child's id in the parent, or -1 on failure. The caller has to check the
    // result, read from *master, wait for the child and close *master.
    const pid_t pid = forkpty(master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        setenv("XDG_CONFIG_HOME", home.Path().c_str(), 1);
        setenv("HOME", home.Path().c_str(), 1);
        setenv("HITOOLBOX_DISPLAY", "headless", 1);
        std::vector<char *> argv = {const_cast<char *>(HYHOST_EXE)};
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        // execv finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        execv(HYHOST_EXE, argv.data());
        // Reached only when execv fails. _exit ends the child at once, so the copy of the test
        // program does not go on running tests or flush the parent's buffered output a second
        // time.
        _exit(127);
    }
    return pid;
}

}  // namespace

// On a terminal the user is asked, and only "y" overwrites.
TEST(Output, OnATerminalTheUserIsAsked) {
    TempDir home;
    const std::string out = home / "o.png";
    // The bare newline is the case of pressing Enter, which must take the default shown as a
    // capital N.
    for (const char *answer : {"y\n", "n\n", "\n"}) {
        SCOPED_TRACE(answer);
        std::ofstream(out) << "old";
        int master = -1;
        const pid_t pid = StartOnTerminal(home, {"placeholder", "demo", out}, &master);
        ASSERT_GE(pid, 0);
        // Read until the question, then answer it.
        std::string seen;
        char buf[256];
        // A read may return any part of the output, so the pieces are collected until the question
        // is complete. A result of 0 or less means the program ended without asking; the loop then
        // stops and the check below fails with the text seen so far.
        while (seen.find("Overwrite? [y/N]") == std::string::npos) {
            const ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) break;
            seen.append(buf, static_cast<size_t>(n));
        }
        ASSERT_NE(seen.find("'" + out + "' exists. Overwrite? [y/N]"), std::string::npos) << seen;
        ASSERT_EQ(write(master, answer, std::strlen(answer)), static_cast<ssize_t>(std::strlen(answer)));
        // Reads on until the program has closed its side of the terminal, which Linux reports as
        // an error on the master. Waiting without reading could hang if the program still had more
        // to print than the terminal holds.
        while (read(master, buf, sizeof buf) > 0) {
        }
        int status = 0;
        waitpid(pid, &status, 0);
        close(master);
        const bool yes = answer[0] == 'y';
        EXPECT_TRUE(WIFEXITED(status));
        // Declining is reported as status 1, the same as a refusal off a terminal.
        EXPECT_EQ(WEXITSTATUS(status), yes ? 0 : 1);
        EXPECT_EQ(Slurp(out) != "old", yes);
    }
    // Pictures are never poured onto a terminal.
    int master = -1;
    const pid_t pid = StartOnTerminal(home, {"render", "demo", "-", "--format", "nut"}, &master);
    ASSERT_GE(pid, 0);
    std::string seen;
    char buf[256];
    for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) seen.append(buf, static_cast<size_t>(n));
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(seen.find("standard output is a terminal"), std::string::npos) << seen;
    // The message alone fits well within 300 bytes, so this bound would be broken if video data
    // had been written as well.
    EXPECT_LT(seen.size(), 300u);
}

TEST(Conventions, HelpAndVersion) {
    TempDir home;
    RunResult r = RunHost({"help", "render"}, home.Path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find("  hyhost render INPUT OUTPUT"), 0u) << r.out;
    EXPECT_EQ(r.out.find("hyhost placeholder"), std::string::npos) << "one command's usage only";
    EXPECT_EQ(RunHost({"render", "--help"}, home.Path()).out, r.out);
    for (const char *command : {"info", "render", "placeholder", "configure", "config", "version", "help"}) {
        RunResult one = RunHost({"help", command}, home.Path());
        EXPECT_EQ(one.status, 0) << command;
        EXPECT_NE(one.out.find(std::string("hyhost ") + command), std::string::npos) << command << ": " << one.out;
        // The help for one command must appear unchanged inside the full help, so the two texts
        // cannot drift apart.
        EXPECT_NE(RunHost({"help"}, home.Path()).out.find(one.out), std::string::npos) << "the whole usage holds " << command;
    }
    r = RunHost({"help", "paint"}, home.Path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "hyhost: unknown command 'paint' (see 'hyhost help')\n");

    for (const char *form : {"--version", "version"}) {
        r = RunHost({form}, home.Path());
        EXPECT_EQ(r.status, 0);
        const auto lines = Lines(r.out);
        ASSERT_EQ(lines.size(), 7u) << r.out;
        EXPECT_EQ(lines[0], "hyhost 3.0.0");
        EXPECT_EQ(lines[1].find("plug-in Quillmarrow 3.0.0 ("), 0u) << lines[1];
        EXPECT_EQ(lines[3].find("libavcodec "), 0u) << lines[3];
    }
    // A missing plug-in is something `version` reports, not an error, so the status stays 0.
    r = RunHost({"version", "--plugin", home / "Missing.plugin"}, home.Path());
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("plug-in: none at " + home / "Missing.plugin"), std::string::npos) << r.out;
}

// A bundle that cannot be read says why. Root reads everything, so as root the program runs as nobody.
TEST(Errors, AnUnreadableBundleSaysWhy) {
    TempDir home;
    // When the program runs as nobody, it has to pass through this folder to reach the bundle;
    // otherwise the folder would cause the refusal and not the file under test.
    ASSERT_EQ(chmod(home.Path().c_str(), 0755), 0);
    const std::string bundle = home / "Locked.plugin";
    // The capital X adds execute permission to folders, and to files that already have it for
    // someone, so the copy can be entered and read by everyone before one file is locked.
    ASSERT_EQ(std::system(("cp -r '" QM_BUNDLE "' '" + bundle + "' && chmod -R a+rX '" + bundle + "'").c_str()), 0);
    const std::string as = geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    // Joins standard error to standard output and adds a last line such as "status 1". That way
    // one string carries both the message and the exit status. If popen fails, the string is empty
    // and the checks below fail.
    auto info = [&] {
        std::string out;
        FILE *p = popen((as + "env HOME='" + home.Path() + "' XDG_CONFIG_HOME='" + home.Path() + "' '" HYHOST_EXE
                         "' info --plugin '" + bundle + "' 2>&1; echo \"status $?\"").c_str(), "r");
        char buf[512];
        while (p && fgets(buf, sizeof buf, p)) out += buf;
        if (p) pclose(p);
        return out;
    };
    const struct {
        const char *file, *says;
    } cases[] = {
        {"/Contents/Info.plist", "Locked.plugin/Contents/Info.plist: Permission denied"},
        {"/Contents/Linux/quillmarrow.so", "quillmarrow.so: cannot open shared object file: Permission denied"},
    };
    for (const auto &c : cases) {
        const std::string file = bundle + c.file;
        // Mode 0 takes away every permission, the owner's included, so this works for an ordinary
        // user without the switch to nobody.
        ASSERT_EQ(chmod(file.c_str(), 0), 0);
        const std::string out = info();
        EXPECT_NE(out.find("hyhost: cannot load plug-in bundle '" + bundle + "': "), std::string::npos) << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
        EXPECT_EQ(out.find("not a bundle"), std::string::npos) << out;
        EXPECT_EQ(Lines(out).size(), 2u) << "one line, then the status\n" << out;
        EXPECT_NE(out.find("status 1"), std::string::npos) << out;
        // Restored so that the next case has one locked file only. With Info.plist still locked,
        // loading would stop there and the message about the shared object would not appear.
        ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    }
}
