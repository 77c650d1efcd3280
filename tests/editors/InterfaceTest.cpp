// The editors' interface files for the filter: Kdenlive's effect description and Shotcut's filter are
// well-formed, name only properties the filter has (as melt describes it), offer each of them with a fitting
// control, and install where the editors read them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include <pugixml.hpp>

#include "EditorsTestSupport.h"

namespace {

using edtest::Parameter;

std::string ReadFile(const std::string &Path)
{
    std::ifstream f(Path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

class InterfaceTest : public ::testing::Test {
protected:
    mlttest::TempDir home;
    std::map<std::string, std::string> env;
    std::map<std::string, Parameter> params;

    void SetUp() override
    {
#ifdef QM_MODULE_SANITIZED
        GTEST_SKIP() << "the module is built with the sanitizers, whose runtime melt does not load";
#endif
        if (!f0rtest::HaveProgram("melt"))
            GTEST_SKIP() << "the melt program is not installed (Debian: melt)";
        env["MLT_REPOSITORY"] = QM_MLT_REPOSITORY;
        params = edtest::FilterParameters(env, home.Path());
        ASSERT_FALSE(params.empty()) << "melt -query filter=quillmarrow describes no parameter";
    }
};

// The filter's properties a user sets in an editor: all but `threads`, which only splits the work.
std::set<std::string> UserProperties(const std::map<std::string, Parameter> &Params)
{
    std::set<std::string> out;
    for (const auto &p : Params)
        if (p.first != "threads")
            out.insert(p.first);
    return out;
}

}  // namespace

// Kdenlive builds the effect's panel from its description: the region a rectangle on the monitor, the
// thresholds animated sliders of the filter's range, the colour a chooser, the method a list of the filter's
// values, the file a chooser and the saved configuration a switch of its own; each default the filter's.
TEST_F(InterfaceTest, TheKdenliveDescriptionOffersEachPropertyWithAFittingControl)
{
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(QM_KDENLIVE_EFFECT)) << QM_KDENLIVE_EFFECT << " is no well-formed XML";
    pugi::xml_node effect = doc.child("effect");
    ASSERT_TRUE(effect);
    EXPECT_STREQ(effect.attribute("tag").value(), "quillmarrow");
    EXPECT_STREQ(effect.attribute("id").value(), "quillmarrow");
    EXPECT_STREQ(effect.child_value("name"), "Quillmarrow");
    std::set<std::string> offered;
    for (pugi::xml_node p : effect.children("parameter")) {
        const std::string name = p.attribute("name").value(), type = p.attribute("type").value();
        SCOPED_TRACE(name);
        ASSERT_TRUE(params.count(name)) << "the filter has no property " << name;
        EXPECT_TRUE(offered.insert(name).second) << "offered twice";
        EXPECT_STRNE(p.child_value("name"), "") << "no label";
        const Parameter &m = params[name];
        const std::string mtype = m.Key("type");
        if (name == "rect") {
            EXPECT_EQ(type, "animatedrect");
            EXPECT_EQ(m.Key("animation"), "yes");
            EXPECT_EQ(std::string(p.attribute("default").value()), "0 0 %width %height");  // the whole frame
        } else if (mtype == "float") {
            EXPECT_EQ(type, "animated");
            EXPECT_EQ(m.Key("animation"), "yes");
            EXPECT_EQ(std::stod(p.attribute("min").value()), std::stod(m.Key("minimum")));
            EXPECT_EQ(std::stod(p.attribute("max").value()), std::stod(m.Key("maximum")));
            EXPECT_EQ(std::stod(p.attribute("default").value()), std::stod(m.Key("default")));
            EXPECT_TRUE(p.attribute("factor").empty()) << "the filter takes percent as they are";
            EXPECT_STREQ(p.attribute("suffix").value(), "%");
        } else if (mtype == "color") {
            EXPECT_EQ(type, "color");
            int a[3], b[3];
            ASSERT_TRUE(edtest::ParseColour(p.attribute("default").value(), a));
            ASSERT_TRUE(edtest::ParseColour(m.Key("default"), b));
            EXPECT_EQ(std::vector<int>(a, a + 3), std::vector<int>(b, b + 3));
        } else if (name == "method") {
            EXPECT_EQ(type, "list");
            std::string values;
            for (const std::string &v : m.values)
                values += (values.empty() ? "" : ";") + v;
            EXPECT_EQ(std::string(p.attribute("paramlist").value()), values);
            EXPECT_EQ(std::string(p.attribute("default").value()), m.Key("default"));
            EXPECT_STRNE(p.child_value("paramlistdisplay"), "");
        } else if (name == "resource") {
            EXPECT_EQ(type, "url");
        } else if (mtype == "boolean") {
            EXPECT_EQ(type, "bool");
            EXPECT_EQ(std::string(p.attribute("default").value()), m.Key("default"));
        } else {
            ADD_FAILURE() << "a property of type " << mtype << " that this test does not know";
        }
    }
    EXPECT_EQ(offered, UserProperties(params));
}

// Shotcut loads the filter from its QML: every file parses, the metadata names the service, its panel and its
// rectangle on the player and keyframes only animated properties, and the panel and the rectangle name only
// the filter's own properties (or Shotcut's own, `_shotcut:...` and `disable`), each of them offered.
TEST_F(InterfaceTest, TheShotcutFilterParsesAndNamesOnlyTheFiltersProperties)
{
    const std::string dir = QM_SHOTCUT_FILTER_DIR;
    const std::string qmllint = "/usr/lib/qt5/bin/qmllint";
    if (access(qmllint.c_str(), X_OK) == 0) {
        for (const char *f : {"meta.qml", "ui.qml", "vui.qml"}) {
            f0rtest::RunResult r = f0rtest::RunProgram({qmllint, dir + "/" + f}, home.Path());
            EXPECT_EQ(r.status, 0) << f << ": " << r.out << r.err;
        }
    } else {
        ADD_FAILURE() << qmllint << " is missing (Debian: qtdeclarative5-dev-tools)";
    }
    const std::string meta = ReadFile(dir + "/meta.qml");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(meta, m, std::regex("mlt_service:\\s*'([^']*)'")));
    EXPECT_EQ(m[1].str(), "quillmarrow");
    for (const char *key : {"qml", "vui", "icon"}) {
        ASSERT_TRUE(std::regex_search(meta, m, std::regex(std::string("\\b") + key + ":\\s*'([^']*)'"))) << key;
        EXPECT_EQ(access((dir + "/" + m[1].str()).c_str(), R_OK), 0) << key << ": " << m[1].str();
    }
    const std::regex property("property:\\s*'([^']*)'");
    for (auto it = std::sregex_iterator(meta.begin(), meta.end(), property); it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[1].str();
        ASSERT_TRUE(params.count(name)) << "keyframes for " << name << ", which the filter does not have";
        EXPECT_EQ(params[name].Key("animation"), "yes") << name;
    }

    // The names the panel and the rectangle give the filter: literals in filter.set('x', ...) and the like,
    // the string properties they pass instead (property string rectProperty: 'rect'), the lists of
    // keyframable and preset parameters.
    std::set<std::string> named;
    for (const char *f : {"ui.qml", "vui.qml"}) {
        const std::string qml = ReadFile(dir + "/" + f);
        std::map<std::string, std::string> strings;
        const std::regex decl("property string (\\w+):\\s*'([^']*)'");
        for (auto it = std::sregex_iterator(qml.begin(), qml.end(), decl); it != std::sregex_iterator(); ++it)
            strings[(*it)[1].str()] = (*it)[2].str();
        const std::regex call("filter\\.\\w+\\(\\s*('([^']*)'|(\\w+))");
        for (auto it = std::sregex_iterator(qml.begin(), qml.end(), call); it != std::sregex_iterator(); ++it) {
            if ((*it)[2].matched)
                named.insert((*it)[2].str());
            else if (strings.count((*it)[3].str()))
                named.insert(strings[(*it)[3].str()]);
        }
        const std::regex lists("(keyframableParameters|parameters):\\s*\\[([^\\]]*)\\]");
        for (auto it = std::sregex_iterator(qml.begin(), qml.end(), lists); it != std::sregex_iterator(); ++it) {
            const std::string body = (*it)[2].str();
            const std::regex item("'([^']*)'|(\\w+)");
            for (auto i = std::sregex_iterator(body.begin(), body.end(), item); i != std::sregex_iterator(); ++i)
                named.insert((*i)[1].matched ? (*i)[1].str() : strings[(*i)[2].str()]);
        }
    }
    std::set<std::string> own;
    for (const std::string &n : named) {
        if (n.rfind("_shotcut:", 0) == 0 || n == "disable")
            continue;
        EXPECT_TRUE(params.count(n)) << "Shotcut's filter names " << n << ", which the filter does not have";
        own.insert(n);
    }
    EXPECT_EQ(own, UserProperties(params));
}

// cmake --install puts the description where Kdenlive reads effects under the prefix, the filter where
// Shotcut reads filters under the prefix, and no description of the frei0r module beside them (Kdenlive
// lists one Quillmarrow).
TEST_F(InterfaceTest, TheInstallPutsTheFilesWhereTheEditorsReadThem)
{
    const std::string prefix = home / "prefix";
    f0rtest::RunResult r = f0rtest::RunProgram({CMAKE_COMMAND, "--install", BUILD_DIR, "--prefix", prefix}, home.Path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(prefix + "/share/kdenlive/effects/quillmarrow.xml"), ReadFile(QM_KDENLIVE_EFFECT));
    EXPECT_NE(access((prefix + "/share/kdenlive/effects/frei0r_quillmarrow.xml").c_str(), F_OK), 0);
    for (const char *f : {"meta.qml", "ui.qml", "vui.qml", "icon.png"})
        EXPECT_EQ(ReadFile(prefix + "/share/shotcut/qml/filters/quillmarrow/" + f),
                  ReadFile(std::string(QM_SHOTCUT_FILTER_DIR) + "/" + f))
            << f;
}
