// One ReRenderAndBlit in the open configuration dialog, per media format: the threshold effect on the
// source frame into the preview, then the frame control redrawn (the preview scaled into it, the region and
// its handles). The dialog renders synchronously on every mouse step, so the goal is well under a 60 Hz
// frame (16 ms) at HD. Printed beside a memcpy of the preview measured in the same run.
#include "../support/MemcpyReference.h"
#include <benchmark/benchmark.h>

#include <Platform/Carbon.h>
#include <Platform/Memory.h>

#include "HYPluginGlue.h"
#include "callPixelFX.h"
#include "clipCTRL.h"
#include "colorCTRL.h"
#include "commonprocs.h"
#include "configdlghandler.h"
#include "engineFX.h"
#include "pictCTRL.h"
#include "sliderHandlers.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

struct Format {
    const char *name;
    const char *window;
    int width, height;
};
// The position in this table is the benchmark's argument, and MediaType is set to that position
// plus one: NTSC 1, PAL 2, HD 3. Reordering the rows changes both, so the window name and the
// media type must be kept in step.
const Format kFormats[] = {{"NTSC", "configNTSC", 720, 480}, {"PAL", "configPAL", 720, 576}, {"HD", "configHD", 960, 540}};

// The library may call the benchmark function several times, once per format and again with
// growing iteration counts. The static flag keeps it to one engine and one configuration block for
// the whole process, which all formats then share.
void SetUpOnce()
{
    static bool done = false;
    if (done) return;
    done = true;
    setenv("HITOOLBOX_DISPLAY", "headless", 1);
    unsetenv("HITOOLBOX_SCRIPT");
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a literal. The fresh directory keeps the user's own settings out of the measurement.
    char pattern[] = "/tmp/qm-bench-dialog-XXXXXX";
    if (!mkdtemp(pattern)) abort();
    setenv("XDG_CONFIG_HOME", pattern, 1);
    CFStringRef path = CFStringCreateWithCString(kCFAllocatorDefault, QM_BUNDLE_DIR, kCFStringEncodingUTF8);
    CFURLRef url = CFURLCreateWithFileSystemPath(kCFAllocatorDefault, path, kCFURLPOSIXPathStyle, true);
    if (!url || !CFBundleCreate(kCFAllocatorDefault, url)) abort();
    CFRelease(url);
    CFRelease(path);
    InitEngine();
    gEngineInited = true;
    UInt32 size = 0;
    // The engine reports how large its configuration block is, so the size must be fetched before
    // the allocation and the block must exist before InitMyPlugIn fills it.
    pGetConfigSize(&size);
    gEngineData = NewPtrClear((Size)size);
    InitMyPlugIn(gEngineData);
    // A region covering most of the frame and thresholds that replace a good share of the pixels.
    PluginDataPtr c = (PluginDataPtr)gEngineData;
    c->StartRel = RelRect{0.1, 0.9, 0.1, 0.9};
    c->Sliders[0] = 50;
    c->Sliders[1] = 40;
    c->Sliders[2] = 30;
}

// The caller owns the returned world and must dispose of it. Rows are stepped by the pixmap's own
// row bytes, which may be more than 4 * w.
GWorldPtr SourceFrame(int w, int h)
{
    Rect r = {0, 0, (SInt16)h, (SInt16)w};
    GWorldPtr world = AllocateRectGWorld(r);
    if (!world) abort();
    PixMapHandle pm = GetGWorldPixMap(world);
    char *base = GetPixBaseAddr(pm);
    const long rowBytes = GetPixRowBytes(pm);
    for (int y = 0; y < h; y++) {
        uint8_t *row = (uint8_t *)base + (size_t)y * rowBytes;
        for (int x = 0; x < w; x++) {
            row[4 * x] = 255;
            // The ramp follows x across the width and stays just below full scale: at w = 720 the
            // last column gives 719 * 255 / 720 = 254. The next byte does the same down the
            // height, and the last one is an XOR pattern.
            row[4 * x + 1] = (uint8_t)(x * 255 / w);
            row[4 * x + 2] = (uint8_t)(y * 255 / h);
            row[4 * x + 3] = (uint8_t)((x ^ y) & 255);
        }
    }
    return world;
}

std::map<std::string, double> gRenderNs, gMemcpyNs;
std::map<std::string, int64_t> gIterations;

void BM_ReRenderAndBlit(benchmark::State &state)
{
    SetUpOnce();
    const Format &f = kFormats[state.range(0)];
    PluginDataPtr config = (PluginDataPtr)gEngineData;
    config->MediaType = (SInt16)(state.range(0) + 1);
    GWorldPtr source = SourceFrame(f.width, f.height);

    // ReRenderAndBlit takes no arguments, so the configuration, the source and the preview world
    // reach it through these globals. They have to be in place before the dialog is set up.
    gTheConfig = config;
    gConfigWorkSpace.TheConfig = config;
    gConfigWorkSpace.iMovieParams = nullptr;
    gConfigWorkSpace.SourceClip = source;
    gConfigWorkSpace.CurrFrameIndex = 0;
    gConfigWorkSpace.MinFrameIndex = 0;
    gConfigWorkSpace.MaxFrameIndex = 149;
    gConfigWorkSpace.ActiveRel = 1;
    gConfigWorkSpace.TheFXClip = AllocateRectGWorld(GetPortRect(source));
    // The control classes are registered before the window opens and unregistered only after it is
    // disposed of, so no window here outlives them.
    RegisterColorBox();
    RegisterClipCtrl();
    RegisterPictureControl();
    WindowRef window = OpenNibWindowFromCFBundle(cMyBundleIDC, cMyPluginNameC, f.window);
    SetupDialog(window, config);
    ShowWindow(window);
    SetPort(GetWindowPort(window));

    const double memcpyNs = TimeMemcpyNs((size_t)f.width * f.height * 4);
    auto start = std::chrono::steady_clock::now();
    int64_t n = 0;
    for (auto _ : state) {
        ReRenderAndBlit();
        n++;
    }
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / n;
    // Of the calls for one format, the one with the most iterations supplies the summary: a run of
    // 70 replaces a run of 10, and the memcpy time is stored with it so that the ratio stays
    // within one run.
    if (n >= gIterations[f.name]) {
        gIterations[f.name] = n;
        gRenderNs[f.name] = ns;
        gMemcpyNs[f.name] = memcpyNs;
    }
    state.counters["x_memcpy"] = ns / memcpyNs;
    state.counters["ms"] = ns / 1e6;

    DisposeWindow(window);
    UnregisterClipCtrl();
    UnregisterColorBox();
    UnregisterPictureControl();
    DisposeGWorld(gConfigWorkSpace.TheFXClip);
    gConfigWorkSpace.TheFXClip = nullptr;
    DisposeGWorld(source);
}

}  // namespace

BENCHMARK(BM_ReRenderAndBlit)->Arg(0)->Arg(1)->Arg(2)->MinTime(0.5)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nReRenderAndBlit (effect + frame control redraw) against memcpy of the preview, same run "
                "(goal: well under 16 ms at HD):\n");
    for (const Format &f : kFormats) {
        // A benchmark filter on the command line can leave formats out. count() tests for a result
        // without inserting an empty one, as operator[] would.
        if (!gRenderNs.count(f.name)) continue;
        std::printf("  %-5s %dx%d  %8.3f ms   memcpy %7.3f ms   ratio %.2fx\n", f.name, f.width, f.height,
                    gRenderNs[f.name] / 1e6, gMemcpyNs[f.name] / 1e6, gRenderNs[f.name] / gMemcpyNs[f.name]);
    }
    benchmark::Shutdown();
    return 0;
}
