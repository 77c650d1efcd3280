// The frei0r module in this process, loaded as a host loads it: what it declares, the rule on frames of
// every size, parameters changed between frames, sizes it cannot take, and configuration files. This test
// program links no part of the platform, so that what the module brings along can be seen.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

extern "C" {
#include <frei0r.h>
}

#include "Frei0rTestSupport.h"

using namespace f0rtest;

namespace {

// The module's entry points, looked up by name.
struct Module {
    // Stays null when loading fails, and then none of the pointers below is set; the fixture stops
    // the test before one is used.
    void *handle = nullptr;
    int (*init)();
    void (*deinit)();
    void (*pluginInfo)(f0r_plugin_info_t *);
    void (*paramInfo)(f0r_param_info_t *, int);
    f0r_instance_t (*construct)(unsigned, unsigned);
    void (*destruct)(f0r_instance_t);
    void (*setParam)(f0r_instance_t, f0r_param_t, int);
    void (*getParam)(f0r_instance_t, f0r_param_t, int);
    void (*update)(f0r_instance_t, double, const uint32_t *, uint32_t *);

    Module()
    {
        // Kept mapped after dlclose, as hosts keep modules: what its globals hold stays reachable.
        handle = dlopen(QM_FREI0R_MODULE, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (handle == nullptr)
            return;
        init = reinterpret_cast<int (*)()>(dlsym(handle, "f0r_init"));
        deinit = reinterpret_cast<void (*)()>(dlsym(handle, "f0r_deinit"));
        pluginInfo = reinterpret_cast<void (*)(f0r_plugin_info_t *)>(dlsym(handle, "f0r_get_plugin_info"));
        paramInfo = reinterpret_cast<void (*)(f0r_param_info_t *, int)>(dlsym(handle, "f0r_get_param_info"));
        construct = reinterpret_cast<f0r_instance_t (*)(unsigned, unsigned)>(dlsym(handle, "f0r_construct"));
        destruct = reinterpret_cast<void (*)(f0r_instance_t)>(dlsym(handle, "f0r_destruct"));
        setParam = reinterpret_cast<void (*)(f0r_instance_t, f0r_param_t, int)>(dlsym(handle, "f0r_set_param_value"));
        getParam = reinterpret_cast<void (*)(f0r_instance_t, f0r_param_t, int)>(dlsym(handle, "f0r_get_param_value"));
        update = reinterpret_cast<void (*)(f0r_instance_t, double, const uint32_t *, uint32_t *)>(
            dlsym(handle, "f0r_update"));
        // Runs as soon as the entries are known, so that every later call finds the module
        // initialised.
        init();
    }
    // The module is shut down while it is still open. Tests destroy their instances before this
    // runs, since the fixture holds the Module until the test body has ended.
    ~Module()
    {
        if (handle != nullptr) {
            deinit();
            dlclose(handle);
        }
    }

    // Parameters travel by address, and the index decides what type the module reads there: a
    // double for numbers and for the bool.
    void SetDouble(f0r_instance_t in, int index, double v) { setParam(in, &v, index); }
    // A string parameter is passed as the address of a char pointer. The text belongs to the
    // caller's string, often a temporary that ends with the statement, so nothing here keeps it
    // alive for later frames.
    void SetString(f0r_instance_t in, int index, const std::string &s)
    {
        const char *text = s.c_str();
        setParam(in, &text, index);
    }
    // Every parameter from the settings, as a host sets them before a frame.
    void Apply(f0r_instance_t in, const Settings &s)
    {
        // Whole percents become the fractions a host hands over, 40 becoming 0.4. Parameter 9, the
        // configuration file, is left as it was.
        for (int c = 0; c < 3; ++c)
            SetDouble(in, c, s.percent[c] / 100.0);
        // A float's 24 bits of precision are enough for a 16-bit channel to survive the trip:
        // 32768 / 65535 is about 0.500008, and round(f x 65535) gives 32768 again.
        f0r_param_color_t colour = {float(s.colour[0] / 65535.0), float(s.colour[1] / 65535.0),
                                    float(s.colour[2] / 65535.0)};
        setParam(in, &colour, 3);
        SetDouble(in, 4, s.all ? 1.0 : 0.0);
        SetDouble(in, 5, s.left);
        SetDouble(in, 6, s.top);
        SetDouble(in, 7, s.right);
        SetDouble(in, 8, s.bottom);
    }
    // The source must have the size the instance was constructed with, because update is told no
    // size. The output starts as zeros, so a pixel the module fails to write shows up with alpha
    // 0.
    Frame Render(f0r_instance_t in, const Frame &src)
    {
        Frame out(src.width, src.height);
        update(in, 0.0, reinterpret_cast<const uint32_t *>(src.px.data()), reinterpret_cast<uint32_t *>(out.px.data()));
        return out;
    }
};

class ModuleTest : public ::testing::Test {
protected:
    // GoogleTest makes a new fixture object for each test, so every test opens and initialises the
    // module and shuts it down again. As the library stays mapped in between, its globals can
    // carry over from one test to the next in the same process.
    Module m;
    void SetUp() override { ASSERT_NE(m.handle, nullptr) << dlerror(); }
};

}  // namespace

TEST_F(ModuleTest, ExportsTheFrei0rEntriesAloneAndBringsNoDisplayToolboxOrPlatformLibrary)
{
    // The names are searched for substrings, so a library's version suffix or folder does not
    // matter.
    for (const std::string &name : qmtest::LoadedLibraries())
        for (const char *banned : {"hyplatform", "SDL", "pixman", "freetype", "fontconfig", "png", "pugixml", "X11"})
            EXPECT_EQ(name.find(banned), std::string::npos) << name << " came with the module";
    const std::set<std::string> exported = qmtest::ExportedSymbols(QM_FREI0R_MODULE);
    // An empty set means the symbols could not be listed, which says nothing about the module, so
    // the test skips instead of failing.
    if (exported.empty())
        GTEST_SKIP() << "nm is not available";
    // Searching backwards from position 0 can match only at the start, which makes this a test for
    // the prefix. This loop refuses extra symbols; the next one demands the nine entries a host
    // looks up.
    for (const std::string &s : exported)
        EXPECT_EQ(s.rfind("f0r_", 0), 0u) << s << " is exported";
    for (const char *needed : {"f0r_init", "f0r_deinit", "f0r_get_plugin_info", "f0r_get_param_info", "f0r_construct",
                               "f0r_destruct", "f0r_set_param_value", "f0r_get_param_value", "f0r_update"})
        EXPECT_EQ(exported.count(needed), 1u) << needed;
}

TEST_F(ModuleTest, DeclaresAnRgbaFilterWithItsTenParametersAndTheirDefaults)
{
    f0r_plugin_info_t info;
    m.pluginInfo(&info);
    EXPECT_STREQ(info.name, "Quillmarrow");
    EXPECT_EQ(info.plugin_type, F0R_PLUGIN_TYPE_FILTER);
    EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_RGBA8888);
    EXPECT_EQ(info.frei0r_version, FREI0R_MAJOR_VERSION);
    // This has to stop the test on failure, because the loop below asks for exactly ten
    // parameters.
    ASSERT_EQ(info.num_params, 10);
    const struct {
        const char *name;
        int type;
    } params[] = {{"Red threshold", F0R_PARAM_DOUBLE}, {"Green threshold", F0R_PARAM_DOUBLE},
                  {"Blue threshold", F0R_PARAM_DOUBLE}, {"Colour", F0R_PARAM_COLOR},
                  {"All channels", F0R_PARAM_BOOL}, {"Left", F0R_PARAM_DOUBLE}, {"Top", F0R_PARAM_DOUBLE},
                  {"Right", F0R_PARAM_DOUBLE}, {"Bottom", F0R_PARAM_DOUBLE}, {"Configuration file", F0R_PARAM_STRING}};
    for (int i = 0; i < 10; ++i) {
        f0r_param_info_t p;
        m.paramInfo(&p, i);
        EXPECT_STREQ(p.name, params[i].name) << i;
        EXPECT_EQ(p.type, params[i].type) << i;
    }
    f0r_instance_t in = m.construct(8, 8);
    ASSERT_NE(in, nullptr);
    // Indexed by parameter number. The -1 only fills the place of the colour, which is no double
    // and is read on its own below.
    const double doubles[] = {0.17, 0, 0, -1, 0, 0, 0, 1, 1};
    for (int i : {0, 1, 2, 4, 5, 6, 7, 8}) {
        // Starts at a value that is no default, so that a parameter getParam leaves unwritten is
        // noticed. The white colour and the null pointer below serve the same purpose.
        double v = -7;
        m.getParam(in, &v, i);
        EXPECT_EQ(v, doubles[i]) << params[i].name;
    }
    f0r_param_color_t colour = {1, 1, 1};
    m.getParam(in, &colour, 3);
    EXPECT_EQ(colour.r, 0.0f);
    EXPECT_EQ(colour.g, 0.0f);
    EXPECT_EQ(colour.b, 0.0f);
    char *file = nullptr;
    // The module hands out a pointer to its text, which is read here before the instance is
    // destroyed.
    m.getParam(in, &file, 9);
    ASSERT_NE(file, nullptr);
    EXPECT_STREQ(file, "");
    m.destruct(in);
}

// The rule on frames of sizes that are no multiple of a vector (1 pixel, odd widths, one row), with the
// parameters set and read back.
TEST_F(ModuleTest, FramesOfAnySizeGetTheRuleOfTheirSettings)
{
    // Settings are listed as percents, 16-bit colour, all, left, top, right, bottom. The far edges
    // are chosen for 16-bit arithmetic: 720 x 45.6 = 32832 is past 32767, 720 x 91.03 gives 65541,
    // which would wrap to column 5, and 16384 x 2 = 32768. In the inverted case rows run from 8 to
    // 0 in a frame of 9, so nothing may change.
    struct Case {
        const char *what;
        int width, height;
        Settings s;
    } cases[] = {
        {"defaults: red 42 or less turns black", 37, 5, Settings{}},
        {"one pixel", 1, 1, Settings{{60, 0, 0}, {0, 65535, 0}, false, 0, 0, 1, 1}},
        {"one row, any channel", 333, 1, Settings{{40, 30, 20}, {65535, 32768, 255}, false, 0, 0, 1, 1}},
        {"all channels, a region", 61, 17, Settings{{50, 60, 70}, {1000, 2000, 60000}, true, 0.25, 0.5, 0.75, 1}},
        {"region past the frame and inverted edges", 19, 9, Settings{{99, 0, 0}, {0, 0, 0}, false, -0.5, 0.9, 1.5, 0.1}},
        {"region past the frame", 19, 9, Settings{{100, 100, 100}, {0, 0, 0}, false, -0.5, -1, 1.5, 2}},
        {"empty region", 16, 4, Settings{{100, 100, 100}, {0, 0, 0}, false, 0.5, 0, 0.5, 1}},
        // Edges beyond 16 bits are bounded by the frame; they wrapped into it, or round to its other side.
        {"right edge 45.6 frames out", 720, 2, Settings{{100, 100, 100}, {0, 0, 0}, false, 0, 0, 45.6, 1}},
        {"right edge 91.03 frames out", 720, 2, Settings{{100, 100, 100}, {0, 0, 0}, false, 0, 0, 91.03, 1}},
        {"right edge 1e300", 720, 2, Settings{{100, 100, 100}, {0, 0, 0}, false, 0, 0, 1e300, 1}},
        {"left edge 91.03 frames out", 720, 2, Settings{{100, 100, 100}, {0, 0, 0}, false, -91.03, -1e300, 1, 1e300}},
        {"twice a 16384 frame", 16384, 1, Settings{{100, 100, 100}, {0, 0, 0}, false, 0, 0, 2, 1}},
        {"thresholds at 0 change nothing", 23, 3, Settings{{0, 0, 0}, {65535, 0, 0}, false, 0, 0, 1, 1}},
    };
    for (const Case &c : cases) {
        f0r_instance_t in = m.construct(unsigned(c.width), unsigned(c.height));
        ASSERT_NE(in, nullptr);
        m.Apply(in, c.s);
        const Frame src = Pattern(c.width, c.height, 1);
        EXPECT_EQ(FirstDifference(m.Render(in, src), Expected(src, c.s)), "") << c.what;
        // In place, as some hosts call it.
        Frame inPlace = src;
        // Input and output are the same buffer here, so a module that read a pixel again after
        // writing it would go wrong. The wanted frame is computed from src, which stays untouched.
        m.update(in, 0.0, reinterpret_cast<const uint32_t *>(inPlace.px.data()),
                 reinterpret_cast<uint32_t *>(inPlace.px.data()));
        EXPECT_EQ(FirstDifference(inPlace, Expected(src, c.s)), "") << c.what << ", in place";
        m.destruct(in);
    }
}

TEST_F(ModuleTest, ValuesAreTakenAsTheDialogAndTheRecordTakeThem)
{
    // Fractions are rounded to the nearest whole percent and held within 0 to 100, with NaN
    // counting as 0. 0.174 gives 17 % and a limit of 43, while 0.176 gives 18 % and 45 (45.9 cut
    // off), so pixels with red 43 or 44 tell the two apart.
    struct Case {
        double red;
        int percent;
    } thresholds[] = {{0.17, 17}, {0.174, 17}, {0.176, 18}, {0.5, 50}, {1.0, 100}, {1.7, 100}, {-0.3, 0}, {NAN, 0}};
    const Frame src = Pattern(41, 7, 3);
    for (const Case &c : thresholds) {
        // A fresh instance for each value leaves the other parameters at their defaults, which is
        // what a default Settings describes.
        f0r_instance_t in = m.construct(41, 7);
        m.SetDouble(in, 0, c.red);
        Settings s;
        s.percent[0] = c.percent;
        EXPECT_EQ(FirstDifference(m.Render(in, src), Expected(src, s)), "") << "red " << c.red;
        m.destruct(in);
    }
    // A colour channel f is round(f x 65535), of which the pixel keeps the high byte; a bool is true from 0.5.
    f0r_instance_t in = m.construct(41, 7);
    m.SetDouble(in, 0, 1.0);
    f0r_param_color_t colour = {0.5f, 1.0f / 255.0f, 2.0f};
    m.setParam(in, &colour, 3);
    // Green and blue are still at threshold 0, so requiring all channels replaces nothing, whereas
    // any one channel would replace each pixel with red below 254. The unchanged frame therefore
    // shows that 0.5 was taken as true.
    m.SetDouble(in, 4, 0.5);
    Settings s;
    s.percent[0] = 100;
    s.colour[0] = 32768, s.colour[1] = 257, s.colour[2] = 65535;
    s.all = true;
    EXPECT_EQ(FirstDifference(m.Render(in, src), Expected(src, s)), "");
    m.destruct(in);
}

TEST_F(ModuleTest, EachFrameUsesTheValuesInForceForIt)
{
    // One instance serves all five frames, so a value kept from an earlier frame would show up as
    // a difference.
    f0r_instance_t in = m.construct(50, 6);
    const Frame src = Pattern(50, 6, 4);
    for (int frame = 0; frame < 5; ++frame) {
        Settings s;
        s.percent[0] = 10 + 20 * frame;
        s.percent[1] = frame % 2 ? 50 : 0;
        // Frame 3 has thresholds of 70, 50 and 0 %. With all channels required, the 0 for blue
        // lets no pixel through, so the frame must come back as it went in.
        s.all = frame == 3;
        // On a width of 50 the left edge moves 5 columns a frame, from 0 to 20.
        s.left = 0.1 * frame;
        s.colour[2] = uint16_t(10000 * frame);
        m.Apply(in, s);
        EXPECT_EQ(FirstDifference(m.Render(in, src), Expected(src, s)), "") << "frame " << frame;
    }
    m.destruct(in);
}

TEST_F(ModuleTest, ASizeTheEngineCannotTakePassesUnchangedWithOneLine)
{
    // 16385 is the first width past the limit, and 40000 also lies beyond a signed 16-bit number.
    for (unsigned width : {16385u, 40000u}) {
        f0r_instance_t in = m.construct(width, 2);
        ASSERT_NE(in, nullptr);
        // Red at 100 % would change pixels if the filter ran, so an equal output shows that the
        // frame was passed through.
        m.SetDouble(in, 0, 1.0);
        const Frame src = Pattern(int(width), 2, 5);
        testing::internal::CaptureStderr();
        // Both renders fall within one capture: a single newline in it means that the second frame
        // did not repeat the message.
        Frame first = m.Render(in, src), second = m.Render(in, src);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(first.px, src.px);
        EXPECT_EQ(second.px, src.px);
        EXPECT_NE(err.find(std::to_string(width) + "x2"), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        m.destruct(in);
    }
    // The largest side it takes is filtered.
    f0r_instance_t in = m.construct(16384, 1);
    m.SetDouble(in, 0, 1.0);
    const Frame src = Pattern(16384, 1, 6);
    Settings s;
    s.percent[0] = 100;
    EXPECT_EQ(FirstDifference(m.Render(in, src), Expected(src, s)), "");
    m.destruct(in);
    // A host that asks for an empty frame gets nothing done, and no crash.
    in = m.construct(0, 0);
    // The buffer is real and holds a marker, so a write for a frame of no pixels would be seen.
    uint32_t none[1] = {0x12345678u};
    m.update(in, 0.0, none, none);
    EXPECT_EQ(none[0], 0x12345678u);
    m.destruct(in);
}

#ifdef HYHOST_EXE
TEST_F(ModuleTest, AConfigurationFileOrTheSavedOneReplacesTheParameters)
{
    TempDir home;
    const std::string file = home / "look.prefs";
    ASSERT_EQ(SaveWithHyhost(HYHOST_EXE, home.Path(), {"--config", file}), "");
    ASSERT_EQ(SaveWithHyhost(HYHOST_EXE, home.Path(), {}), "");  // the user's own, in XDG_CONFIG_HOME
    // The module runs inside this process and so takes its folders from this environment. They
    // must be the ones hyhost was given above, and be set before the first render. The change
    // outlasts the test.
    setenv("XDG_CONFIG_HOME", home.Path().c_str(), 1);
    setenv("HOME", home.Path().c_str(), 1);
    const Frame src = Pattern(64, 12, 7);
    for (const std::string &name : {file, std::string("saved")}) {
        f0r_instance_t in = m.construct(64, 12);
        Settings other;
        // Red at 90 % with any channel differs from the saved settings, so the output tells which
        // of the two was used.
        other.percent[0] = 90;
        m.Apply(in, other);  // the parameters give way to the file's configuration
        m.SetString(in, 9, name);
        // A configuration that loads must print nothing, neither on the first frame nor on the
        // next.
        testing::internal::CaptureStderr();
        EXPECT_EQ(FirstDifference(m.Render(in, src), Expected(src, SavedSettings())), "") << name;
        EXPECT_EQ(FirstDifference(m.Render(in, src), Expected(src, SavedSettings())), "") << name << ", again";
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        char *value = nullptr;
        m.getParam(in, &value, 9);
        EXPECT_EQ(std::string(value), name);
        m.SetString(in, 9, "");  // back to the parameters
        // The parameters are not applied again before this render, so the instance must have kept
        // them while the file's configuration was in force.
        EXPECT_EQ(FirstDifference(m.Render(in, src), Expected(src, other)), "") << name << ", then none";
        m.destruct(in);
    }
}

TEST_F(ModuleTest, AFileThatCannotBeUsedGivesTheFactoryConfigurationAndOneLine)
{
    TempDir home;
    // This folder is never created, so the name "saved" leads to no file.
    setenv("XDG_CONFIG_HOME", (home / "empty-config").c_str(), 1);  // no preferences file there
    setenv("HOME", home.Path().c_str(), 1);
    std::ofstream(home / "text.prefs") << "this is no resource file\n";
    std::ofstream(home / "empty.prefs");
    const std::string folder = home / "a-folder";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const std::string fifo = home / "a-fifo";
    // Opening a FIFO for reading normally blocks until a writer comes, and none ever does here. A
    // module that simply opened it would hang the test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const Frame src = Pattern(30, 4, 8);
    // The last name contains a newline, which would split the message in two if printed as it is;
    // the count of lines below catches that.
    for (const std::string &name : {home / "missing.prefs", home / "no-folder/missing.prefs", home / "text.prefs",
                                    home / "empty.prefs", folder, fifo, std::string("saved"), std::string("bad\nname")}) {
        f0r_instance_t in = m.construct(30, 4);
        Settings other;
        // Blue at 80 % is no factory value, so falling back to the parameters instead of the
        // factory configuration would show.
        other.percent[2] = 80;
        m.Apply(in, other);
        m.SetString(in, 9, name);
        // The capture begins after the name is set and spans both frames. The one line must
        // therefore appear when the file is first needed for a frame, or at the second setting,
        // and not be repeated.
        testing::internal::CaptureStderr();
        Frame first = m.Render(in, src);
        m.SetString(in, 9, name);  // set again before the next frame, as hosts do: not read again
        Frame second = m.Render(in, src);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(FirstDifference(first, Expected(src, Settings{})), "") << name;
        EXPECT_EQ(second.px, first.px) << name;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << name << ": " << err;
        EXPECT_NE(err.find("factory configuration"), std::string::npos) << err;
        // A file that is not there says so, wherever it was looked for (the saved one included).
        const bool missing = access(name.c_str(), F_OK) != 0;
        EXPECT_EQ(err.find("(not found)") != std::string::npos, missing) << name << ": " << err;
        m.destruct(in);
    }
}
#endif
