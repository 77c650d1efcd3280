// What stands where an output goes: a FIFO or a device is written into as a stream and never replaced, a
// folder or a picture's FIFO is refused, -n holds up to the moment the output is put in place, and standard
// output that is the input file is refused. All through the built program.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <thread>

#include "HostTestSupport.h"

using namespace hytest;

namespace {

bool IsFifo(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// Reads a FIFO to its end on a thread of its own, as a player reading it would. A second name of the FIFO
// lets the test end a reader that nobody wrote to, even when the FIFO's own name was replaced.
class FifoReader {
public:
    explicit FifoReader(const std::string &path) : spare_(path + ".spare") {
        if (link(path.c_str(), spare_.c_str()) != 0) spare_.clear();
        thread_ = std::thread([this, path] {
            std::ifstream in(path, std::ios::binary);
            bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        });
    }
    // The bytes read.
    std::string Join() {
        if (thread_.joinable()) {
            if (!spare_.empty()) {
                const int fd = open(spare_.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) close(fd);
            }
            thread_.join();
        }
        return bytes_;
    }
    ~FifoReader() {
        Join();
        if (!spare_.empty()) unlink(spare_.c_str());
    }

private:
    std::string spare_, bytes_;
    std::thread thread_;
};

bool WaitFor(const std::string &path, int ms) {
    for (int i = 0; i < ms / 10 && !FileExists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return FileExists(path);
}

}  // namespace

TEST(OutputPlaces, AFifoOrADeviceIsWrittenIntoAndNeverReplaced) {
    // -y turned a device node into a 357,041-byte file, and a FIFO with a reader waiting got 0 bytes and
    // became a file.
    TempDir home;
    const std::string fifo = home / "live.nut";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    {
        FifoReader reader(fifo);
        const RunResult r = RunHost({"render", "demo", fifo, "--frames", "3", "-y", "--quiet"}, home.Path());
        const std::string got = reader.Join();
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(IsFifo(fifo)) << "the FIFO was replaced";
        const std::string copy = home / "copy.nut";
        std::ofstream(copy, std::ios::binary) << got;
        EXPECT_EQ(ReadMedia(copy).frames.size(), 3u);
    }
    {
        // A placeholder's picture goes into a FIFO named .png as its bytes.
        const std::string picture = home / "thumb.png";
        ASSERT_EQ(mkfifo(picture.c_str(), 0644), 0);
        FifoReader reader(picture);
        const RunResult r = RunHost({"placeholder", "demo", picture, "-y"}, home.Path());
        const std::string got = reader.Join();
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(IsFifo(picture));
        EXPECT_EQ(got.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    }
    // -n keeps to its word for a FIFO as for a file: it exists.
    RunResult r = RunHost({"render", "demo", fifo, "--frames", "1", "-n", "--quiet"}, home.Path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("exists and -n never overwrites"), std::string::npos) << r.err;
    EXPECT_TRUE(IsFifo(fifo));

    // A character device of our own (the null device's numbers), where we may make one.
    const std::string device = home / "devnull";
    if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
        r = RunHost({"render", "demo", device, "--format", "nut", "--frames", "3", "-y", "--quiet"}, home.Path());
        ASSERT_EQ(r.status, 0) << r.err;
        struct stat st;
        ASSERT_EQ(lstat(device.c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device was replaced by a file";
        // Through a link too: the link leads to the device, which is written into.
        const std::string link = home / "null.mkv";
        ASSERT_EQ(symlink(device.c_str(), link.c_str()), 0);
        r = RunHost({"render", "demo", link, "--frames", "2", "-y", "--quiet"}, home.Path());
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
    }
}

TEST(OutputPlaces, WhatNoOutputGoesIntoIsRefusedWithOneLine) {
    TempDir home;
    const std::string folder = home / "out.mkv";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    RunResult r = RunHost({"render", "demo", folder, "--frames", "1", "-y", "--quiet"}, home.Path());
    EXPECT_EQ(r.status, 1);
    ASSERT_EQ(Lines(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find("OUTPUT '" + folder + "' is a folder"), std::string::npos) << r.err;

    // A picture of a sequence is a file: a FIFO where one goes is left as it is, and nothing is written.
    const std::string fifo = home / "f1.png";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    r = RunHost({"render", "demo", home / "f%d.png", "--frames", "3", "-y", "--quiet"}, home.Path());
    EXPECT_EQ(r.status, 1);
    ASSERT_EQ(Lines(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find("picture 1 '" + fifo + "' is a FIFO"), std::string::npos) << r.err;
    EXPECT_TRUE(IsFifo(fifo));
    EXPECT_FALSE(FileExists(home / "f0.png"));
}

TEST(OutputPlaces, NeverReplaceHoldsUntilTheOutputIsInPlace) {
    // -n was checked only when the render started: two -n renders to one name both wrote, the slower
    // replacing the first's output, and a picture of a sequence that appeared meanwhile was overwritten.
    const struct {
        const char *what;
        std::vector<std::string> args;  // OUTPUT is added
        std::string output, appears;
    } cases[] = {
        {"a video", {"render", "demo"}, "out.mkv", "out.mkv"},
        {"one picture", {"placeholder", "demo"}, "thumb.png", "thumb.png"},
        {"a picture of a sequence", {"render", "demo"}, "f%02d.png", "f01.png"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir home;
        std::vector<std::string> args = c.args;
        args.push_back(home / c.output);
        if (args[0] == "render") args.insert(args.end(), {"--frames", "3", "--quiet"});
        args.push_back("-n");
        const std::string hold = home / "hold";
        RunResult r;
        std::thread render([&] { r = RunHost(args, home.Path(), {{"HYPLATFORM_TEST_HOLD_COMMIT", hold}}); });
        ASSERT_TRUE(WaitFor(hold + ".held", 60000));
        std::ofstream(home / c.appears) << "written by another program meanwhile";
        std::ofstream(hold + ".go") << "";
        render.join();
        EXPECT_EQ(r.status, 1);
        const std::vector<std::string> lines = Lines(r.err);
        ASSERT_EQ(lines.size(), 1u) << r.err;
        EXPECT_NE(lines[0].find("'" + home / c.appears + "' appeared while"), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("-n never overwrites"), std::string::npos) << lines[0];
        EXPECT_EQ(Slurp(home / c.appears), "written by another program meanwhile");
        EXPECT_FALSE(FileExists(home / "f00.png")) << "part of the sequence was put in place";
    }
}

TEST(OutputPlaces, StandardOutputThatIsTheInputIsRefused) {
    // render in.mkv - --format mkv 1<>in.mkv overwrote the input while reading it.
    TempDir home;
    const std::string clip = home / "in.mkv";
    WriteClip(clip, 16, 8, 3, [](int i, Picture &p) { std::fill(p.px.begin(), p.px.end(), uint8_t(40 * i)); }, false);
    const std::string bytes = Slurp(clip);
    const RunResult r = qmtest::RunProgram(
        {"sh", "-c", "exec \"$0\" render \"$1\" - --format mkv --quiet 1<>\"$1\"", HYHOST_EXE, clip}, home.Path());
    EXPECT_EQ(r.status, 1);
    ASSERT_EQ(Lines(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find("standard output is the INPUT file"), std::string::npos) << r.err;
    EXPECT_EQ(Slurp(clip), bytes);
}

namespace {

uint32_t Crc32(const std::string &bytes) {
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        c ^= b;
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

std::string Be32(uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

std::string PngChunk(const std::string &type, const std::string &data) {
    return Be32(uint32_t(data.size())) + type + data + Be32(Crc32(type + data));
}

}  // namespace

TEST(OutputPlaces, PicturesOverFfmpegsLimitAreRefusedBeforeAnyWorkWithTheLimit) {
    // FFmpeg's encoders and decoders take no picture with (width + 128) x (height + 128) of 2^28 or more:
    // --size 16384x16384 was refused by an encoder's limit, and a 16384-square PNG was read as "video of no
    // size" (ffmpeg itself cannot read it either).
    TempDir home;
    const struct {
        std::vector<std::string> args;
    } cases[] = {
        {{"render", "demo", home / "o.mkv", "--size", "16384x16129"}},
        {{"render", "demo", home / "o.mp4", "--size", "16256x16256"}},
        {{"render", "demo", home / "o.webm", "--size", "16384x16384"}},
        {{"render", "demo", home / "o.mov", "--size", "16384x16384"}},
        {{"render", "demo", home / "f%d.png", "--size", "16300x16300"}},
        {{"placeholder", "demo", home / "t.png", "--size", "16384x16200"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[2]);
        const RunResult r = RunHost(c.args, home.Path());
        EXPECT_EQ(r.status, 1);
        const std::vector<std::string> lines = Lines(r.err);
        ASSERT_EQ(lines.size(), 1u) << r.err;
        EXPECT_NE(lines[0].find("too large for FFmpeg's encoders: (width + 128) x (height + 128) must stay under 268435456"),
                  std::string::npos)
            << lines[0];
    }
    // A 16384-square PNG (its header is enough: the decoder stops there).
    const std::string ihdr = Be32(16384) + Be32(16384) + std::string{8, 2, 0, 0, 0};
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", ihdr) +
                            PngChunk("IDAT", std::string("\x78\x01\x01\x00\x00\xff\xff\x00\x00\x00\x01", 11)) +
                            PngChunk("IEND", "");
    std::ofstream(home / "big.png", std::ios::binary) << png;
    // FFmpeg's own reader finds no size in it either.
    const RunResult probe = qmtest::RunProgram(
        {"ffprobe", "-v", "error", "-show_entries", "stream=width,height", "-of", "csv=p=0", home / "big.png"}, home.Path());
    EXPECT_EQ(probe.out, "0,0\n");
    const RunResult r = RunHost({"render", home / "big.png", home / "out.png"}, home.Path());
    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> lines = Lines(r.err);
    ASSERT_EQ(lines.size(), 1u) << r.err;
    EXPECT_NE(lines[0].find("larger than FFmpeg takes, (width + 128) x (height + 128) must stay under 268435456"),
              std::string::npos)
        << lines[0];
    EXPECT_FALSE(FileExists(home / "out.png"));
}
