// hyhost's values as people who script ffmpeg type them, through the built program: times in ffmpeg's
// syntax checked by the frames rendered (and against ffmpeg's own cut), ranges past the end, the summary
// line and ffmpeg's -progress blocks parsed as a program would, configurations kept as JSON, names in
// messages, the manual page's examples pasted into a shell, and what a threshold of 100 % replaces.
// The value readers themselves are tested in process.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "Error.h"
#include "HostTestSupport.h"
#include "Values.h"

using namespace hytest;

namespace {

// Each frame its own: frame i has red i x 8 everywhere, and noise in green and blue.
void NumberedFrame(int index, Picture &p) {
    // The seed depends on the index alone, so a frame comes out the same each time it is made. The
    // + 1 keeps frame 0 from starting at a seed of zero, and the unsigned arithmetic wraps at 32
    // bits by design.
    uint32_t state = 2654435761u * static_cast<uint32_t>(index + 1);
    // Four bytes a pixel, in the order alpha, red, green, blue.
    for (size_t i = 0; i < p.px.size(); i += 4) {
        state = state * 1664525u + 1013904223u;
        p.px[i] = 255;
        // Holds up to index 31 (31 x 8 = 248); index 32 would wrap to 0 and share its red with
        // frame 0. The 30 frames used here end at 29 x 8 = 232.
        p.px[i + 1] = static_cast<uint8_t>(index * 8);
        // Green and blue come from the upper half of the state, because the low bits of a
        // generator that wraps at a power of two repeat after short periods.
        p.px[i + 2] = static_cast<uint8_t>(state >> 24);
        p.px[i + 3] = static_cast<uint8_t>(state >> 16);
    }
}

// The fixture shared by the time and progress tests: a folder of its own, a one-second clip inside
// it and the clip's decoded frames. The order of the members matters, since input is built from
// home and so home has to be declared first.
struct Clip30 {
    TempDir home;
    std::string input = home / "in.mkv";
    std::vector<Picture> frames;
    Clip30() {
        WriteClip(input, 16, 8, 30, NumberedFrame, false);  // 30 frames a second: frame i shows at i/30 s
        // Read back from the file, not kept from the generator, so that later comparisons set
        // decoded pixels against decoded pixels.
        frames = ReadMedia(input).frames;
    }
    // The clip's folder also serves as the program's home, so preferences written there with
    // WritePrefs are the ones a run picks up.
    RunResult Run(std::vector<std::string> args) { return RunHost(args, home.Path()); }
};

// Runs a command line through the shell and returns what it wrote to standard output; standard
// error is left out unless the command redirects it. If popen fails, the text is empty and *status
// is untouched, which is why callers start it at -1.
std::string Shell(const std::string &command, int *status = nullptr) {
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    const int s = pclose(p);
    // A command ended by a signal has no exit code and is given as -1, so it can't pass for a
    // success of 0.
    if (status) *status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    return out;
}

}  // namespace

TEST(Values, OneStrictReaderOfNumbersTimesAndColours) {
    using namespace hyhost;
    int64_t n = 0;
    // Several of these would be within -100 to 100 if read leniently (" 5" as 5, "0x10" as 16,
    // "1e2" as 100), so it is their form that gets them refused and not their size.
    for (const char *bad : {" 5", "+5", "5 ", "0x10", "", "-", "1e2", "5.0", "--5", "\t5"})
        EXPECT_FALSE(ReadWholeNumber(bad, -100, 100, &n)) << bad;
    bool outOfRange = false;
    // Well formed but with 23 digits, more than 64 bits hold. The flag lets a caller tell a number
    // that is too large from text that is no number.
    EXPECT_FALSE(ReadWholeNumber("99999999999999999999999", 0, 100, &n, &outOfRange));
    EXPECT_TRUE(outOfRange);
    ASSERT_TRUE(ReadWholeNumber("-7", -100, 100, &n));
    EXPECT_EQ(n, -7);

    double d = 0;
    // 1e400 is here because it overflows a double; its counterpart 1e-400 is accepted below as 0.
    // Going too small only loses precision, while going too large would give infinity.
    for (const char *bad : {" 0.5", "+0.5", "0.5 ", "nan", "inf", "-inf", "1e400", "0x1p3", ".", "1e", "1e+", "e5", "1,5"})
        EXPECT_FALSE(ReadDecimal(bad, &d)) << bad;
    const struct {
        const char *text;
        double value;
    } decimals[] = {{"0.25", 0.25}, {"-0.25", -0.25}, {".5", 0.5}, {"1e-3", 0.001}, {"1e-400", 0.0}, {"7", 7.0}, {"5.", 5.0}, {"1e+2", 100.0}};
    for (const auto &c : decimals) {
        ASSERT_TRUE(ReadDecimal(c.text, &d)) << c.text;
        // Compared exactly: the reader has to give the same double as the compiler gives for the
        // literal.
        EXPECT_EQ(d, c.value) << c.text;
    }
    // 1e-320 lies below the smallest normal double, about 2.2e-308, yet is still above zero as a
    // subnormal. strtod may report ERANGE for such values as it does for overflow, so treating
    // every ERANGE as a failure would refuse it.
    ASSERT_TRUE(ReadDecimal("1e-320", &d)) << "a number too small for a normal double is the tiny one it is";
    EXPECT_GT(d, 0.0);
    EXPECT_LT(d, 1e-300);

    // ffmpeg's time syntax, through libavutil.
    const struct {
        const char *text;
        // Microseconds. A bare number is seconds, and each colon moves the earlier part up by
        // sixty: "1:05" is 60 + 5 = 65 s, or 65000000.
        int64_t us;
    } times[] = {{"5", 5000000}, {"5.5", 5500000}, {"00:01:05.5", 65500000}, {"1:05", 65000000}, {"500ms", 500000},
                 {"250us", 250}, {"2s", 2000000}, {"0", 0}};
    for (const auto &c : times) EXPECT_EQ(ParseTime("-ss", c.text), c.us) << c.text;
    for (const char *bad : {" 5", "+5", "-5", "5e3", "abc", "", "5 s", "99999999999999999999", "1:2:3:4"})
        EXPECT_THROW(ParseTime("-ss", bad), UsageError) << bad;
    // The way back from microseconds, with all six decimals and the hours written even when zero.
    // The messages expected further down show times in this form.
    EXPECT_EQ(TimeText(65500000), "00:01:05.500000");

    // Colours as ffmpeg takes them, and R,G,B in 8 bits.
    const struct {
        const char *text;
        int r, g, b;
    } colours[] = {{"#ff8000", 255, 128, 0}, {"0xFF8000", 255, 128, 0}, {"ff8000", 255, 128, 0}, {"orange", 255, 165, 0},
                   {"Orange", 255, 165, 0}, {"255,128,0", 255, 128, 0}, {"0,0,0", 0, 0, 0}};
    for (const auto &c : colours) {
        const Rgb8 got = ParseColour("--colour", c.text);
        EXPECT_EQ(got.r, c.r) << c.text;
        EXPECT_EQ(got.g, c.g) << c.text;
        EXPECT_EQ(got.b, c.b) << c.text;
    }
    for (const char *bad : {"#ff800", "red@0.5", " red", "1,2", "1,2,3,4", "-1,0,0", "256,0,0", "nosuchcolour", ""})
        EXPECT_THROW(ParseColour("--colour", bad), UsageError) << bad;

    // Messages: a name stays on one line, a long value is cut short.
    EXPECT_EQ(Quote("a\nb\\c'd"), "'a\\nb\\\\c\\'d'");
    // The first 40 characters are kept and the full length is stated, so a message stays short
    // however long the value is.
    EXPECT_EQ(Excerpt(std::string(100000, '1')), "'" + std::string(40, '1') + "...' (100000 characters)");
    try {
        WholeNumber("--red", std::string(100000, '1'), 0, 100);
        // Reached only if nothing was thrown. FAIL returns from the test and throws nothing by
        // default, so the catch below doesn't swallow it.
        FAIL();
    } catch (const UsageError &e) {
        EXPECT_LT(std::string(e.what()).size(), 200u);
    }
}

TEST(Times, ATimeRangeRendersTheFramesFfmpegKeeps) {
    Clip30 fx;
    // ffmpeg's own cut of the same clip with the same options: the frames 0.2 s to 0.7 s.
    const std::string cut = fx.home / "ffmpeg.mkv";
    // With -ss and -t before -i, ffmpeg applies them to the input. FFV1 is lossless, which is what
    // allows the pixels to be compared for equality below.
    ASSERT_EQ(std::system(("ffmpeg -v error -y -ss 0.2 -t 0.5 -i '" + fx.input + "' -c:v ffv1 '" + cut + "'").c_str()), 0);
    const Media ffmpeg = ReadMedia(cut);
    // At 30 frames a second 0.2 s is frame 6 and 0.7 s is frame 21. The end is exclusive, so
    // frames 6 to 20 remain, 15 in all.
    ASSERT_EQ(ffmpeg.frames.size(), 15u);
    Config none;
    none.sliders[0] = 0;  // nothing replaced: the frames as they are
    WritePrefs(fx.home.Path(), none);
    // Four spellings of the same range. Each form has exactly four words, which the trace message
    // below relies on when it indexes form[0] to form[3].
    const std::vector<std::vector<std::string>> forms = {
        {"-ss", "0.2", "-t", "0.5"}, {"-ss", "200ms", "--to", "0.7"}, {"-ss", "00:00:00.2", "-t", "500ms"}, {"-ss", "0.2", "--frames", "15"}};
    for (const auto &form : forms) {
        SCOPED_TRACE(form[0] + " " + form[1] + " " + form[2] + " " + form[3]);
        const std::string out = fx.home / "out.mkv";
        // -y is needed from the second form on, since all of them write to the same out.mkv.
        std::vector<std::string> args = {"render", fx.input, out, "-y", "--quiet"};
        args.insert(args.end(), form.begin(), form.end());
        const RunResult r = fx.Run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const Media got = ReadMedia(out);
        ASSERT_EQ(got.frames.size(), 15u);
        for (size_t i = 0; i < 15; ++i) {
            // Output frame i is clip frame 6 + i, because the range starts at 0.2 x 30 = 6.
            EXPECT_EQ(got.frames[i].px, fx.frames[6 + i].px) << "frame " << i;
            EXPECT_EQ(got.frames[i].px, ffmpeg.frames[i].px) << "frame " << i << " is not ffmpeg's";
        }
    }
    // A placeholder at a time draws the frame shown then.
    RunResult r = fx.Run({"placeholder", fx.input, fx.home / "at.png", "-ss", "0.5"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadMedia(fx.home / "at.png").frames.at(0).px, fx.frames[15].px);
    // The offset counts from the start of the range and not of the clip: 0.5 s is frame 15, and
    // two further on is frame 17. That is still inside the range, which runs from frame 15 to 20.
    r = fx.Run({"placeholder", fx.input, fx.home / "at2.png", "-ss", "0.5", "-t", "0.2", "--thumb-offset", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadMedia(fx.home / "at2.png").frames.at(0).px, fx.frames[17].px);
}

// Two outcomes are kept apart here. An end past the clip is shortened with a notice and exit
// status 0, while a start past the end or options that contradict each other give status 1 and no
// file.
TEST(Times, AskingPastTheEndRendersToTheEndWithOneLineAndNoRangeOverflows) {
    Clip30 fx;
    const struct {
        std::vector<std::string> args;
        const char *output;
        // What is left of the 30 frames after the start: from 0.5 s (frame 15) 15, from frame 20
        // 10, from frame 1 29.
        size_t frames;
        const char *says;
    } cases[] = {
        {{"-ss", "0.5", "-t", "10"}, "a.mkv", 15, "hyhost: -t 00:00:10.000000 runs past the clip's end (00:00:01.0"},
        {{"--to", "1:00"}, "b.mkv", 30, "hyhost: --to 00:01:00.000000 runs past the clip's end"},
        {{"--start", "20", "--frames", "100"}, "c.mkv", 10,
         "hyhost: --frames 100 from frame 20 runs past the clip's end (30 frames): rendering the 10 frames to its end"},
        // The largest count there is: checked without overflow, and no loop over names that could never be.
        {{"--start", "1", "--frames", "9223372036854775807"}, "d.mkv", 29, "runs past the clip's end (30 frames)"},
        {{"--start", "1", "--frames", "9223372036854775807"}, "s%04d.png", 29, "runs past the clip's end (30 frames)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.says);
        // Each case has its own output name, so none of them needs -y.
        std::vector<std::string> args = {"render", fx.input, fx.home / c.output, "--quiet"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = fx.Run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        // The notice comes through although --quiet is given, and it is the one line there is.
        ASSERT_EQ(Lines(r.err).size(), 1u) << r.err;
        EXPECT_EQ(r.err.find("hyhost: "), 0u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // A name with a per cent sign stands for numbered pictures, which can't be read back as
        // one clip, so the files are checked instead.
        if (std::string(c.output).find('%') == std::string::npos) {
            EXPECT_EQ(ReadMedia(fx.home / c.output).frames.size(), c.frames);
        } else {
            // Pictures are numbered from 0 whatever --start says: 29 of them end at s0028.png.
            EXPECT_TRUE(FileExists(fx.home / "s0028.png"));
            EXPECT_FALSE(FileExists(fx.home / "s0029.png"));
        }
    }
    // What cannot be is refused before anything is written.
    const struct {
        std::vector<std::string> args;
        // Only the beginning of the message, since the check below wants it right after "hyhost:
        // ". That is why some rows spell out the whole sentence and others stop early.
        const char *says;
    } refused[] = {
        {{"-ss", "2"}, "-ss 00:00:02.000000 is past the clip's end"},
        {{"-t", "1", "--to", "2"}, "-t and --to both say where the render ends"},
        {{"-ss", "0.1", "--start", "3"}, "-ss and --start both say where the render starts"},
        {{"--start", "0", "-ss", "0.1"}, "-ss and --start both say where the render starts"},
        {{"-t", "1", "--frames", "3"}, "-t and --frames both say where the render ends"},
        {{"-t", "0"}, "-t needs a time above 0"},
        {{"-ss", "0.5", "--to", "0.5"}, "--to 00:00:00.500000 is not after the start (00:00:00.500000)"},
        {{"-ss", " 5"}, "-ss needs a time as ffmpeg takes it ([HH:]MM:SS[.m...], or seconds such as 5, 5.5 or 500ms), not ' 5'"},
        {{"-ss", "+5"}, "-ss needs a time as ffmpeg takes it"},
        {{"-t", "-5"}, "-t needs a time as ffmpeg takes it"},
        {{"--to", "soon"}, "--to needs a time as ffmpeg takes it"},
        {{"--start", "+1"}, "--start needs a whole number from 0 to 2147483647, not '+1'"},
        {{"--frames", " 3"}, "--frames needs a whole number from 1 to 9223372036854775807, not ' 3'"},
        {{"--sliders", "0.5, 0.5,0.5"}, "--sliders needs three values from 0 to 1"},
        {{"--size", "+16x16"}, "--size needs WIDTHxHEIGHT"},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.says);
        std::vector<std::string> args = {"render", fx.input, fx.home / "refused.mkv"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = fx.Run(args);
        EXPECT_EQ(r.status, 1);
        ASSERT_EQ(Lines(r.err).size(), 1u) << r.err;
        EXPECT_EQ(r.err.find(std::string("hyhost: ") + c.says), 0u) << r.err;
        // All the cases share this output name, so a file left by any one of them would show up
        // here.
        EXPECT_FALSE(FileExists(fx.home / "refused.mkv"));
    }
}

TEST(Progress, TheSummaryAndFfmpegsProgressBlocksReadAsProgramsReadThem) {
    Clip30 fx;
    const std::string report = fx.home / "progress.txt";
    RunResult r = fx.Run({"render", fx.input, fx.home / "out.mkv", "--progress", report});
    ASSERT_EQ(r.status, 0) << r.err;
    // Off a terminal: one line at the end, with ffmpeg's keys.
    const std::regex summary("hyhost: wrote '[^']*/out\\.mkv': frame=30 time=00:00:01\\.00 elapsed=0:00:[0-9]{2}\\.[0-9]{2} "
                             "speed=[0-9.]+(e\\+[0-9]+)?x\n");
    // regex_match has to cover the whole text, so a stray line before or after the summary fails
    // the test too.
    EXPECT_TRUE(std::regex_match(r.err, summary)) << r.err;

    // The blocks as a front end made for ffmpeg reads them: key=value lines, each block ended by progress=.
    std::vector<std::map<std::string, std::string>> blocks(1);
    std::istringstream in(Slurp(report));
    for (std::string line; std::getline(in, line);) {
        const size_t eq = line.find('=');
        ASSERT_NE(eq, std::string::npos) << line;
        blocks.back()[line.substr(0, eq)] = line.substr(eq + 1);
        // The progress= line still goes into its own block, and then an empty one is opened. After
        // a complete report the last block is therefore empty; a report cut off midway would leave
        // keys in it.
        if (line.compare(0, 9, "progress=") == 0) blocks.emplace_back();
    }
    ASSERT_TRUE(blocks.back().empty()) << "the report ends with a whole block";
    blocks.pop_back();
    // At least one "continue" block besides the final "end", so that reporting during the render
    // is tested and not just its close.
    ASSERT_GE(blocks.size(), 2u);
    long long lastFrame = -1;
    for (size_t i = 0; i < blocks.size(); ++i) {
        auto &b = blocks[i];
        for (const char *key : {"frame", "fps", "out_time_us", "out_time_ms", "out_time", "speed", "progress"})
            EXPECT_TRUE(b.count(key)) << key << " in block " << i;
        EXPECT_EQ(b["progress"], i + 1 == blocks.size() ? "end" : "continue");
        const long long frame = std::stoll(b["frame"]);
        // Equal counts are allowed, since two reports may fall on the same frame; going back is
        // not.
        EXPECT_GE(frame, lastFrame);
        lastFrame = frame;
        EXPECT_TRUE(std::regex_match(b["out_time"], std::regex("[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{6}"))) << b["out_time"];
        EXPECT_TRUE(std::regex_match(b["speed"], std::regex(" *[0-9.]+(e\\+[0-9]+)?x|N/A"))) << b["speed"];
    }
    EXPECT_EQ(blocks.back()["frame"], "30");
    // One second of video (Matroska keeps times to the millisecond).
    EXPECT_NEAR(std::stoll(blocks.back()["out_time_us"]), 1000000, 1000);
    // The first 11 characters reach down to hundredths of a second; the digits after them are left
    // open.
    EXPECT_EQ(blocks.back()["out_time"].compare(0, 11, "00:00:01.00"), 0) << blocks.back()["out_time"];

    // --quiet: nothing; pipe:2: the blocks on standard error; pipe:1 beside a render to standard output: refused.
    r = fx.Run({"render", fx.input, fx.home / "q.mkv", "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    r = fx.Run({"render", fx.input, fx.home / "p.mkv", "--quiet", "--progress", "pipe:2"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("frame=30\n"), std::string::npos) << r.err;
    // "progress=end" and its newline are 13 characters, so this looks at the very end of the
    // output.
    EXPECT_EQ(r.err.substr(r.err.size() - 13), "progress=end\n");
    r = fx.Run({"render", fx.input, "-", "--format", "nut", "--progress", "pipe:1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("would go into the render on standard output"), std::string::npos) << r.err;
    r = fx.Run({"render", fx.input, fx.home / "x.mkv", "--progress", fx.home / "no/such/folder/p.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("--progress cannot write to"), std::string::npos) << r.err;
}

TEST(ConfigJson, WhatShowPrintsSetFromJsonTakesBackEveryField) {
    TempDir home;
    // Runs the program with the given text on standard input. RunHost has no argument for that, so
    // a non-empty text goes into a file which the shell redirects. An empty one takes the plain
    // RunHost path, and so does the refused case below whose text is empty.
    auto run = [&](std::vector<std::string> args, const std::string &input = "") {
        if (input.empty()) return RunHost(args, home.Path());
        // The stream is a temporary destroyed at the end of this statement, so the file is flushed
        // and closed before the command reads it.
        std::ofstream(home / "stdin.json") << input;
        // Both variables point into the temporary folder, so the run leaves the preferences of
        // whoever starts the tests alone.
        std::string line = "env XDG_CONFIG_HOME='" + home.Path() + "' HOME='" + home.Path() + "' '" HYHOST_EXE "'";
        // Each argument goes in single quotes, which keeps spaces and # literal but means that an
        // argument passed this way must not contain a single quote.
        for (const auto &a : args) line += " '" + a + "'";
        int status = -1;
        RunResult r;
        r.out = Shell(line + " < '" + home / "stdin.json" + "' 2>'" + home / "err.txt" + "'", &status);
        r.status = status;
        r.err = Slurp(home / "err.txt");
        return r;
    };
    // EXPECT and not ASSERT, because ASSERT returns without a value and can't be used in a
    // function that returns one.
    auto json = [&] {
        const RunResult r = run({"config", "show", "--json"});
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    };
    // Every field away from its default, then kept as text, reset, and taken back.
    ASSERT_EQ(run({"config", "set", "--thresholds", "12,34,56", "--colour", "orange", "--method", "all", "--region",
                   "-0.125,0.1,0.3,0.75", "--keep-proportions", "on", "--media", "hd"})
                  .status,
              0);
    const std::string kept = json();
    std::ofstream(home / "look.json") << kept;
    ASSERT_EQ(run({"config", "reset"}).status, 0);
    // Shows that the reset changed something. Without it the comparison after --from-json would
    // pass even if the import did nothing.
    ASSERT_NE(json(), kept);
    RunResult r = run({"config", "set", "--from-json", home / "look.json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(json(), kept);

    // A region the dialog moved partly past the frame comes back too.
    Config moved;
    // In fractions of the frame: 1.25 is a quarter of the width past the right edge, and -0.25 a
    // quarter of the height above the top.
    moved.rel[0] = 0.5, moved.rel[1] = 1.25, moved.rel[2] = -0.25, moved.rel[3] = 0.5;  // left, right, top, bottom
    // Sixteen bits, shown in 8 bits as the 12 in "#001200" below. The usual widening of 12 would
    // be 0x1212, so this is a value that the 8-bit form alone does not pin down.
    moved.color[1] = 0x1200;
    WritePrefs(home.Path(), moved);
    const std::string past = json();
    ASSERT_NE(past.find("\"right\": 1.25"), std::string::npos) << past;
    std::ofstream(home / "past.json") << past;
    ASSERT_EQ(run({"config", "reset"}).status, 0);
    ASSERT_EQ(run({"config", "set", "--from-json", home / "past.json"}).status, 0);
    EXPECT_EQ(json(), past);

    // From standard input, any key alone; the options beside it win.
    r = run({"config", "set", "--from-json", "-", "--red", "99"}, "{\n  \"media\": \"pal\", \"thresholds\": [1, 2, 3]\n}\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string now = json();
    EXPECT_NE(now.find("\"thresholds\": [99, 2, 3]"), std::string::npos) << now;
    EXPECT_NE(now.find("\"media\": \"pal\""), std::string::npos) << now;
    // The JSON had no colour, so the one stored by the import before it remains: a missing key
    // leaves its field as it is and does not reset it.
    EXPECT_NE(now.find("\"colour\": \"#001200\""), std::string::npos) << now;

    // Refused as the options are, with the file left byte for byte.
    const std::string before = Slurp(home / "kelpo-Prefs");
    const struct {
        const char *text;
        // A part of the message to be found anywhere in it. The column in the trailing comma case
        // counts from 1: in {"media": "pal",} the comma is character 16 and the brace, where a key
        // should be, is 17.
        const char *says;
    } refused[] = {
        {"{\"thresholds\": [1, 2, 101]}", "thresholds needs whole percentages from 0 to 100, not 101"},
        {"{\"thresholds\": [1, 2]}", "thresholds needs three whole percentages"},
        {"{\"thresholds\": [1, 2, 3.5]}", "thresholds needs whole percentages from 0 to 100, not 3.5"},
        {"{\"colour\": \"#12345\"}", "colour needs a colour as ffmpeg takes it"},
        {"{\"colour\": \"#ff0000\", \"colour16\": [0, 0, 0]}", "are different colours"},
        {"{\"colour16\": [65536, 0, 0]}", "colour16 needs values from 0 to 65535"},
        {"{\"method\": \"some\"}", "method needs \"any\" or \"all\", not 'some'"},
        {"{\"media\": 2}", "media needs \"ntsc\", \"pal\" or \"hd\", not a number"},
        {"{\"keepProportions\": \"yes\"}", "keepProportions needs true or false, not a string"},
        {"{\"region\": {\"left\": 0, \"top\": 0, \"right\": 1}}", "region needs all four of left, top, right and bottom"},
        {"{\"region\": {\"left\": null, \"top\": 0, \"right\": 1, \"bottom\": 1}}", "region left needs a finite number, not null"},
        {"{\"region\": {\"left\": 1e999, \"top\": 0, \"right\": 1, \"bottom\": 1}}", "region left needs a finite number"},
        {"{\"region\": {\"middle\": 0}}", "region has no 'middle'"},
        {"{\"thresholds\": [1, 2, 3], \"thresholds\": [1, 2, 3]}", "the key 'thresholds' given twice"},
        {"{\"frames\": 3}", "has the key 'frames', which is none of"},
        {"{\"media\": \"pal\",}", "a key in double quotes expected at line 1, column 17"},
        {"{\"media\": \"pal\"} {}", "more after the end of the object"},
        {"[1, 2, 3]", "needs one JSON object"},
        {"", "a value expected"},
        {"{\"media\": \"pal", "the string does not end"},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.text);
        r = run({"config", "set", "--from-json", "-"}, c.text);
        EXPECT_EQ(r.status, 1);
        ASSERT_EQ(Lines(r.err).size(), 1u) << r.err;
        EXPECT_EQ(r.err.find("hyhost: --from-json '-'"), 0u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(Slurp(home / "kelpo-Prefs"), before);
    }
    r = run({"config", "set", "--from-json", home / "missing.json"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("--from-json cannot read '" + home / "missing.json" + "': No such file or directory"), std::string::npos)
        << r.err;
    // 2 << 20 is 2097152 spaces, or 2 MiB. The message expected is about the size, not about the
    // missing object.
    std::ofstream(home / "huge.json") << std::string(2 << 20, ' ');
    r = run({"config", "set", "--from-json", home / "huge.json"});
    EXPECT_NE(r.err.find("is larger than any configuration"), std::string::npos) << r.err;
    EXPECT_EQ(Slurp(home / "kelpo-Prefs"), before);
}

// The arguments hold real newlines, while the expected texts hold a backslash and an n. A name
// printed raw would split the message and fail the count of one line.
TEST(Names, AnErrorStaysOneLineWhateverANameHolds) {
    TempDir home;
    const struct {
        std::vector<std::string> args;
        const char *says;
    } cases[] = {
        {{"render", home / "no\nsuch.mkv", home / "o.mkv"}, "no\\nsuch.mkv"},
        {{"render", "demo", home / "o\nut.avi"}, "o\\nut.avi"},
        {{"config", "show", "--config", home / "new\nfolder/x.qmc"}, "new\\nfolder/x.qmc"},
        {{"render", "demo", home / "o.mkv", "--bo\ngus"}, "unknown option '--bo\\ngus'"},
        {{"config", "set", "--method", "a\nll"}, "--method needs any or all, not 'a\\nll'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.says);
        const RunResult r = RunHost(c.args, home.Path());
        EXPECT_EQ(r.status, 1);
        ASSERT_EQ(Lines(r.err).size(), 1u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

TEST(Names, OneRuleForPerCentSignsInTheNamesOfPictures) {
    TempDir home;
    const struct {
        std::vector<std::string> args;
        // The names after expansion: a lone % stays, %% becomes %, and %d or %02d becomes the
        // picture's number from 0. So "a%%%d.png" is a per cent sign followed by a number, a%0.png
        // and a%1.png.
        std::vector<std::string> written;
    } cases[] = {
        {{"render", "demo", home / "50%.png"}, {"50%.png"}},
        {{"render", "demo", home / "100%%.png"}, {"100%.png"}},
        {{"placeholder", "demo", home / "thumb 10%%.png"}, {"thumb 10%.png"}},
        {{"render", "demo", home / "at 5%-%02d.png", "--frames", "2"}, {"at 5%-00.png", "at 5%-01.png"}},
        {{"render", "demo", home / "a%%%d.png", "--frames", "2"}, {"a%0.png", "a%1.png"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[2]);
        std::vector<std::string> args = c.args;
        // A small picture keeps the demo renders quick.
        args.insert(args.end(), {"--size", "36x24"});
        if (args[0] == "render") args.push_back("--quiet");
        RunResult r = RunHost(args, home.Path());
        ASSERT_EQ(r.status, 0) << r.err;
        for (const auto &name : c.written) EXPECT_TRUE(FileExists(home / name)) << name;
        // The name checked before overwriting is the one written.
        r = RunHost(args, home.Path());
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("'" + home / c.written.front() + "' exists; pass -y"), std::string::npos) << r.err;
    }
    const RunResult r = RunHost({"render", "demo", home / "f%s.png"}, home.Path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("%d or %0Nd numbers the pictures and %% is a per cent sign"), std::string::npos) << r.err;
}

TEST(Manual, TheManualPagesExamplesWorkPastedIntoAShell) {
    TempDir home;
    // The files the examples name, small, and a folder for what they write.
    ASSERT_EQ(std::system(("cd '" + home.Path() + "' && mkdir out && "
                           "ffmpeg -v error -f lavfi -i testsrc=size=32x24:rate=2:duration=66 -f lavfi -i sine=duration=70 "
                           "-c:v libx264 -c:a aac -shortest holiday.mp4 && cp holiday.mp4 night.mp4")
                              .c_str()),
              0);
    // The -P options turn off the escape sequences and overstriking that groff uses for bold and
    // underlined text, so headings and commands can be searched as plain characters.
    const std::string page = Shell("groff -man -Tascii -P-cbou '" MAN_PAGE "' 2>/dev/null");
    const size_t examples = page.find("\nEXAMPLES\n");
    ASSERT_NE(examples, std::string::npos);
    // Just the text between the two headings; if SEE ALSO were not found, substr would run on to
    // the end of the page.
    std::istringstream in(page.substr(examples, page.find("\nSEE ALSO\n") - examples));
    int tried = 0;
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find("hyhost ");
        // Takes a line only when "hyhost " comes first after the indent, which leaves out prose
        // that mentions the program. Each line is run by itself, so an example that wraps onto a
        // second line would be cut.
        if (at == std::string::npos || line.find_first_not_of(' ') != at) continue;
        const std::string command = line.substr(at);
        // A player and the dialog wait for a person: their lines are left to one.
        if (command.find("ffplay") != std::string::npos || command.find(" configure ") != std::string::npos) continue;
        SCOPED_TRACE(command);
        int status = -1;
        // The directory of the built program goes first in PATH, so the bare "hyhost" of an
        // example finds this build and not an installed one. The rest of PATH stays for the other
        // tools.
        const std::string said =
            Shell("cd '" + home.Path() + "' && env XDG_CONFIG_HOME='" + home.Path() + "' HOME='" + home.Path() + "' PATH='" +
                      std::string(HYHOST_EXE).substr(0, std::string(HYHOST_EXE).rfind('/')) + ":" + std::getenv("PATH") + "' " +
                      command + " 2>&1",
                  &status);
        EXPECT_EQ(status, 0) << said;
        ++tried;
    }
    // Guards against passing with nothing done: if the page failed to format or its layout
    // changed, the loop could skip every line without an error.
    EXPECT_GE(tried, 12);
    // The colour given in the example reached the file: the shell did not take '#ff8000' for a comment.
    EXPECT_NE(Shell("cd '" + home.Path() + "' && '" HYHOST_EXE "' config show --config night.qmc").find("#ff8000"),
              std::string::npos);
    // night.json and copy.qmc are not made by the setup above but by the examples, which run in
    // page order in one folder. Renaming these files in the manual page means changing them here.
    EXPECT_EQ(Shell("cd '" + home.Path() + "' && '" HYHOST_EXE "' config show --config copy.qmc --json"),
              Slurp(home / "night.json"));
}

// The words of the manual page and of the manual on what a threshold of 50 % and 100 % replaces, checked
// against what a render replaces.
TEST(Manual, WhatTheDocumentsSayAThresholdReplacesIsWhatARenderReplaces) {
    TempDir home;
    // tr turns each run of spaces and newlines into one space, so a sentence matches wherever the
    // page breaks its lines.
    const std::string page = Shell("groff -man -Tascii -P-cbou '" MAN_PAGE "' 2>/dev/null | tr -s ' \\n' ' '");
    // The manual is read as its source, not formatted, so the sentence has to stand there without
    // markup in between.
    const std::string manual = Shell("tr -s ' \\n' ' ' < '" QM_SOURCE "/resources/manual.ms'");
    for (const std::string *doc : {&page, &manual}) {
        std::smatch m;
        ASSERT_TRUE(std::regex_search(*doc, m, std::regex("17% means values up to ([0-9]+), 50% values up to ([0-9]+), "
                                                          "100% values up to ([0-9]+)")))
            << *doc;
        // In the order of the groups in the pattern. Group 0 is the whole match, hence m[i + 1]
        // below.
        const int percents[3] = {17, 50, 100};
        for (int i = 0; i < 3; ++i) {
            const int upTo = std::stoi(m[i + 1]);
            SCOPED_TRACE(std::to_string(percents[i]) + "% up to " + std::to_string(upTo));
            // Red at the stated value and one above: the first replaced (with white), the second kept.
            WriteClip(home / "in.mkv", 2, 1, 1, [&](int, Picture &p) {
                p.At(0, 0)[0] = p.At(1, 0)[0] = 255;
                p.At(0, 0)[1] = static_cast<uint8_t>(upTo);
                // Needs a stated value of at most 254, since 255 + 1 would wrap to 0 in a byte.
                p.At(1, 0)[1] = static_cast<uint8_t>(upTo + 1);
            }, false);
            // With white as the colour a replaced pixel reads 255 in red, which can't be mistaken
            // for a stated value below that.
            ASSERT_EQ(RunHost({"config", "set", "--thresholds", std::to_string(percents[i]) + ",0,0", "--colour", "white"},
                              home.Path())
                          .status,
                      0);
            const RunResult r = RunHost({"render", home / "in.mkv", home / "out.mkv", "-y", "--quiet"}, home.Path());
            ASSERT_EQ(r.status, 0) << r.err;
            const Media out = ReadMedia(home / "out.mkv");
            ASSERT_EQ(out.frames.size(), 1u);
            EXPECT_EQ(out.frames[0].At(0, 0)[1], 255) << "the stated value is replaced";
            // Together the two pixels pin the limit exactly: a threshold one step lower would fail
            // the first check, and one step higher the second.
            EXPECT_EQ(out.frames[0].At(1, 0)[1], upTo + 1) << "the value above is kept";
        }
    }
}
