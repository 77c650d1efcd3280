// melt (MLT from Debian) on 1080p clips of 100 frames to the null consumer, as an editor's render runs it:
// without a filter, with the native filter, with the frei0r module, and (on H.264) with Debian's frei0r
// invert0r, which pays the same RGBA conversions, and select0r + mask0mate doing a replacement in a box, as
// a user would without this filter. Each round runs every variant once, in an order rotated from round to
// round, so that the machine's drift falls on all; a ratio is taken within its round and the medians are
// printed. Before timing, each filter is shown to have loaded: its first frame differs from the frame
// without it (melt runs on silently without a filter it cannot find).
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ColdFrames.h"
#include "PassBench.h"

namespace {

std::string gDir;

bool Shell(const std::string &command)
{
    return system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::string Slurp(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Seconds of processor time (user and system) that waited-for children have used so far.
double ChildrenCpu()
{
    rusage u;
    getrusage(RUSAGE_CHILDREN, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec * 1e-6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec * 1e-6;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

const std::string &Dir()
{
    if (gDir.empty()) {
        char tmpl[] = "/tmp/bench-mlt-XXXXXX";
        if (mkdtemp(tmpl) == nullptr)
            exit(1);
        gDir = tmpl;
        std::ofstream(gDir + "/profile") << "description=1080p 25\nframe_rate_num=25\nframe_rate_den=1\nwidth=1920\n"
                                            "height=1080\nprogressive=1\nsample_aspect_num=1\nsample_aspect_den=1\n"
                                            "display_aspect_num=16\ndisplay_aspect_den=9\ncolorspace=709\n";
    }
    return gDir;
}

// The clip of a kind ("ffv1": lossless RGB, FFV1 with BGRA pixels; "h264": 4:2:0), 4 seconds of a test
// picture darkened so that the region holds pixels below the thresholds, made once.
std::string Clip(const std::string &kind)
{
    const std::string path = Dir() + "/" + kind + ".mkv";
    if (access(path.c_str(), R_OK) != 0) {
        const std::string codec = kind == "ffv1" ? "-c:v ffv1 -pix_fmt bgra" : "-c:v libx264 -preset veryfast -pix_fmt yuv420p";
        if (!Shell("ffmpeg -nostdin -y -f lavfi -i testsrc2=size=1920x1080:rate=25 -t 4 -vf "
                   "'lutrgb=r=val/2.5:g=val/2.5:b=val/2.5' " + codec + " '" + path + "'")) {
            fprintf(stderr, "the ffmpeg program could not make the %s clip\n", kind.c_str());
            exit(1);
        }
    }
    return path;
}

struct Variant {
    const char *label;
    const char *args;  // after the clip: the filters, or the tracks and transition
};

// Thresholds 40, 50, 60 %, all channels below, green, in the central half of the frame, in each form.
const Variant kNone = {"no filter", ""};
const Variant kNative = {"native quillmarrow", "-filter quillmarrow red=40 green=50 blue=60 method=all colour=#00ff00 "
                                               "'rect=25% 25% 50% 50%'"};
const Variant kNativeSliced = {"native quillmarrow, threads=0", "-filter quillmarrow red=40 green=50 blue=60 "
                                                                "method=all colour=#00ff00 'rect=25% 25% 50% 50%' threads=0"};
const Variant kFrei0r = {"frei0r.quillmarrow", "-filter frei0r.quillmarrow 0=0.4 1=0.5 2=0.6 3=#00ff00 4=1 5=0.25 "
                                               "6=0.25 7=0.75 8=0.75"};
const Variant kInvert = {"frei0r.invert0r (Debian)", "-filter frei0r.invert0r"};
// select0r keys the dark colours (a box in RGB round black) to transparent, mask0mate keeps them to the
// central half, and the clip is laid over a green track: the replacement, the nearest these come to it.
const Variant kSelect = {"frei0r.select0r + mask0mate (Debian)",
                         "-filter frei0r.mask0mate 0=0.25 1=0.25 2=0.25 3=0.25 4=0 -filter frei0r.select0r 0=#000000 1=1 "
                         "2=0.4 3=0.5 4=0.6 9=0.3 -transition composite a_track=0 b_track=1"};

std::string Melt(const std::string &clip, const Variant &v, const std::string &consumer)
{
    std::string frei0rPath = "/usr/lib/frei0r-1";
#ifdef QM_FREI0R_DIR
    frei0rPath = std::string(QM_FREI0R_DIR) + ":" + frei0rPath;
#endif
    const bool tracks = v.args == kSelect.args;
    return "MLT_REPOSITORY='" QM_MLT_REPOSITORY "' FREI0R_PATH='" + frei0rPath + "' melt -silent -profile '" + Dir() +
           "/profile' " + (tracks ? "color:0x00ff00ff out=99 -track " : "") + "'" + clip + "' " + v.args + " " + consumer;
}

// The first frame's pixels through a variant (raw RGBA).
std::string FirstFrame(const std::string &clip, const Variant &v, const std::string &name)
{
    const std::string out = Dir() + "/" + name + ".rgba";
    std::string command = Melt(clip, v, "-consumer avformat:'" + out + "' f=rawvideo pix_fmt=rgba an=1 real_time=-1 "
                                        "terminate_on_pause=1 out=0");
    // The first frame alone: the clip (or the first track) ends after it.
    const std::string at = "'" + clip + "' ";
    command.replace(command.find(at), at.size(), at + "out=0 ");
    if (!Shell(command))
        return "";
    return Slurp(out).substr(0, size_t(1920) * 1080 * 4);
}

struct Table {
    Table(std::string Title, std::vector<Variant> Variants) : title(std::move(Title)), variants(std::move(Variants)) {}
    std::string title;
    std::vector<Variant> variants;
    std::map<std::string, std::vector<double>> seconds, ratios, cpuRatios;
    bool checked = false, ok = true;
};
std::vector<Table> gTables;

void RunRounds(benchmark::State &state, Table &t, const std::string &clip, const std::string &consumer)
{
    if (!t.checked) {
        t.checked = true;
        const std::string plain = FirstFrame(clip, kNone, "plain");
        if (plain.size() != size_t(1920) * 1080 * 4) {
            t.ok = false;
            state.SkipWithError("melt did not render the clip");
            return;
        }
        for (size_t i = 1; i < t.variants.size(); ++i)
            if (FirstFrame(clip, t.variants[i], "v" + std::to_string(i)) == plain) {
                fprintf(stderr, "%s did not change the frame: not loaded (melt runs on without it)\n", t.variants[i].label);
                t.ok = false;
            }
        if (!t.ok) {
            state.SkipWithError("a filter did not load");
            return;
        }
    }
    size_t round = 0;
    for (auto _ : state) {
        std::vector<double> took(t.variants.size()), cpu(t.variants.size());
        for (size_t k = 0; k < t.variants.size(); ++k) {
            const size_t i = (k + round) % t.variants.size();
            const double t0 = Now(), c0 = ChildrenCpu();
            if (!Shell(Melt(clip, t.variants[i], consumer))) {
                state.SkipWithError("melt failed");
                return;
            }
            took[i] = Now() - t0;
            cpu[i] = ChildrenCpu() - c0;
        }
        ++round;
        double total = 0;
        for (size_t i = 0; i < t.variants.size(); ++i) {
            t.seconds[t.variants[i].label].push_back(took[i]);
            t.ratios[t.variants[i].label].push_back(took[i] / took[0]);
            t.cpuRatios[t.variants[i].label].push_back(cpu[i] / cpu[0]);
            total += took[i];
        }
        state.SetIterationTime(total);
    }
}

const char *const kNullConsumer = "-consumer null: real_time=-1 terminate_on_pause=1";
const char *const kNullRgbaConsumer = "-consumer null: real_time=-1 terminate_on_pause=1 mlt_image_format=rgba";

void BM_LosslessRgb(benchmark::State &state)
{
    RunRounds(state, gTables[0], Clip("ffv1"), kNullConsumer);
}
void BM_LosslessRgbToRgba(benchmark::State &state)
{
    RunRounds(state, gTables[1], Clip("ffv1"), kNullRgbaConsumer);
}
void BM_H264(benchmark::State &state)
{
    RunRounds(state, gTables[2], Clip("h264"), kNullConsumer);
}
BENCHMARK(BM_LosslessRgb)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(7);
BENCHMARK(BM_LosslessRgbToRgba)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(5);
BENCHMARK(BM_H264)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(5);

}  // namespace

int main(int argc, char **argv)
{
    gTables.emplace_back("FFV1 BGRA 1080p, 100 frames, melt -consumer null: (the consumer's own image format)",
                       std::vector<Variant>{kNone, kNative, kNativeSliced, kFrei0r, kInvert});
    gTables.emplace_back("FFV1 BGRA 1080p, 100 frames, null consumer with mlt_image_format=rgba (no conversion back)",
                       std::vector<Variant>{kNone, kNative, kFrei0r});
    gTables.emplace_back("H.264 1080p, 100 frames, melt -consumer null:", std::vector<Variant>{kNone, kNative, kFrei0r, kInvert, kSelect});
#ifndef QM_FREI0R_DIR
    for (Table &t : gTables)
        t.variants.erase(std::remove_if(t.variants.begin(), t.variants.end(),
                                        [](const Variant &v) { return v.args == kFrei0r.args; }),
                         t.variants.end());
#endif
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    if (!gPassMs.empty()) {
        printf("\nThe native filter's get_image on an RGBA frame in MLT, in process, median ms:\n");
        for (const char *temp : {"1080p hot", "1080p cold", "2160p hot", "2160p cold"}) {
            const std::string one = std::string(temp) + ", threads=1";
            for (auto &kv : gPassMs)
                if (kv.first.rfind(temp, 0) == 0)
                    printf("  %-24s %7.3f ms  %6.3fx one thread\n", kv.first.c_str(), kv.second,
                           gPassMs.count(one) && gPassMs[one] > 0 ? kv.second / gPassMs[one] : 0.0);
        }
    }
    for (const Table &t : gTables) {
        if (t.seconds.empty())
            continue;
        printf("\n%s\nwall time, medians of %zu rounds run in turn (the ratios are taken within each round):\n", t.title.c_str(), t.seconds.begin()->second.size());
        for (const Variant &v : t.variants) {
            const double ratio = Median(t.ratios.at(v.label));
            std::string goal;
            if (&t == &gTables[0] && (v.args == kNative.args || v.args == kFrei0r.args))
                goal = ratio <= 1.05 ? "  (goal <= 1.05: met)" : "  (goal <= 1.05: NOT met)";
            printf("  %-40s %7.3f s  %6.3fx no filter (processor time: %6.3fx)%s\n", v.label,
                   Median(t.seconds.at(v.label)), ratio, Median(t.cpuRatios.at(v.label)), goal.c_str());
        }
    }
    if (!gDir.empty())
        Shell("rm -rf '" + gDir + "'");
    return 0;
}
