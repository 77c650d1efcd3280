// The output choices of render, checked with the ffmpeg program: every container's default encoders (the
// lossless ones exactly), encoders chosen with --codec and their options, standard output into a pipe, and
// the refusals of choices that cannot be.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "HostTestSupport.h"

using namespace hytest;

namespace {

// The colour ramps in Frame stay below 256 at this size: x * 5 + index * 4 peaks at 47 * 5 + 4 * 4
// = 251, y * 7 at 217 and (x + y) * 3 at 234. A larger picture or more frames would wrap a byte
// and put hard edges into the smooth colours. Both sides are even, which .mp4 outputs need.
constexpr int kW = 48, kH = 32, kFrames = 5;

// Smooth colours that a lossy encoder keeps well (and the threshold cuts through), under an alpha of noise
// that only the lossless outputs keep.
void Frame(int index, Picture &p) {
    // The seed depends on the index, so each frame has its own alpha noise and swapped or repeated
    // frames differ in the exact comparisons.
    uint32_t state = 2246822519u * static_cast<uint32_t>(index + 7);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            // Unsigned arithmetic wraps at 32 bits by definition, so the sequence is the same on
            // every run; alpha takes the top byte.
            state = state * 1664525u + 1013904223u;
            uint8_t *px = p.At(x, y);
            px[0] = static_cast<uint8_t>(state >> 24);
            px[1] = static_cast<uint8_t>(x * 5 + index * 4);
            px[2] = static_cast<uint8_t>(y * 7);
            px[3] = static_cast<uint8_t>((x + y) * 3);
        }
}

// The frames a shell command's ffmpeg decodes (to A, R, G, B at kW x kH); input is its -i argument.
std::vector<Picture> Decode(const std::string &before, const std::string &input) {
    // Passthrough keeps ffmpeg from repeating or dropping frames to fit a rate, so the count is
    // that of the file. Raw video carries no size: each frame is taken to be 48 * 32 * 4 = 6144
    // bytes, and another output size would shift all that follows. A before that ends in a pipe
    // sign feeds ffmpeg when input is "-".
    const std::string command = before + "ffmpeg -v error -i " + input + " -fps_mode passthrough -f rawvideo -pix_fmt argb - 2>/dev/null";
    std::vector<Picture> frames;
    FILE *p = popen(command.c_str(), "r");
    if (!p) return frames;
    for (;;) {
        Picture pic;
        pic.width = kW;
        pic.height = kH;
        pic.px.resize(static_cast<size_t>(kW) * kH * 4);
        // A short read is the end of the stream, and a partial frame is dropped. If ffmpeg fails,
        // the list is short or empty, which the count check in ExpectFrames reports.
        if (fread(pic.px.data(), 1, pic.px.size(), p) != pic.px.size()) break;
        frames.push_back(std::move(pic));
    }
    pclose(p);
    return frames;
}

// The mean difference of red, green and blue.
double MeanError(const Picture &a, const Picture &b) {
    // Byte 0 of each pixel is alpha and is skipped, so a 6144-byte picture averages 4608 colour
    // values. Both pictures must have the same size, since b is indexed by the length of a.
    double sum = 0;
    for (size_t i = 0; i < a.px.size(); ++i)
        if (i % 4) sum += std::abs(int(a.px[i]) - int(b.px[i]));
    return sum / (a.px.size() * 3 / 4);
}

// Gives one value a line in stream order without section names, such as "h264\naac\n" for
// stream=codec_name. The name stands in single quotes for the shell, so it must not hold one
// itself. If ffprobe cannot be started the result is empty.
std::string Probe(const std::string &file, const char *entries) {
    std::string out;
    FILE *p = popen(("ffprobe -v error -show_entries " + std::string(entries) + " -of csv=p=0 '" + file + "'").c_str(), "r");
    char buf[256];
    while (p && fgets(buf, sizeof buf, p)) out += buf;
    if (p) pclose(p);
    return out;
}

// SetUp runs anew for each test, so every test has its own folder, clip and expected frames. No
// preferences file is written, which is why the expectation uses a plain Config().
struct Formats : ::testing::Test {
    TempDir home;
    std::string input;
    std::vector<Picture> expected;
    void SetUp() override {
        input = home / "in.mkv";
        // The two channels mirror each other: at s = 200, 10600 % 9000 gives 1600, so channel 0
        // holds -1600 and channel 1 holds 1600. Values stay within 8999 either way and fit 16
        // bits.
        WriteClip(input, kW, kH, kFrames, Frame, true, [](int64_t s, int c) { return int16_t((s * 53 % 9000) * (c ? 1 : -1)); });
        for (const Picture &src : ReadMedia(input).frames) expected.push_back(ExpectedEffect(src, Config()));
    }
    RunResult Render(std::vector<std::string> args) {
        // The command and the input go in front, so a caller's list starts with the OUTPUT and its
        // options follow.
        args.insert(args.begin(), {"render", input});
        args.push_back("--quiet");
        // Under the leak checker, what it suppressed (libx265's own block) is not reported on standard error.
        return RunHost(args, home.Path(), {{"LSAN_OPTIONS", "print_suppressions=0"}});
    }
    void ExpectFrames(const std::vector<Picture> &got, bool exact, const std::string &what) {
        // The count is asserted first because the loop indexes expected by the position in got. A
        // failed assertion leaves only this helper; the calling test goes on with its next case.
        ASSERT_EQ(got.size(), expected.size()) << what;
        for (size_t i = 0; i < got.size(); ++i) {
            // Exact means all four bytes of every pixel, alpha included; otherwise only the mean
            // colour error is bounded.
            if (exact) EXPECT_TRUE(got[i].px == expected[i].px) << what << ": frame " << i << " differs";
            else EXPECT_LT(MeanError(got[i], expected[i]), 16.0) << what << ": frame " << i;
        }
    }
};

}  // namespace

TEST_F(Formats, EachContainerDecodesToTheRenderedFrames) {
    // Empty args leave the encoders to the file name. The streams text is the whole ffprobe
    // answer, video before audio. libx264rgb at crf 0 still counts as inexact because H.264 output
    // here carries no alpha, and ffv1.bin needs --format since its ending names no container.
    const struct {
        std::vector<std::string> args;
        const char *file, *streams;
        bool exact;
    } cases[] = {
        {{}, "o.mov", "qtrle\npcm_s16le\n", true},
        {{}, "o.webm", "vp9\nopus\n", false},
        {{}, "o.nut", "ffv1\nflac\n", true},
        {{}, "o.mkv", "ffv1\nflac\n", true},
        {{}, "o.mp4", "h264\naac\n", false},
        {{"--codec", "hevc", "--crf", "20", "--preset", "fast"}, "hevc.mkv", "hevc\nflac\n", false},
        {{"--codec", "h264", "--audio-codec", "opus", "--audio-bitrate", "96k"}, "h264.mkv", "h264\nopus\n", false},
        {{"--codec", "libx264rgb", "--crf", "0", "--audio-codec", "aac"}, "rgb.mkv", "h264\naac\n", false},
        {{"--codec", "ffv1", "--format", "mkv"}, "ffv1.bin", "ffv1\nflac\n", true},
        {{"--crf", "30", "--preset", "ultrafast", "--audio-bitrate", "64000"}, "fast.mp4", "h264\naac\n", false},
        {{"--codec", "qtrle"}, "o2.mov", "qtrle\npcm_s16le\n", true},
        {{"--crf", "40"}, "q.webm", "vp9\nopus\n", false},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {home / c.file};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.file);
        RunResult r = Render(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(Probe(home / c.file, "stream=codec_name"), c.streams);
        ExpectFrames(Decode("", "'" + home / c.file + "'"), c.exact, c.file);
    }
    // The lossless ones kept every alpha byte too; a lossy encoder's quality follows --crf.
    Render({home / "low.mp4", "--crf", "51"});
    Render({home / "high.mp4", "--crf", "0"});
    // The / of home binds tighter than +, so the path is joined before the quotes go round it.
    const auto low = Decode("", "'" + home / "low.mp4" + "'"), high = Decode("", "'" + home / "high.mp4" + "'");
    // Both counts are asserted before frame 2, the middle one, is indexed.
    ASSERT_EQ(low.size(), expected.size());
    ASSERT_EQ(high.size(), expected.size());
    EXPECT_LT(MeanError(high[2], expected[2]), MeanError(low[2], expected[2]));
}

TEST_F(Formats, StandardOutputStreamsIntoAPipe) {
    const struct {
        const char *format;
        bool exact;
    } cases[] = {{"nut", true}, {"mkv", true}, {"mov", true}, {"mp4", false}, {"webm", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.format);
        // This run goes through a shell pipe instead of Render, so it sets the environment itself:
        // both folder variables point at the test's folder. There is no --quiet, because the
        // summary line in err.txt is checked below.
        const std::string render = "env LSAN_OPTIONS=print_suppressions=0 XDG_CONFIG_HOME='" + home.Path() + "' HOME='" + home.Path() + "' '" HYHOST_EXE "' render '" +
                                   input + "' - --format " + c.format + " 2>'" + home / "err.txt" + "' | ";
        ExpectFrames(Decode(render, "-"), c.exact, c.format);
        // No bar when standard error is no terminal: the summary line alone.
        const std::string err = Slurp(home / "err.txt");
        EXPECT_EQ(Lines(err).size(), 1u) << err;
        EXPECT_EQ(err.find("hyhost: wrote standard output: frame=5 "), 0u) << err;
    }
    // MP4 into a pipe is fragmented (it cannot seek back to its index); the sound is there too.
    const std::string file = home / "piped.mp4";
    ASSERT_EQ(std::system(("'" HYHOST_EXE "' render '" + input + "' - --format mp4 2>/dev/null > '" + file + "'").c_str()), 0);
    EXPECT_EQ(Probe(file, "stream=codec_name"), "h264\naac\n");
    // The status of a pipe is that of its last command, so 0 means grep found a moof box, the mark
    // of a fragmented file.
    EXPECT_EQ(std::system(("ffprobe -v trace '" + file + "' 2>&1 | grep -q \"type:'moof'\"").c_str()), 0);
}

TEST_F(Formats, ChoicesThatCannotBeAreRefusedBeforeRendering) {
    const struct {
        std::vector<std::string> args;
        const char *says;
    } cases[] = {
        {{"o.mp4", "--codec", "nope"}, "--codec 'nope' is no video encoder of this FFmpeg; .mp4 takes "},
        {{"o.mp4", "--codec", "ffv1"}, "--codec 'ffv1' (ffv1) cannot go into .mp4; it takes "},
        {{"o.webm", "--codec", "h264"}, "cannot go into .webm; it takes "},
        {{"o.mp4", "--codec", "flac"}, "--codec 'flac' is no video encoder"},
        {{"o.mkv", "--audio-codec", "ffv1"}, "--audio-codec 'ffv1' is no audio encoder"},
        {{"o.mp4", "--crf", "52"}, "--crf for libx264 needs a whole number from 0 to 51, not 52"},
        // One range for one encoder, whatever the value.
        {{"o.mp4", "--crf", "80"}, "--crf for libx264 needs a whole number from 0 to 51, not 80"},
        {{"o.webm", "--crf", "64"}, "--crf for libvpx-vp9 needs a whole number from 0 to 63, not 64"},
        {{"o.mp4", "--crf", "x"}, "--crf needs a whole number, 0 the best (libx264 and libx265 take 0 to 51, libvpx-vp9 0 to 63)"},
        {{"o.mp4", "--crf", "+5"}, "--crf needs a whole number"},
        {{"o.mov", "--crf", "10"}, "--crf: the qtrle encoder has no constant quality (crf)"},
        {{"o.mkv", "--preset", "fast"}, "--preset: the ffv1 encoder has no presets"},
        {{"o.mp4", "--preset", "quick"}, "--preset for libx264 needs one of ultrafast, superfast"},
        {{"o.mkv", "--audio-bitrate", "128k"}, "--audio-bitrate: flac is lossless and takes no bit rate"},
        {{"o.mp4", "--audio-bitrate", "12q"}, "--audio-bitrate needs bits a second from 1k to 10M"},
        {{"o.mp4", "--audio-bitrate", "500"}, "--audio-bitrate needs bits a second from 1k to 10M"},
        {{"-"}, "OUTPUT '-' (standard output) needs --format mkv, mp4, mov, nut or webm"},
        {{"-", "--format", "avi"}, "--format needs mkv, mp4, mov, nut or webm, not 'avi'"},
        {{"o.png", "--codec", "h264"}, "are for video outputs, not pictures"},
        {{"f%d.png", "--crf", "3"}, "are for video outputs, not pictures"},
        {{"o.avi"}, "cannot tell what to write from the name"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = c.args;
        // A "-" must stay as it is: joined to the folder it would name a file instead of standard
        // output.
        if (args[0] != "-") args[0] = home / args[0];
        SCOPED_TRACE(c.says);
        RunResult r = Render(args);
        EXPECT_EQ(r.status, 1);
        ASSERT_EQ(Lines(r.err).size(), 1u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // 256 is how system reports exit status 1: grep found no name besides in.mkv and the .std
    // files. A leftover output would make it 0.
    EXPECT_EQ(std::system(("ls -A '" + home.Path() + "' | grep -v -e '^in.mkv$' -e '^\\.std' -q").c_str()), 256)
        << "nothing was written";
}
