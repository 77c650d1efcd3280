// Bundles: made from a folder, found by identifier, their resources located, their code loaded with the
// resource files joining the chain.
#include <Platform/CoreFoundation.h>
#include <Platform/Resources.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The path string is needed only to build the URL and is released here, so the caller owns the URL
// alone and must release it. The last argument marks the path as a folder.
CFURLRef URLFor(const std::string &path) {
    CFStringRef s = CFStringCreateWithCString(kCFAllocatorDefault, path.c_str(), kCFStringEncodingUTF8);
    CFURLRef url = CFURLCreateWithFileSystemPath(kCFAllocatorDefault, s, kCFURLPOSIXPathStyle, true);
    CFRelease(s);
    return url;
}

// Gives whatever CFBundleCreate gives, which is null for a folder it refuses. A bundle that does
// come back carries one reference for the caller to release.
CFBundleRef BundleAt(const std::string &path) {
    CFURLRef url = URLFor(path);
    CFBundleRef bundle = CFBundleCreate(kCFAllocatorDefault, url);
    CFRelease(url);
    return bundle;
}

// Takes over the URL it is given: both the URL and its copied path are released, so the result of
// a Copy call can be passed straight in. A URL the caller merely borrowed must not come here. A
// null URL becomes "(none)", which lets a table of expected paths say "no URL" in the same column.
std::string PathOfURL(CFURLRef url) {
    if (!url) return "(none)";
    CFStringRef s = CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle);
    // The text is copied out before the string goes, so the result does not depend on the life of
    // the CFString.
    std::string out = PlatformCFStringUTF8(s);
    CFRelease(s);
    CFRelease(url);
    return out;
}

// A Pascal string has its length in byte 0 and its text from byte 1, with no terminator to rely
// on. The buffer starts out unset, so the "" the tests expect for an absent list depends on
// GetIndString writing a length of 0.
std::string IndString(SInt16 list, SInt16 index) {
    Str255 s;
    GetIndString(s, list, index);
    return std::string((const char *)s + 1, s[0]);
}

// Links and dot parts are resolved once here, because the tests compare this text with the paths
// the bundle reports. fs::canonical throws when the folder does not exist, and as this runs during
// static initialisation, that would end the program before the first test.
const std::string kBundle = fs::canonical(QM_TEST_BUNDLE).string();

TEST(Bundles, CreateRegistersOneBundlePerFolder) {
    CFBundleRef bundle = BundleAt(kBundle);
    ASSERT_NE(bundle, nullptr);
    EXPECT_STREQ(PlatformCFStringUTF8(CFBundleGetIdentifier(bundle)), "org.quillmarrow.test.bundle");
    // A baseline and not a fixed number: the registry may hold the bundle too, and an earlier test
    // in this process may already have made it.
    const CFIndex count = CFGetRetainCount(bundle);
    // The same folder, however spelled, is the same bundle, retained once more for the new owner.
    CFBundleRef again = BundleAt(kBundle + "/./");
    EXPECT_EQ(again, bundle);
    EXPECT_EQ(CFGetRetainCount(bundle), count + 1);
    CFRelease(again);

    // Lookups by identifier follow the Get rule of Core Foundation: they hand over no reference,
    // so nothing is released for them. An unknown or null identifier gives null.
    EXPECT_EQ(CFBundleGetBundleWithIdentifier(CFSTR("org.quillmarrow.test.bundle")), bundle);
    EXPECT_EQ(CFBundleGetBundleWithIdentifier(CFSTR("org.quillmarrow.nothing")), nullptr);
    EXPECT_EQ(CFBundleGetBundleWithIdentifier(nullptr), nullptr);
    // These two URLs come from Copy calls and are owned by the test; PathOfURL releases them.
    EXPECT_EQ(PathOfURL(CFBundleCopyBundleURL(bundle)), kBundle);
    EXPECT_EQ(PathOfURL(CFBundleCopyExecutableURL(bundle)), kBundle + "/Contents/Linux/testbundle.so");
    CFRelease(bundle);
    // The registry keeps it: lookups still find it after the creator let go.
    EXPECT_EQ(CFBundleGetBundleWithIdentifier(CFSTR("org.quillmarrow.test.bundle")), bundle);
}

TEST(Bundles, ResourceURLs) {
    CFBundleRef bundle = BundleAt(kBundle);
    ASSERT_NE(bundle, nullptr);
    const std::string res = kBundle + "/Contents/Resources/";
    // A null type means the name stands alone, so "sub" finds the folder itself, and an empty
    // subdir counts as none. The rows from "../Info" on must be refused even where the joined path
    // leads to something real: "../Info" with "plist" would be Contents/Info.plist, and
    // "sub/thing" with "txt" is the very file that the third row finds through its subdir. Slashes
    // are therefore not accepted in a name or type, and a subdir may not climb out of Resources.
    const struct {
        const char *name, *type, *subdir;
        std::string expected;
    } cases[] = {
        {"guide", "pdf", nullptr, res + "guide.pdf"},
        {"guide", "pdf", "", res + "guide.pdf"},
        {"thing", "txt", "sub", res + "sub/thing.txt"},
        {"sub", nullptr, nullptr, res + "sub"},
        {"test", "rsrc", nullptr, res + "test.rsrc"},
        {"thing", "txt", nullptr, "(none)"},
        {"guide", "txt", nullptr, "(none)"},
        {"missing", "pdf", nullptr, "(none)"},
        {"../Info", "plist", nullptr, "(none)"},
        {"..", nullptr, nullptr, "(none)"},
        {"sub/thing", "txt", nullptr, "(none)"},
        {"guide", "p/df", nullptr, "(none)"},
        {"Info", "plist", "..", "(none)"},
        {"Info", "plist", "sub/../..", "(none)"},
        {"passwd", nullptr, "/etc", "(none)"},
    };
    for (const auto &c : cases) {
        CFStringRef name = CFStringCreateWithCString(kCFAllocatorDefault, c.name, kCFStringEncodingUTF8);
        // Null is passed on as null and not as an empty string, since the table tests the two
        // separately.
        CFStringRef type = c.type ? CFStringCreateWithCString(kCFAllocatorDefault, c.type, kCFStringEncodingUTF8) : nullptr;
        CFStringRef sub = c.subdir ? CFStringCreateWithCString(kCFAllocatorDefault, c.subdir, kCFStringEncodingUTF8) : nullptr;
        EXPECT_EQ(PathOfURL(CFBundleCopyResourceURL(bundle, name, type, sub)), c.expected)
            << c.name << "." << (c.type ? c.type : "") << " in " << (c.subdir ? c.subdir : "");
        CFRelease(name);
        // Either of these may be null, which CFRelease must accept without harm.
        CFRelease(type);
        CFRelease(sub);
    }
    EXPECT_EQ(CFBundleCopyResourceURL(bundle, nullptr, CFSTR("pdf"), nullptr), nullptr);
    EXPECT_EQ(CFBundleCopyResourceURL(nullptr, CFSTR("guide"), CFSTR("pdf"), nullptr), nullptr);
    CFRelease(bundle);
}

// The steps depend on their order: string list 4242 is absent, appears with the load and goes
// again with the unload. As one folder has one bundle object for the whole process, a bundle left
// loaded here would make the first checks fail if the test ran again.
TEST(Bundles, LoadingJoinsTheResourceChainAndGivesFunctions) {
    CFBundleRef bundle = BundleAt(kBundle);
    ASSERT_NE(bundle, nullptr);
    // Shows that the list is not reachable beforehand, so the text found after loading can only
    // have come with the bundle.
    EXPECT_EQ(IndString(4242, 1), "");
    EXPECT_FALSE(CFBundleIsExecutableLoaded(bundle));
    ASSERT_TRUE(CFBundleLoadExecutable(bundle)) << PlatformBundleLastError();
    EXPECT_TRUE(CFBundleIsExecutableLoaded(bundle));
    EXPECT_TRUE(CFBundleLoadExecutable(bundle));  // loading twice is harmless
    EXPECT_EQ(IndString(4242, 1), "from the test bundle");

    // The lookup knows nothing of the function's type, so the cast must match the definition in
    // the bundle's code exactly; the compiler cannot notice a difference.
    auto answer = reinterpret_cast<int (*)(void)>(CFBundleGetFunctionPointerForName(bundle, CFSTR("qm_test_answer")));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    // The bundle's code sees the same resource chain as the process that loaded it.
    auto string = reinterpret_cast<void (*)(unsigned char *)>(CFBundleGetFunctionPointerForName(bundle, CFSTR("qm_test_string")));
    ASSERT_NE(string, nullptr);
    // A length of 0 to begin with makes a function that writes nothing show up as "" in the
    // comparison instead of as stray bytes.
    Str255 s = {0};
    string(s);
    EXPECT_EQ(std::string((const char *)s + 1, s[0]), "from the test bundle");
    EXPECT_EQ(CFBundleGetFunctionPointerForName(bundle, CFSTR("no_such_function")), nullptr);
    // The message must name the function that was not found, not merely say that a lookup failed.
    EXPECT_NE(std::string(PlatformBundleLastError()).find("no_such_function"), std::string::npos);

    CFBundleUnloadExecutable(bundle);
    // One unload is enough after the two loads above: loads are not counted.
    EXPECT_FALSE(CFBundleIsExecutableLoaded(bundle));
    EXPECT_EQ(IndString(4242, 1), "");
    // With no resource file current, the files that the load opened are closed again.
    EXPECT_EQ(CurResFile(), 0);
    CFRelease(bundle);
}

// Gives each test an empty temporary folder in which Make builds bundle folders with one chosen
// defect, and removes it all afterwards.
class BrokenBundles : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/qm-bundle-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
    }
    void TearDown() override { fs::remove_all(root_); }
    // A bundle folder with the given Info.plist text (none when empty).
    std::string Make(const std::string &name, const std::string &plist) {
        // The name gets its suffix here: "locked" becomes root_/locked.plugin.
        const std::string path = root_ + "/" + name + ".plugin";
        fs::create_directories(path + "/Contents/Linux");
        fs::create_directories(path + "/Contents/Resources");
        if (!plist.empty()) std::ofstream(path + "/Contents/Info.plist") << plist;
        return path;
    }
    // An empty exe leaves the CFBundleExecutable key out altogether. Both values go into the XML
    // unescaped, so they must not hold characters such as & or <.
    static std::string Plist(const std::string &id, const std::string &exe) {
        return "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict>\n<key>CFBundleIdentifier</key><string>" + id +
               "</string>\n" + (exe.empty() ? "" : "<key>CFBundleExecutable</key><string>" + exe + "</string>\n") +
               "</dict></plist>\n";
    }
    std::string root_;
};

TEST_F(BrokenBundles, FoldersThatAreNoBundlesSayWhy) {
    fs::create_directories(root_ + "/plain");
    // Made without an Info.plist so that the name is free for the folder created next.
    const std::string plistFolder = Make("plistfolder", "");
    fs::create_directories(plistFolder + "/Contents/Info.plist");
    fs::create_directories(root_ + "/filecontents.plugin");
    std::ofstream(root_ + "/filecontents.plugin/Contents") << "a file";
    // Make runs while the table is being built, so every folder is in place before the loop
    // starts. Each reason is only a part of the message, as the full path changes from run to run.
    // The "nodict" text is well-formed XML whose top value is an array, which is refused as well.
    struct {
        std::string path;
        const char *why;
    } cases[] = {
        {Make("noplist", ""), "Info.plist: No such file or directory"},
        {Make("badxml", "<plist><dict><key>CFBundleIdentifier</key>"), "Info.plist: not a property list ("},
        {Make("nodict", "<?xml version=\"1.0\"?><plist><array/></plist>"), "Info.plist: not a property list"},
        {plistFolder, "Info.plist: not a file"},
        {root_ + "/plain", "plain/Contents: No such file or directory"},
        {root_ + "/filecontents.plugin", "Contents: not a folder"},
        {root_ + "/missing.plugin", "missing.plugin: No such file or directory"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(BundleAt(c.path), nullptr) << c.path;
        // Read straight after the failed create, before another failure can take its place.
        EXPECT_NE(std::string(PlatformBundleLastError()).find(c.why), std::string::npos)
            << c.path << ": " << PlatformBundleLastError();
    }
    EXPECT_EQ(CFBundleCreate(kCFAllocatorDefault, nullptr), nullptr);
}

// Run as a user (not root, who reads everything): a bundle that cannot be read says so.
TEST_F(BrokenBundles, AnUnreadableBundleSaysPermissionDenied) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file; permissions cannot be shown";
    const std::string path = Make("locked", Plist("org.quillmarrow.locked", "x.so"));
    fs::permissions(path + "/Contents/Info.plist", fs::perms::none);
    EXPECT_EQ(BundleAt(path), nullptr);
    EXPECT_NE(std::string(PlatformBundleLastError()).find("Info.plist: Permission denied"), std::string::npos)
        << PlatformBundleLastError();
    // Now the file cannot even be reached, as its folder may not be searched. The message must
    // still say denied and not missing.
    fs::permissions(path + "/Contents", fs::perms::none);
    EXPECT_EQ(BundleAt(path), nullptr);
    EXPECT_NE(std::string(PlatformBundleLastError()).find("Contents/Info.plist: Permission denied"), std::string::npos)
        << PlatformBundleLastError();
    // Without this, TearDown could not empty the folder. Info.plist can stay unreadable, since
    // deleting a file needs rights on its folder only.
    fs::permissions(path + "/Contents", fs::perms::owner_all);
}

TEST_F(BrokenBundles, InfoValuesAreTheStringsOfInfoPlist) {
    const std::string path = Make("info", "<plist><dict><key>CFBundleName</key><string>Tidy</string>"
                                          "<key>CFBundleShortVersionString</key><string>1.2.3</string>"
                                          "<key>Count</key><integer>4</integer></dict></plist>");
    CFBundleRef bundle = BundleAt(path);
    // This Info.plist has neither identifier nor executable; a bundle is created all the same.
    ASSERT_NE(bundle, nullptr);
    CFStringRef name = CFBundleGetValueForInfoDictionaryKey(bundle, CFSTR("CFBundleName"));
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(PlatformCFStringUTF8(name), "Tidy");
    // A second call gives the same object, and the test releases neither: the value belongs to the
    // bundle.
    EXPECT_EQ(CFBundleGetValueForInfoDictionaryKey(bundle, CFSTR("CFBundleName")), name);
    EXPECT_STREQ(PlatformCFStringUTF8(CFBundleGetValueForInfoDictionaryKey(bundle, CFSTR("CFBundleShortVersionString"))),
                 "1.2.3");
    // A key whose value is not a string is treated like a missing one.
    EXPECT_EQ(CFBundleGetValueForInfoDictionaryKey(bundle, CFSTR("Count")), nullptr);
    EXPECT_EQ(CFBundleGetValueForInfoDictionaryKey(bundle, CFSTR("Missing")), nullptr);
    EXPECT_EQ(CFBundleGetValueForInfoDictionaryKey(nullptr, CFSTR("CFBundleName")), nullptr);
    CFRelease(bundle);
}

TEST_F(BrokenBundles, LoadFailuresSayWhy) {
    const std::string code = kBundle + "/Contents/Linux/testbundle.so";
    struct Case {
        const char *name;
        std::string exe;
        // Runs on the finished bundle folder, whose path it is given, to add the files that make
        // the load fail.
        std::function<void(const std::string &)> prepare;
        const char *errorHolds;
    };
    // Each row gets one step further than the one before: no executable named, one named but
    // absent, one present but not code, and good code beside a broken resource file.
    const Case cases[] = {
        {"noexe", "", [](const std::string &) {}, "CFBundleExecutable"},
        {"missingexe", "gone.so", [](const std::string &) {}, "gone.so: no such file"},
        {"notcode", "text.so",
         [](const std::string &b) { std::ofstream(b + "/Contents/Linux/text.so") << "not a shared object"; }, "text.so"},
        {"badrsrc", "testbundle.so",
         [&](const std::string &b) {
             // Real code is used so that the resource file is the only thing left to fail.
             fs::copy_file(code, b + "/Contents/Linux/testbundle.so");
             std::ofstream(b + "/Contents/Resources/broken.rsrc") << "definitely not a resource file";
         },
         "broken.rsrc"},
    };
    for (const Case &c : cases) {
        const std::string path = Make(c.name, Plist(std::string("org.quillmarrow.broken.") + c.name, c.exe));
        c.prepare(path);
        CFBundleRef bundle = BundleAt(path);
        // These faults do not stop a bundle from being created; they come out when it is loaded.
        ASSERT_NE(bundle, nullptr) << c.name;
        const ResFileRefNum before = CurResFile();
        EXPECT_FALSE(CFBundleLoadExecutable(bundle)) << c.name;
        EXPECT_NE(std::string(PlatformBundleLastError()).find(c.errorHolds), std::string::npos)
            << c.name << ": " << PlatformBundleLastError();
        EXPECT_FALSE(CFBundleIsExecutableLoaded(bundle));
        EXPECT_EQ(CurResFile(), before) << "a failed load leaves no resource file open";
        // In the "badrsrc" case the code does hold this function, so null shows that a failed load
        // leaves no code reachable.
        EXPECT_EQ(CFBundleGetFunctionPointerForName(bundle, CFSTR("qm_test_answer")), nullptr);
        CFRelease(bundle);
    }
}

}  // namespace
