// The dialog on a real SDL2 window under a private Xvfb: xdotool drags a corner of the region and presses
// OK; the region stored in the preferences file is the one dragged to.
#include "XServer.h"

#include "ResFileBytes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

TEST(XvfbDialog, DraggingACornerAndPressingOKStoresTheRegion)
{
    if (FindProgram("Xvfb").empty()) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_FALSE(FindProgram("xdotool").empty()) << "xdotool is needed beside Xvfb";
    XServer server;
    std::string why;
    ASSERT_TRUE(server.Start(&why)) << why;

    char pattern[] = "/tmp/qm-xvfb-dialog-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    const std::string dir = pattern;
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    setenv("HOME", dir.c_str(), 1);
    setenv("HITOOLBOX_DISPLAY", "sdl", 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    unsetenv("HITOOLBOX_SCRIPT");

    Child host;
    ASSERT_TRUE(host.Start({"timeout", "40", HYHOST_EXE, "configure", "demo"}));
    // The region starts as the whole frame: its bottom-right handle sits at the frame control's corner
    // (740, 500); OK is at the window's bottom right.
    Child tool;
    ASSERT_TRUE(tool.Start({"timeout", "30", "xdotool", "search", "--sync", "--onlyvisible", "--name", "Quillmarrow: NTSC",
                            "mousemove", "--window", "%1", "738", "498", "sleep", "0.5", "mousedown", "1", "sleep", "0.2",
                            "mousemove", "--window", "%1", "700", "470", "sleep", "0.2", "mousemove", "--window", "%1",
                            "620", "420", "sleep", "0.2", "mousemove", "--window", "%1", "558", "378", "sleep", "0.3",
                            "mouseup", "1", "sleep", "0.3", "mousemove", "--window", "%1", "999", "582", "sleep", "0.2",
                            "click", "1"}));
    int toolStatus = -1, hostStatus = -1;
    std::string hostOutput;
    EXPECT_TRUE(tool.Finish(35000, &toolStatus, nullptr));
    EXPECT_EQ(toolStatus, 0);
    ASSERT_TRUE(host.Finish(40000, &hostStatus, &hostOutput));
    EXPECT_EQ(hostStatus, 0) << hostOutput;

    std::ifstream in(dir + "/kelpo-Prefs", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    const std::string text = s.str();
    std::vector<uint8_t> bytes(text.begin(), text.end());
    std::vector<resbytes::Resource> resources;
    ASSERT_TRUE(resbytes::Parse(bytes, &resources, &why)) << why;
    bool found = false;
    for (const resbytes::Resource &r : resources)
        if (r.type == resbytes::Code("Pref") && r.id == 1) {
            const resbytes::Record rec = resbytes::Decode(r.data);
            EXPECT_DOUBLE_EQ(rec.startRel[0], 0.0);
            EXPECT_DOUBLE_EQ(rec.startRel[1], 0.75);
            EXPECT_DOUBLE_EQ(rec.startRel[2], 0.0);
            EXPECT_DOUBLE_EQ(rec.startRel[3], 0.75);
            found = true;
        }
    EXPECT_TRUE(found);
    std::filesystem::remove_all(dir);
}

}  // namespace
