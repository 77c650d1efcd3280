// Projects saved by Kdenlive and Shotcut with the filter (from scripts/editors-trial.sh, trimmed of what
// neither MLT nor the filter reads) render with melt from another folder to the rule: every pixel of every
// frame against the rule computed here from the project's own filter properties at that frame. The clip and
// the configuration file the projects name relative to themselves are made here; a project that has a root
// gets them in its root. QM_EDITORS_PROJECTS=DIR takes the projects of DIR (a trial's, untrimmed) instead.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <pugixml.hpp>

#include "EditorsTestSupport.h"

namespace {

using f0rtest::Frame;
using f0rtest::Settings;

std::vector<std::string> Projects()
{
    const char *dir = std::getenv("QM_EDITORS_PROJECTS");
    const std::string folder = dir != nullptr && *dir ? dir : QM_EDITORS_FIXTURES;
    std::vector<std::string> out;
    if (DIR *d = opendir(folder.c_str())) {
        while (dirent *e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() > 4 && (name.substr(name.size() - 4) == ".mlt" || name.find(".kdenlive") != std::string::npos))
                out.push_back(folder + "/" + name);
        }
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::string Base(const std::string &Path)
{
    return Path.substr(Path.rfind('/') + 1);
}

bool Copy(const std::string &From, const std::string &To)
{
    std::ifstream in(From, std::ios::binary);
    std::ofstream out(To, std::ios::binary);
    out << in.rdbuf();
    return bool(in) && bool(out);
}

// The filter in a project, where it sits and the profile it renders at.
struct ProjectFilter {
    std::map<std::string, std::string> props;
    int width = 0, height = 0;
    double fps = 0;
    int frames = 0;          // frames of the timeline entry that holds the filter
    std::string root;        // the project's root attribute, if any
};

// An entry's in or out: a clock time HH:MM:SS.mmm or a frame number, as a frame.
int Clock(const char *Text, double Fps)
{
    int h = 0, m = 0;
    double sec = 0;
    if (std::sscanf(Text, "%d:%d:%lf", &h, &m, &sec) == 3)
        return int(std::lround((h * 3600 + m * 60 + sec) * Fps));
    return std::atoi(Text);
}

bool ReadProject(const std::string &Path, ProjectFilter *Out, std::string *Error)
{
    pugi::xml_document doc;
    if (!doc.load_file(Path.c_str())) {
        *Error = "not well-formed XML";
        return false;
    }
    pugi::xml_node mlt = doc.child("mlt");
    pugi::xml_node profile = mlt.child("profile");
    Out->width = profile.attribute("width").as_int();
    Out->height = profile.attribute("height").as_int();
    Out->fps = profile.attribute("frame_rate_num").as_double() / std::max(1.0, profile.attribute("frame_rate_den").as_double());
    Out->root = mlt.attribute("root").value();
    pugi::xpath_node_set filters = doc.select_nodes("//filter[property[@name='mlt_service']='quillmarrow']");
    if (filters.size() != 1) {
        *Error = "the project has " + std::to_string(filters.size()) + " quillmarrow filters, not one";
        return false;
    }
    pugi::xml_node filter = filters[0].node();
    for (pugi::xml_node p : filter.children("property"))
        Out->props[p.attribute("name").value()] = p.child_value();
    // The timeline entry of the filter: its parent entry (Kdenlive), or the entry of its parent chain or
    // producer (Shotcut).
    pugi::xml_node entry = filter.parent();
    if (std::string(entry.name()) != "entry") {
        const std::string id = entry.attribute("id").value();
        entry = doc.select_node(("//playlist/entry[@producer='" + id + "']").c_str()).node();
    }
    if (!entry) {
        *Error = "no timeline entry holds the filter";
        return false;
    }
    Out->frames = Clock(entry.attribute("out").value(), Out->fps) - Clock(entry.attribute("in").value(), Out->fps) + 1;
    if (Out->width <= 0 || Out->height <= 0 || !(Out->fps > 0) || Out->frames <= 0) {
        *Error = "no usable profile or entry";
        return false;
    }
    return true;
}

// The settings the filter has at a frame, from the project's properties, as a user reads them: the saved
// configuration, else the configuration file, else the properties at that frame.
bool SettingsAt(const ProjectFilter &P, int Frame, Settings *S, std::string *Error)
{
    auto prop = [&](const std::string &n) {
        auto it = P.props.find(n);
        return it == P.props.end() ? std::string() : it->second;
    };
    if (prop("saved") == "1" || !prop("resource").empty()) {
        *S = f0rtest::SavedSettings();
        return true;
    }
    *S = Settings();
    const char *names[3] = {"red", "green", "blue"};
    for (int c = 0; c < 3; ++c) {
        std::vector<double> v = edtest::ValueAt(prop(names[c]), Frame, P.fps, Error);
        if (v.size() != 1)
            return false;
        S->percent[c] = int(std::lround(v[0]));
    }
    int rgb[3];
    if (!edtest::ParseColour(prop("colour"), rgb)) {
        *Error = "unreadable colour " + prop("colour");
        return false;
    }
    for (int c = 0; c < 3; ++c)
        S->colour[c] = uint16_t(rgb[c] << 8);
    S->all = prop("method") == "all";
    std::vector<double> r = edtest::ValueAt(prop("rect"), Frame, P.fps, Error);
    if (r.size() < 4)
        return false;
    // Edges at the pixels the rectangle's values truncate to, as the filter puts them.
    const int left = int(std::trunc(r[0])), top = int(std::trunc(r[1]));
    const int right = int(std::trunc(r[0] + r[2])), bottom = int(std::trunc(r[1] + r[3]));
    mlttest::PixelRegion(S, left, top, right - left, bottom - top, P.width, P.height);
    return true;
}

class ProjectTest : public mlttest::MeltTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(ProjectTest, RendersFromAnotherFolderToTheRule)
{
    if (IsSkipped())
        return;
#ifndef HYHOST_EXE
    GTEST_SKIP() << "hyhost is not built: no configuration file to make";
#else
    const std::string saved = GetParam();
    ProjectFilter pf;
    std::string error;
    ASSERT_TRUE(ReadProject(saved, &pf, &error)) << saved << ": " << error;
    // The folder the project's relative names resolve in: its root, else a folder of its own.
    std::string project = saved;
    std::string folder = pf.root;
    if (folder.empty()) {
        folder = home / "project";
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        project = folder + "/" + Base(saved);
        ASSERT_TRUE(Copy(saved, project));
    }
    const std::string elsewhere = home / "elsewhere";
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0755), 0);
    // The clip: the entry's frames at the profile's size.
    MakeClip(pf.width, pf.height, pf.frames);
    ASSERT_EQ(rename(clip.c_str(), (folder + "/clip.mkv").c_str()), 0) << folder;
    ASSERT_EQ(f0rtest::SaveWithHyhost(HYHOST_EXE, home.Path(), {"--config", folder + "/look.prefs"}), "");
    ASSERT_EQ(f0rtest::SaveWithHyhost(HYHOST_EXE, home.Path(), {}), "");  // the user's saved configuration
    profile.clear();  // the project's own
    const std::string out = home / "out.rgba";
    // Melt repeats a run that melt 7.12 ends before writing a frame.
    f0rtest::RunResult r = Melt({project, "out=" + std::to_string(pf.frames - 1)}, out, elsewhere);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<Frame> got = Read(out);
    EXPECT_EQ(mlttest::FilterMessages(r.err, "quillmarrow"), 0) << r.err;
    ASSERT_EQ(int(got.size()), pf.frames);
    for (int i = 0; i < pf.frames; ++i) {
        Settings s;
        ASSERT_TRUE(SettingsAt(pf, i, &s, &error)) << error;
        const Frame want = f0rtest::Expected(source[i], s);
        ASSERT_EQ(f0rtest::FirstDifference(got[i], want), "") << Base(saved) << ", frame " << i;
    }
#endif
}

INSTANTIATE_TEST_SUITE_P(Saved, ProjectTest, ::testing::ValuesIn(Projects()),
                         [](const ::testing::TestParamInfo<std::string> &info) {
                             std::string name = Base(info.param);
                             for (char &c : name)
                                 if (!isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

}  // namespace
