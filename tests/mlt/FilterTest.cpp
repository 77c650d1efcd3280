// The filter inside MLT in this process, frame by frame: what changes between frames (a property, the file
// it reads) takes effect at the next frame, and a frame the engine cannot take passes with one warning.
#include <gtest/gtest.h>

#include <framework/mlt.h>

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "Frei0rTestSupport.h"

using f0rtest::Expected;
using f0rtest::FirstDifference;
using f0rtest::Frame;
using f0rtest::Settings;

namespace {

std::mutex gLogLock;
std::vector<std::string> gLog;

void CollectLog(void *, int level, const char *format, va_list args)
{
    if (level > MLT_LOG_WARNING)
        return;
    char line[2048];
    std::vsnprintf(line, sizeof line, format, args);
    std::lock_guard<std::mutex> hold(gLogLock);
    gLog.push_back(line);
}

int LogLines(const std::string &containing)
{
    std::lock_guard<std::mutex> hold(gLogLock);
    int n = 0;
    for (const std::string &l : gLog)
        n += l.find(containing) != std::string::npos;
    return n;
}

class FilterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NE(mlt_factory_init(QM_MLT_REPOSITORY), nullptr);
        mlt_log_set_callback(CollectLog);
    }
    static void TearDownTestSuite() { mlt_factory_close(); }

    f0rtest::TempDir home;
    mlt_profile profile = nullptr;
    mlt_filter filter = nullptr;

    void SetUp() override
    {
        setenv("XDG_CONFIG_HOME", home.Path().c_str(), 1);
        setenv("HOME", home.Path().c_str(), 1);
        profile = mlt_profile_init("atsc_1080p_25");
        ASSERT_NE(profile, nullptr);
        filter = mlt_factory_filter(profile, "quillmarrow", nullptr);
        ASSERT_NE(filter, nullptr);
        std::lock_guard<std::mutex> hold(gLogLock);
        gLog.clear();
    }
    void TearDown() override
    {
        if (filter != nullptr)
            mlt_filter_close(filter);
        if (profile != nullptr)
            mlt_profile_close(profile);
    }
    void Set(const char *name, const std::string &value)
    {
        mlt_properties_set(MLT_FILTER_PROPERTIES(filter), name, value.c_str());
    }

    // One frame through the filter as MLT runs it: an RGBA image handed to get_image, in place.
    Frame Run(const Frame &in, int position = 0)
    {
        Frame out = in;
        mlt_frame frame = mlt_frame_init(nullptr);
        mlt_properties props = MLT_FRAME_PROPERTIES(frame);
        mlt_frame_set_position(frame, position);
        mlt_frame_set_image(frame, out.px.data(), int(out.px.size()), nullptr);
        mlt_properties_set_int(props, "format", mlt_image_rgba);
        mlt_properties_set_int(props, "width", in.width);
        mlt_properties_set_int(props, "height", in.height);
        mlt_filter_process(filter, frame);
        mlt_image_format format = mlt_image_rgba;
        int width = in.width, height = in.height;
        uint8_t *image = nullptr;
        EXPECT_EQ(mlt_frame_get_image(frame, &image, &format, &width, &height, 1), 0);
        EXPECT_EQ(image, out.px.data()) << "in place";
        mlt_frame_close(frame);
        return out;
    }
};

}  // namespace

#ifdef HYHOST_EXE
// The file is read again when it changes (a later OK of the dialog, a copy put in its place), and a fault
// is told once for each state of the file, not for every frame.
TEST_F(FilterTest, AFileThatChangesBetweenFramesIsReadAgain)
{
    const Frame src = f0rtest::Pattern(64, 36, 1);
    const std::string file = home / "look.prefs";
    ASSERT_EQ(f0rtest::SaveWithHyhost(HYHOST_EXE, home.Path(), {"--config", file}), "");
    Set("resource", file);
    Set("red", "90");
    EXPECT_EQ(FirstDifference(Run(src), Expected(src, f0rtest::SavedSettings())), "");
    f0rtest::RunResult r = f0rtest::RunProgram({HYHOST_EXE, "config", "set", "--config", file, "--red", "60"},
                                               home.Path());
    ASSERT_EQ(r.status, 0) << r.err;
    Settings changed = f0rtest::SavedSettings();
    changed.percent[0] = 60;
    EXPECT_EQ(FirstDifference(Run(src), Expected(src, changed)), "");
    { std::ofstream(file, std::ios::trunc) << "damaged now"; }
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(FirstDifference(Run(src), Expected(src, Settings{})), "") << i;
    EXPECT_EQ(LogLines("cannot be used"), 1);
    ASSERT_EQ(unlink(file.c_str()), 0);
    EXPECT_EQ(FirstDifference(Run(src), Expected(src, Settings{})), "");
    EXPECT_EQ(LogLines("(not found)"), 1);
    ASSERT_EQ(f0rtest::SaveWithHyhost(HYHOST_EXE, home.Path(), {"--config", file}), "");
    EXPECT_EQ(FirstDifference(Run(src), Expected(src, f0rtest::SavedSettings())), "");
    // The saved configuration the same way, once `saved` is set.
    Set("saved", "1");
    EXPECT_EQ(FirstDifference(Run(src), Expected(src, Settings{})), "") << "nothing is saved yet";
    EXPECT_EQ(LogLines("(not found)"), 2);
    ASSERT_EQ(f0rtest::SaveWithHyhost(HYHOST_EXE, home.Path(), {}), "");
    EXPECT_EQ(FirstDifference(Run(src), Expected(src, f0rtest::SavedSettings())), "");
}
#endif

// Properties set between frames, as an editor sets them while the user drags, take effect at the next one.
TEST_F(FilterTest, PropertiesSetBetweenFramesTakeEffectAtTheNext)
{
    const Frame src = f0rtest::Pattern(1920, 1080, 2);
    Settings s;
    EXPECT_EQ(FirstDifference(Run(src), Expected(src, s)), "");
    Set("rect", "100 200 300 400");
    Set("green", "45");
    Set("method", "all");
    s.percent[1] = 45, s.all = true;
    s.left = 100.5 / 1920, s.top = 200.5 / 1080, s.right = 400.5 / 1920, s.bottom = 600.5 / 1080;  // pixels 100 to 399
    EXPECT_EQ(FirstDifference(Run(src), Expected(src, s)), "");
    Set("threads", "0");
    EXPECT_EQ(FirstDifference(Run(src), Expected(src, s)), "") << "over the slice threads";
}

TEST_F(FilterTest, AFrameTheEngineCannotTakePassesUnchangedWithOneWarning)
{
    Set("red", "100");
    const Frame wide = f0rtest::Pattern(16385, 2, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Run(wide).px, wide.px);
    EXPECT_EQ(LogLines("16385x2"), 1);
    const Frame fits = f0rtest::Pattern(16384, 2, 3);
    Settings s;
    s.percent[0] = 100;
    EXPECT_EQ(FirstDifference(Run(fits), Expected(fits, s)), "");
}
