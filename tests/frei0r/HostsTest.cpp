// The module in the real hosts from Debian, found through FREI0R_PATH at the build's folder: every output
// pixel against the rule computed here, and against hyhost's render of the same configuration.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Frei0rTestSupport.h"

using namespace f0rtest;

namespace {

const int kH = 46, kFrames = 6;
// A width that no vector's width divides, for the hosts that hand over packed rows. ffmpeg's frei0r filter
// (5.1) hands over rows padded to 64 bytes, which a frei0r module cannot be told of: with it, widths are
// multiples of 16 pixels.
const int kOddWidth = 70, kFfmpegWidth = 80;

class HostsTest : public ::testing::Test {
protected:
    TempDir home;
    std::vector<Frame> source;
    std::string clip;
    std::map<std::string, std::string> env = {{"FREI0R_PATH", QM_FREI0R_DIR}};

    int kW = 0;

    void SetUp() override
    {
#ifdef QM_MODULE_SANITIZED
        GTEST_SKIP() << "the module is built with the sanitizers, whose runtime the hosts' programs do not load";
#endif
        if (!HaveProgram("ffmpeg"))
            GTEST_SKIP() << "the ffmpeg program is not installed (Debian: ffmpeg)";
    }

    void MakeClip(int width)
    {
        kW = width;
        for (int i = 0; i < kFrames; ++i)
            source.push_back(Pattern(kW, kH, i));
        clip = home / "in.mkv";
        ASSERT_TRUE(WriteClip(clip, source, home.Path()));
        // The clip keeps every pixel: the tests compare against these frames.
        std::vector<Frame> back = DecodeClip(clip, kW, kH, home.Path());
        ASSERT_EQ(back.size(), size_t(kFrames));
        ASSERT_EQ(back[3].px, source[3].px);
    }

    // Each frame of a raw RGBA output against the rule of the settings of its frame.
    void ExpectFrames(const std::string &raw, const std::vector<Settings> &perFrame, const std::string &what)
    {
        std::vector<Frame> got = ReadRaw(raw, kW, kH);
        ASSERT_EQ(got.size(), source.size()) << what;
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(FirstDifference(got[i], Expected(source[i], perFrame[i])), "") << what << ", frame " << i;
    }
    void ExpectFrames(const std::string &raw, const Settings &s, const std::string &what)
    {
        ExpectFrames(raw, std::vector<Settings>(source.size(), s), what);
    }

    RunResult Ffmpeg(const std::string &params, const std::string &out)
    {
        return RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", clip, "-vf",
                    "frei0r=filter_name=quillmarrow:filter_params=" + params, "-f", "rawvideo", "-pix_fmt", "rgba", out},
                   home.Path(), env);
    }

#ifdef HYHOST_EXE
    // A preferences file made by hyhost's `config set`, as the dialog would save it.
    std::string SavedConfig()
    {
        const std::string file = home / "look.prefs";
        EXPECT_EQ(SaveWithHyhost(HYHOST_EXE, home.Path(), {"--config", file}), "");
        return file;
    }
#endif
};

Settings IssueExample(bool all)
{
    Settings s;
    s.percent[0] = 40, s.percent[1] = 0, s.percent[2] = 0;
    s.colour[1] = 65535;
    s.all = all;
    s.left = 0.25, s.top = 0.5, s.right = 0.75, s.bottom = 1;
    return s;
}

}  // namespace

TEST_F(HostsTest, FfmpegAppliesTheRuleWithParametersByPositionAndWithAConfigurationFile)
{
    MakeClip(kFfmpegWidth);
    RunResult r = Ffmpeg("0.4|0|0|0/1/0|n|0.25|0.5|0.75|1", home / "any.rgba");
    ASSERT_EQ(r.status, 0) << r.err;
    ExpectFrames(home / "any.rgba", IssueExample(false), "any channel");
    Settings all = IssueExample(false);
    all.percent[1] = 60, all.percent[2] = 70, all.all = true;
    r = Ffmpeg("0.4|0.6|0.7|0/1/0|y|0.25|0.5|0.75|1", home / "all.rgba");
    ASSERT_EQ(r.status, 0) << r.err;
    ExpectFrames(home / "all.rgba", all, "all channels");
    r = Ffmpeg("", home / "defaults.rgba");
    ASSERT_EQ(r.status, 0) << r.err;
    ExpectFrames(home / "defaults.rgba", Settings{}, "defaults");
#ifdef HYHOST_EXE
    const std::string file = SavedConfig();
    r = Ffmpeg("0|0|0|0/0/0|n|0|0|1|1|" + file, home / "file.rgba");
    ASSERT_EQ(r.status, 0) << r.err;
    ExpectFrames(home / "file.rgba", SavedSettings(), "configuration file");
#endif
}

TEST_F(HostsTest, MeltAppliesPropertiesByNameAndNumberAndFollowsAnAnimatedOne)
{
    if (!HaveProgram("melt"))
        GTEST_SKIP() << "the melt program is not installed (Debian: melt)";
    MakeClip(kOddWidth);
    // A profile of the clip's own size and rate, so that MLT scales nothing.
    const std::string profile = home / "profile";
    std::ofstream(profile) << "description=test\nframe_rate_num=25\nframe_rate_den=1\nwidth=" << kW << "\nheight=" << kH
                           << "\nprogressive=1\nsample_aspect_num=1\nsample_aspect_den=1\ndisplay_aspect_num=" << kW
                           << "\ndisplay_aspect_den=" << kH << "\ncolorspace=709\n";
    auto melt = [&](const std::vector<std::string> &properties, const std::string &out) {
        std::vector<std::string> args = {"melt", "-quiet", "-profile", profile, clip, "-filter", "frei0r.quillmarrow"};
        args.insert(args.end(), properties.begin(), properties.end());
        for (const char *a : {"-consumer"})
            args.push_back(a);
        args.push_back("avformat:" + out);
        // real_time=0: a loaded machine must not make MLT drop frames.
        for (const char *a : {"f=rawvideo", "vcodec=rawvideo", "pix_fmt=rgba", "mlt_image_format=rgba", "an=1", "real_time=0"})
            args.push_back(a);
        return RunMelt(args, home.Path(), env, out);
    };
    RunResult r = melt({"Red threshold=0.4", "Colour=#00ff00", "Left=0.25", "Top=0.5", "Right=0.75", "Bottom=1"},
                       home / "names.rgba");
    ASSERT_EQ(r.status, 0) << r.err;
    ExpectFrames(home / "names.rgba", IssueExample(false), "by name");
    r = melt({"0=0.4", "1=0.6", "2=0.7", "3=#00ff00", "4=1", "5=0.25", "6=0.5", "7=0.75", "8=1"}, home / "numbers.rgba");
    ASSERT_EQ(r.status, 0) << r.err;
    Settings all = IssueExample(true);
    all.percent[1] = 60, all.percent[2] = 70;
    ExpectFrames(home / "numbers.rgba", all, "by number");
    // Keyframes: the red threshold held at 10, 50, 100 % from frames 0, 2, 4; the region's right edge
    // moving linearly from 0.21 at frame 0 to 0.71 at frame 5 (never at a pixel's edge).
    r = melt({"Red threshold=0|=0.1;2|=0.5;4|=1", "Right=0=0.21;5=0.71"}, home / "animated.rgba");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<Settings> perFrame(kFrames);
    for (int i = 0; i < kFrames; ++i) {
        perFrame[i].percent[0] = i < 2 ? 10 : i < 4 ? 50 : 100;
        perFrame[i].right = 0.21 + 0.1 * i;
    }
    ExpectFrames(home / "animated.rgba", perFrame, "animated");
}

TEST_F(HostsTest, GstreamerElementAppliesTheRule)
{
    if (!HaveProgram("gst-launch-1.0"))
        GTEST_SKIP() << "gst-launch-1.0 is not installed (Debian: gstreamer1.0-tools)";
    RunResult inspect = RunProgram({"gst-inspect-1.0", "frei0r-filter-quillmarrow"}, home.Path(), env);
    if (inspect.status != 0)
        GTEST_SKIP() << "GStreamer's frei0r elements are not installed (Debian: gstreamer1.0-plugins-bad)";
    MakeClip(kOddWidth);
    WriteRaw(home / "in.rgba", source);
    const std::string frameBytes = std::to_string(kW * kH * 4);
    RunResult r = RunProgram({"gst-launch-1.0", "-q", "filesrc", "location=" + home / "in.rgba", "blocksize=" + frameBytes, "!",
                       "rawvideoparse", "width=" + std::to_string(kW), "height=" + std::to_string(kH), "format=rgba",
                       "framerate=25/1", "!", "frei0r-filter-quillmarrow", "red-threshold=0.4", "colour-g=1",
                       "left=0.25", "top=0.5", "right=0.75", "bottom=1", "!", "filesink",
                       "location=" + home / "out.rgba"},
                      home.Path(), env);
    ASSERT_EQ(r.status, 0) << r.err;
    ExpectFrames(home / "out.rgba", IssueExample(false), "gst-launch-1.0");
}

#ifdef HYHOST_EXE
TEST_F(HostsTest, HyhostRendersTheSamePixelsAsTheModuleForTheSameConfiguration)
{
    MakeClip(kFfmpegWidth);
    const std::string file = SavedConfig();
    RunResult r = RunProgram({HYHOST_EXE, "render", clip, home / "hyhost.mkv", "--config", file, "--quiet"}, home.Path());
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<Frame> byHost = DecodeClip(home / "hyhost.mkv", kW, kH, home.Path());
    r = Ffmpeg("0|0|0|0/0/0|n|0|0|1|1|" + file, home / "module.rgba");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<Frame> byModule = ReadRaw(home / "module.rgba", kW, kH);
    ASSERT_EQ(byHost.size(), byModule.size());
    for (size_t i = 0; i < byHost.size(); ++i) {
        ASSERT_EQ(FirstDifference(byModule[i], byHost[i]), "") << "frame " << i;
        ASSERT_NE(byHost[i].px, source[i].px) << "frame " << i << " has replaced pixels";
    }
    // The same settings given as parameters.
    r = Ffmpeg("0.3|0.55|0.2|1/0/0.5|y|0.1|0|0.9|0.6", home / "params.rgba");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<Frame> byParams = ReadRaw(home / "params.rgba", kW, kH);
    ASSERT_EQ(byParams.size(), byHost.size());
    for (size_t i = 0; i < byHost.size(); ++i)
        ASSERT_EQ(FirstDifference(byParams[i], byHost[i]), "") << "frame " << i;
}
#endif

// `cmake --install` puts the module where the hosts look; the installed module works from there.
TEST_F(HostsTest, TheInstalledModuleWorks)
{
    const std::string prefix = home / "prefix";
    RunResult r = RunProgram({CMAKE_COMMAND, "--install", BUILD_DIR, "--prefix", prefix}, home.Path());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string module = prefix + "/lib/frei0r-1/quillmarrow.so";
    ASSERT_EQ(access(module.c_str(), R_OK), 0) << module;
    MakeClip(kFfmpegWidth);
    env["FREI0R_PATH"] = prefix + "/lib/frei0r-1";
    r = Ffmpeg("0.4|0|0|0/1/0|n|0.25|0.5|0.75|1", home / "installed.rgba");
    ASSERT_EQ(r.status, 0) << r.err;
    ExpectFrames(home / "installed.rgba", IssueExample(false), "installed module");
}
