// The module as MLT loads it: what it brings into a process, what it exports, and its description as
// `melt -query` gives it.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <map>
#include <set>
#include <sstream>
#include <string>

#include "MltTestSupport.h"
#include "Processes.h"

TEST(MltModule, ExportsItsRegistrationAloneAndBringsOnlyMltAndTheCLibraries)
{
#ifdef QM_MODULE_SANITIZED
    GTEST_SKIP() << "a sanitized module needs its runtime loaded first";
#endif
    // RTLD_NOW resolves the functions the module needs at once, so a missing one fails here and
    // not at a later call.
    void *module = dlopen(QM_MLT_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    EXPECT_NE(dlsym(module, "mlt_register"), nullptr);
    bool sawMlt = false;
    // Read after dlopen, while the module is still open, so that the libraries it pulled in are
    // listed.
    for (const std::string &name : qmtest::LoadedLibraries()) {
        sawMlt |= name.find("libmlt-7") != std::string::npos;
        // Parts of names, matched anywhere and with their case: "png" also catches libpng16.so.16.
        for (const char *banned : {"hyplatform", "SDL", "pixman", "freetype", "fontconfig", "png", "pugixml", "X11",
                                   "xcb", "Qt", "gtk", "avcodec"})
            EXPECT_EQ(name.find(banned), std::string::npos) << name << " came with the module";
    }
    EXPECT_TRUE(sawMlt);
    const std::set<std::string> exported = qmtest::ExportedSymbols(QM_MLT_MODULE);
    // An empty set is taken as nm missing; the checks on the loaded libraries have already run by
    // then.
    if (exported.empty())
        GTEST_SKIP() << "nm is not available";
    // The sets must be equal, so one more exported name fails this as much as a missing
    // mlt_register.
    EXPECT_EQ(exported, std::set<std::string>{"mlt_register"});
}

namespace {

// The parameters of `melt -query filter=quillmarrow`: for each identifier, its keys and values.
std::map<std::string, std::map<std::string, std::string>> QueriedParameters(const std::string &yaml)
{
    // Each key goes under the identifier read last, so an item has to begin with its identifier;
    // keys before the first one are dropped.
    std::map<std::string, std::map<std::string, std::string>> out;
    std::istringstream lines(yaml);
    std::string line, current;
    bool inParameters = false;
    while (std::getline(lines, line)) {
        if (line.rfind("parameters:", 0) == 0) {
            inParameters = true;
            continue;
        }
        // "  - identifier: red" becomes "    identifier: red", which puts the first key at column
        // 4 like the others: the colon is at 14 and the key is the 10 characters before it.
        if (line.rfind("  - ", 0) == 0)  // a sequence's item starts on the line of its first key
            line = "    " + line.substr(4);
        if (!inParameters || line.rfind("    ", 0) != 0)
            continue;
        // A line with nothing after its colon, such as one that opens a nested list, has no ": "
        // and is skipped.
        const size_t colon = line.find(": ");
        if (colon == std::string::npos)
            continue;
        const std::string key = line.substr(4, colon - 4);
        std::string value = line.substr(colon + 2);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')  // MLT quotes values with a '#'
            value = value.substr(1, value.size() - 2);
        // current changes before the store below, so an identifier is recorded under itself and
        // not under the item before.
        if (key == "identifier")
            current = value;
        if (!current.empty())
            out[current][key] = value;
    }
    return out;
}

}  // namespace

using mlttest::RunResult;

// Takes the environment, the temporary home and the skips of MeltTest; its test needs no clip.
class MltQuery : public mlttest::MeltTest {};

TEST_F(MltQuery, MeltListsTheFilterAndDescribesEveryProperty)
{
    RunResult list = f0rtest::RunProgram({"melt", "-query", "filters"}, home.Path(), env);
    ASSERT_EQ(list.status, 0) << list.err;
    // The dash before and the line end after make this match a whole entry, not a longer name that
    // contains it.
    EXPECT_NE(list.out.find("  - quillmarrow\n"), std::string::npos) << list.out;
    RunResult r = f0rtest::RunProgram({"melt", "-query", "filter=quillmarrow"}, home.Path(), env);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("identifier: quillmarrow"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("title: Quillmarrow"), std::string::npos) << r.out;
    auto params = QueriedParameters(r.out);
    struct Want {
        const char *name, *type, *defaultValue;
        bool animated;
    };
    for (const Want &w : {Want{"rect", "rect", "0% 0% 100% 100%", true}, Want{"red", "float", "17", true},
                          Want{"green", "float", "0", true}, Want{"blue", "float", "0", true},
                          Want{"colour", "color", "#000000", true}, Want{"method", "string", "any", false},
                          Want{"resource", "string", "", false}, Want{"saved", "boolean", "0", false},
                          Want{"threads", "integer", "1", false}}) {
        SCOPED_TRACE(w.name);
        ASSERT_EQ(params.count(w.name), 1u) << r.out;
        // operator[] gives an empty string for a key that is not there, so an absent title or
        // description fails below.
        auto &p = params[w.name];
        EXPECT_FALSE(p["title"].empty());
        EXPECT_FALSE(p["description"].empty());
        EXPECT_EQ(p["type"], w.type);
        // An empty default may be left out or written empty; count is asked first, because
        // p["default"] would add the key.
        if (*w.defaultValue)
            EXPECT_EQ(p["default"], w.defaultValue);
        else
            EXPECT_TRUE(p.count("default") == 0 || p["default"] == "" || p["default"] == "\"\"") << p["default"];
        EXPECT_EQ(p["animation"] == "yes", w.animated);
        if (std::string(w.type) == "float") {
            EXPECT_EQ(p["minimum"], "0");
            EXPECT_EQ(p["maximum"], "100");
        }
    }
    // The nine names were each found above, so this fails when the description gains a property
    // that has no row in the table.
    EXPECT_EQ(params.size(), 9u);
}
