// melt from Debian with the native filter on lossless clips made here: every output pixel against the rule
// computed in the test (f0rtest::Expected), for each property by name, animated ones frame by frame, the
// configuration files, MLT's slice threads, and against the frei0r module and hyhost for one configuration.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "MltTestSupport.h"

using namespace mlttest;
using f0rtest::FirstDifference;

namespace {

const int kW = 70, kH = 46, kFrames = 6;

Settings Example()
{
    Settings s;
    s.percent[0] = 40;
    s.colour[1] = 0xFF00;
    s.left = 0.25, s.top = 0.5, s.right = 0.75, s.bottom = 1;
    return s;
}

}  // namespace

TEST_F(MeltTest, EachPropertyByNameGivesTheRule)
{
    MakeClip(kW, kH, kFrames);
    struct Case {
        const char *what;
        std::vector<std::string> properties;
        Settings want;
    };
    std::vector<Case> cases;
    cases.push_back({"defaults", {}, Settings{}});
    cases.push_back({"percent rect", {"red=40", "colour=#00ff00", "rect=25% 50% 50% 50%"}, Example()});
    {
        Settings s = Example();
        s.percent[1] = 60, s.percent[2] = 70, s.all = true;
        s.colour[0] = 0x1200, s.colour[1] = 0xAB00, s.colour[2] = 0x3400;
        PixelRegion(&s, 17, 11, 30, 20, kW, kH);
        cases.push_back({"pixel rect, All (in any case)",
                         {"red=40", "green=60", "blue=70", "method=All", "colour=0x12ab34ff", "rect=17 11 30 20"}, s});
    }
    {
        // Fractions of a percent are taken as the nearest whole one; the colour's alpha does not enter.
        Settings s;
        s.percent[0] = 41, s.percent[1] = 20, s.percent[2] = 0;
        s.colour[0] = 0xFF00;
        cases.push_back({"fractions, a named colour", {"red=40.5", "green=20.4", "blue=0.4", "colour=red"}, s});
        Settings t = s;
        t.colour[0] = 0, t.colour[1] = 0xFF00;
        cases.push_back({"#AARRGGBB", {"red=40.5", "green=20.4", "blue=0.4", "colour=#4000ff00"}, t});
    }
    {
        // Out of range: thresholds clamp to 0 and 100, a region past the frame is bounded by it.
        Settings s;
        s.percent[0] = 100, s.percent[1] = 0, s.percent[2] = 0;
        s.left = -0.5, s.top = 0.25, s.right = 1.5, s.bottom = 2;
        cases.push_back({"clamped", {"red=250", "green=-5", "rect=-50% 25% 200% 175%"}, s});
    }
    {
        Settings s;
        s.left = s.right = 0.5;
        cases.push_back({"an empty region", {"rect=50% 0% 0% 100%"}, s});
        // Values no editor writes: an infinite threshold is 100 %, NaN is 0, edges far past the frame saturate.
        Settings t;
        t.percent[0] = 100, t.percent[1] = 0;
        t.left = t.top = -1e9, t.right = t.bottom = 1e9;
        cases.push_back({"absurd values", {"red=inf", "green=nan", "rect=-1e300 -1e300 1e308 1e308"}, t});
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string out = home / ("case" + std::to_string(i) + ".rgba");
        RunResult r = MeltFilter(cases[i].properties, out);
        ASSERT_EQ(r.status, 0) << cases[i].what << ": " << r.err;
        EXPECT_EQ(FilterMessages(r.err, "quillmarrow"), 0) << cases[i].what << ": " << r.err;
        ExpectFrames(out, cases[i].want, cases[i].what);
    }
}

TEST_F(MeltTest, ARegionFarPastTheFrameIsBoundedByIt)
{
    // Edges that do not fit 16 bits saturate in the engine's mapping instead of wrapping: on a 720-pixel
    // frame 45.6 and 1e300 frames to the right changed nothing and 91.03 covered a strip of 5 pixels, and
    // twice a 16384-pixel frame changed nothing.
    struct Case {
        const char *what;
        int width;
        std::string rect;
        double left, right;
    } cases[] = {
        {"percent, 45.6 frames", 720, "rect=0% 0% 4560% 100%", 0, 45.6},
        {"percent, 91.03 frames", 720, "rect=0% 0% 9103% 100%", 0, 91.03},
        {"pixels, 91.03 frames", 720, "rect=0 0 65541.6 16", 0, 65541.6 / 720},
        {"percent, 1e300", 720, "rect=0% 0% 1e302% 100%", 0, 1e300},
        {"pixels, far to the left", 720, "rect=-65541 0 65901 16", -65541.0 / 720, 0.5},
        {"twice a 16384-pixel frame", 16384, "rect=0% 0% 200% 100%", 0, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MakeClip(c.width, 16, 1);
        Settings s;
        s.percent[0] = s.percent[1] = s.percent[2] = 100;
        s.left = c.left, s.right = c.right;
        const std::string out = home / "far.rgba";
        RunResult r = MeltFilter({"red=100", "green=100", "blue=100", c.rect}, out);
        ASSERT_EQ(r.status, 0) << r.err;
        ExpectFrames(out, s, c.what);
    }
}

TEST_F(MeltTest, AnUnknownMethodIsAnyWithOneWarning)
{
    MakeClip(kW, kH, kFrames);
    RunResult r = MeltFilter({"red=40", "green=40", "method=every"}, home / "out.rgba");
    ASSERT_EQ(r.status, 0) << r.err;
    Settings s;
    s.percent[0] = 40, s.percent[1] = 40;
    ExpectFrames(home / "out.rgba", s, "method every");
    EXPECT_EQ(FilterMessages(r.err, "the method 'every' is neither"), 1) << r.err;
}

// Keyframes, MLT's syntax: the rectangle in pixels moving linearly from (0, 0, 10, 10) at frame 0 to
// (20, 10, 30, 20) at frame 5, a percent one from 0% 0% 50% 50% to 50% 50% 50% 50%, and the red threshold
// rising from 10 to 60 %.
TEST_F(MeltTest, AnimatedRectanglesAndThresholdsFollowTheirKeyframesFrameByFrame)
{
    MakeClip(kW, kH, kFrames);
    RunResult r = MeltFilter({"rect=0=0 0 10 10;5=20 10 30 20", "red=0=10;5=60", "green=30"}, home / "pixels.rgba");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<Settings> perFrame(kFrames);
    for (int i = 0; i < kFrames; ++i) {
        perFrame[i].percent[0] = 10 + 10 * i;
        perFrame[i].percent[1] = 30;
        PixelRegion(&perFrame[i], 4 * i, 2 * i, 10 + 4 * i, 10 + 2 * i, kW, kH);
    }
    ExpectFrames(home / "pixels.rgba", perFrame, "animated pixel rect");

    r = MeltFilter({"rect=0=0% 0% 50% 50%;5=50% 50% 50% 50%", "red=1=20;3=20;4=90"}, home / "percent.rgba");
    ASSERT_EQ(r.status, 0) << r.err;
    const int red[kFrames] = {20, 20, 20, 20, 90, 90};  // held before the first key and after the last
    for (int i = 0; i < kFrames; ++i) {
        perFrame[i] = Settings{};
        perFrame[i].percent[0] = red[i];
        perFrame[i].left = perFrame[i].top = 0.1 * i;
        perFrame[i].right = perFrame[i].bottom = 0.1 * i + 0.5;
    }
    ExpectFrames(home / "percent.rgba", perFrame, "animated percent rect");
}

#ifdef HYHOST_EXE
// `saved` takes the user's saved configuration over the properties and `resource`; `resource` takes the
// file it names over the properties.
TEST_F(MeltTest, TheSavedConfigurationAndAFileReplaceTheProperties)
{
    MakeClip(kW, kH, kFrames);
    ASSERT_EQ(f0rtest::SaveWithHyhost(HYHOST_EXE, home.Path(), {}), "");  // the user's own, under home
    const std::string file = home / "look.prefs";
    ASSERT_EQ(f0rtest::SaveWithHyhost(HYHOST_EXE, home.Path(), {"--config", file}), "");
    RunResult r = f0rtest::RunProgram({HYHOST_EXE, "config", "set", "--config", file, "--thresholds", "50,0,0",
                                       "--region", "0,0,0.5,1"}, home.Path());
    ASSERT_EQ(r.status, 0) << r.err;
    Settings inFile = f0rtest::SavedSettings();
    inFile.percent[0] = 50, inFile.percent[1] = 0, inFile.percent[2] = 0;
    inFile.left = 0, inFile.top = 0, inFile.right = 0.5, inFile.bottom = 1;

    r = MeltFilter({"saved=1", "red=90", "resource=" + file}, home / "saved.rgba");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(FilterMessages(r.err, "quillmarrow"), 0) << r.err;
    ExpectFrames(home / "saved.rgba", f0rtest::SavedSettings(), "saved");
    r = MeltFilter({"red=90", "rect=0 0 5 5", "resource=" + file}, home / "file.rgba");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(FilterMessages(r.err, "quillmarrow"), 0) << r.err;
    ExpectFrames(home / "file.rgba", inFile, "resource, absolute");
}

// A project that names its clip and its configuration file relative to itself renders the same from any
// folder: MLT's XML loader takes a filter's relative `resource` against the project's folder, or against
// the project's `root` when it has one (as Kdenlive writes it).
TEST_F(MeltTest, AProjectWithARelativeResourceRendersFromAnotherFolder)
{
    MakeClip(kW, kH, kFrames);
    const std::string project = home / "project", elsewhere = home / "elsewhere", root = home / "root";
    for (const std::string &d : {project, elsewhere, root, root + "/looks"})
        ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
    ASSERT_EQ(rename(clip.c_str(), (project + "/in.mkv").c_str()), 0);
    ASSERT_EQ(f0rtest::SaveWithHyhost(HYHOST_EXE, home.Path(), {"--config", project + "/look.prefs"}), "");
    ASSERT_EQ(link((project + "/in.mkv").c_str(), (root + "/in.mkv").c_str()), 0);
    ASSERT_EQ(f0rtest::SaveWithHyhost(HYHOST_EXE, home.Path(), {"--config", root + "/looks/look.prefs"}), "");
    auto writeProject = [&](const std::string &path, const std::string &rootAttribute, const std::string &resource) {
        std::ofstream(path) << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<mlt" << rootAttribute << ">\n"
                            << "  <profile width=\"" << kW << "\" height=\"" << kH << "\" frame_rate_num=\"25\" "
                            << "frame_rate_den=\"1\" progressive=\"1\" sample_aspect_num=\"1\" sample_aspect_den=\"1\" "
                            << "display_aspect_num=\"" << kW << "\" display_aspect_den=\"" << kH << "\" colorspace=\"709\"/>\n"
                            << "  <producer id=\"clip\"><property name=\"resource\">in.mkv</property>\n"
                            << "    <filter><property name=\"mlt_service\">quillmarrow</property>\n"
                            << "      <property name=\"red\">90</property>\n"
                            << "      <property name=\"resource\">" << resource << "</property></filter>\n"
                            << "  </producer>\n</mlt>\n";
    };
    writeProject(project + "/plain.mlt", "", "look.prefs");
    writeProject(project + "/rooted.mlt", " root=\"" + root + "\"", "looks/look.prefs");
    const std::string savedProfile = profile;
    profile.clear();  // the project's own
    for (const char *name : {"plain.mlt", "rooted.mlt"}) {
        SCOPED_TRACE(name);
        const std::string out = home / (std::string(name) + ".rgba");
        RunResult r = Melt({"../project/" + std::string(name)}, out, elsewhere);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(FilterMessages(r.err, "quillmarrow"), 0) << r.err;
        ASSERT_EQ(Read(out).size(), source.size()) << r.err;
        ExpectFrames(out, f0rtest::SavedSettings(), name);
    }
    profile = savedProfile;
}
#endif

// A clip of another size than the project's profile is scaled to the profile before filters: a rectangle in
// pixels is in the profile's pixels, not the clip's (as MLT's own geometry properties take it).
TEST_F(MeltTest, APixelRectangleIsInThePixelsOfTheProfile)
{
    MakeClip(kW, kH, 2);
    std::ofstream(profile) << "description=half\nframe_rate_num=25\nframe_rate_den=1\nwidth=35\nheight=23\n"
                              "progressive=1\nsample_aspect_num=1\nsample_aspect_den=1\ndisplay_aspect_num=35\n"
                              "display_aspect_den=23\ncolorspace=709\n";
    RunResult r = Melt({clip}, home / "plain.rgba");
    ASSERT_EQ(r.status, 0) << r.err;
    r = MeltFilter({"red=50", "green=50", "rect=8 5 15 10"}, home / "filtered.rgba");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<Frame> plain = f0rtest::ReadRaw(home / "plain.rgba", 35, 23),
                             filtered = f0rtest::ReadRaw(home / "filtered.rgba", 35, 23);
    ASSERT_EQ(plain.size(), 2u);
    ASSERT_EQ(filtered.size(), 2u);
    Settings s;
    s.percent[0] = 50, s.percent[1] = 50;
    PixelRegion(&s, 8, 5, 15, 10, 35, 23);
    for (size_t i = 0; i < plain.size(); ++i) {
        ASSERT_NE(filtered[i].px, plain[i].px);
        EXPECT_EQ(FirstDifference(filtered[i], f0rtest::Expected(plain[i], s)), "") << "frame " << i;
    }
}

// A damaged file, one that is not there, one that is a folder: the factory configuration (red 17 %,
// black, the whole frame) and one warning each, however many frames; melt ends normally.
TEST_F(MeltTest, AConfigurationFileThatCannotBeUsedGivesTheFactoryConfigurationAndOneLine)
{
    MakeClip(kW, kH, kFrames);
    std::ofstream(home / "damaged.prefs") << "this is no resource file\n";
    std::string bytes(400, '\xff');
    std::ofstream(home / "noise.prefs", std::ios::binary) << bytes;
    struct Case {
        std::string name, why;
    };
    for (const Case &c : {Case{home / "damaged.prefs", "of this version"}, Case{home / "noise.prefs", "of this version"},
                          Case{home / "missing.prefs", "(not found)"}, Case{home.Path(), "not a regular file"}}) {
        SCOPED_TRACE(c.name);
        const std::string out = home / "out.rgba";
        RunResult r = MeltFilter({"red=90", "green=90", "resource=" + c.name}, out);
        ASSERT_EQ(r.status, 0) << r.err;
        ExpectFrames(out, Settings{}, c.name);
        EXPECT_EQ(FilterMessages(r.err, "cannot be used"), 1) << r.err;
        EXPECT_EQ(FilterMessages(r.err, c.why), 1) << r.err;
        EXPECT_EQ(FilterMessages(r.err, "factory configuration"), 1) << r.err;
    }
}

// A frame split over MLT's slice threads gives the pixels of one pass: the region is the whole frame's.
TEST_F(MeltTest, SliceThreadsGiveTheSameFramesAsOneThread)
{
    MakeClip(333, 241, 3);
    Settings s;
    s.percent[0] = 40, s.percent[1] = 50, s.colour[2] = 0xFF00;
    PixelRegion(&s, 31, 17, 250, 201, 333, 241);
    for (const char *threads : {"1", "0", "3", "7", "64"}) {
        const std::string out = home / (std::string("threads") + threads + ".rgba");
        RunResult r = MeltFilter({"red=40", "green=50", "colour=#0000ff", "rect=31 17 250 201",
                                  std::string("threads=") + threads}, out);
        ASSERT_EQ(r.status, 0) << r.err;
        ExpectFrames(out, s, std::string("threads=") + threads);
    }
    // Frames rendered four at a time by the consumer's threads, each split over the slice threads too.
    RunResult r = Melt({clip, "-filter", "quillmarrow", "red=40", "green=50", "colour=#0000ff", "rect=31 17 250 201",
                        "threads=0"}, home / "parallel.rgba", "", {"real_time=-4"});
    ASSERT_EQ(r.status, 0) << r.err;
    ExpectFrames(home / "parallel.rgba", s, "real_time=-4");
}

#if defined(HYHOST_EXE) && defined(QM_FREI0R_DIR)
// One configuration through every face: the native filter by its properties and by the file, the frei0r
// module in melt, and hyhost's render give the same pixels.
TEST_F(MeltTest, TheNativeFilterTheFrei0rModuleAndHyhostGiveTheSamePixels)
{
    MakeClip(80, kH, kFrames);
    const std::string file = home / "look.prefs";
    ASSERT_EQ(f0rtest::SaveWithHyhost(HYHOST_EXE, home.Path(), {"--config", file}), "");
    RunResult r = f0rtest::RunProgram({HYHOST_EXE, "render", clip, home / "hyhost.mkv", "--config", file, "--quiet"},
                                      home.Path());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<Frame> byHyhost = f0rtest::DecodeClip(home / "hyhost.mkv", 80, kH, home.Path());
    ASSERT_EQ(byHyhost.size(), source.size());
    // The configuration hyhost saved: thresholds 30, 55, 20 %, colour #FF0080, all, region 0.1, 0, 0.9, 0.6.
    r = MeltFilter({"red=30", "green=55", "blue=20", "colour=#ff0080", "method=all", "rect=10% 0% 80% 60%"},
                   home / "native.rgba");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<Frame> byProperties = Read(home / "native.rgba");
    r = MeltFilter({"resource=" + file}, home / "native-file.rgba");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<Frame> byFile = Read(home / "native-file.rgba");
    r = Melt({clip, "-filter", "frei0r.quillmarrow", "Red threshold=0.3", "Green threshold=0.55",
              "Blue threshold=0.2", "Colour=#ff0080", "All channels=1", "Left=0.1", "Top=0", "Right=0.9",
              "Bottom=0.6"}, home / "frei0r.rgba");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<Frame> byFrei0r = Read(home / "frei0r.rgba");
    ASSERT_EQ(byProperties.size(), source.size());
    ASSERT_EQ(byFile.size(), source.size());
    ASSERT_EQ(byFrei0r.size(), source.size());
    for (size_t i = 0; i < source.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        ASSERT_NE(byHyhost[i].px, source[i].px) << "pixels are replaced";
        EXPECT_EQ(FirstDifference(byProperties[i], byHyhost[i]), "") << "properties";
        EXPECT_EQ(FirstDifference(byFile[i], byHyhost[i]), "") << "file";
        EXPECT_EQ(FirstDifference(byFrei0r[i], byHyhost[i]), "") << "frei0r module";
        EXPECT_EQ(FirstDifference(byHyhost[i], f0rtest::Expected(source[i], f0rtest::SavedSettings())), "") << "rule";
    }
}
#endif

// `cmake --install --prefix P`: under a prefix that is not MLT's own, P/lib/mlt-7 holds the module with
// links to MLT's own modules, and MLT_REPOSITORY=P/lib/mlt-7 finds both (the clip is read and written by
// MLT's modules); under MLT's own prefix the files go into MLT's folders.
TEST_F(MeltTest, TheInstalledModuleIsFoundBesideMltsOwnModules)
{
    const std::string prefix = home / "prefix";
    RunResult r = f0rtest::RunProgram({CMAKE_COMMAND, "--install", BUILD_DIR, "--prefix", prefix}, home.Path());
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(access((prefix + "/lib/mlt-7/libmltquillmarrow.so").c_str(), R_OK), 0);
    ASSERT_EQ(access((prefix + "/share/mlt-7/quillmarrow/filter_quillmarrow.yml").c_str(), R_OK), 0);
    ASSERT_EQ(access((prefix + "/lib/mlt-7/libmltavformat.so").c_str(), R_OK), 0) << "MLT's own modules are linked";
    MakeClip(kW, kH, kFrames);
    env["MLT_REPOSITORY"] = prefix + "/lib/mlt-7";
    r = MeltFilter({"red=40", "colour=#00ff00", "rect=25% 50% 50% 50%"}, home / "installed.rgba");
    ASSERT_EQ(r.status, 0) << r.err;
    ExpectFrames(home / "installed.rgba", Example(), "installed");
    r = f0rtest::RunProgram({"melt", "-query", "filter=quillmarrow"}, home.Path(), env);
    EXPECT_NE(r.out.find("identifier: resource"), std::string::npos) << r.out << r.err;

    const std::string stage = home / "stage";
    r = f0rtest::RunProgram({"env", "DESTDIR=" + stage, CMAKE_COMMAND, "--install", BUILD_DIR, "--prefix", QM_MLT_PREFIX},
                            home.Path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(access((stage + QM_MLT_MODULEDIR "/libmltquillmarrow.so").c_str(), R_OK), 0);
    EXPECT_EQ(access((stage + QM_MLT_DATADIR "/quillmarrow/filter_quillmarrow.yml").c_str(), R_OK), 0);
    EXPECT_NE(access((stage + QM_MLT_MODULEDIR "/libmltcore.so").c_str(), F_OK), 0) << "no links into MLT's own folder";
}
