// Renders a 1920x1080 clip of 300 frames to lossless output with the real program, once through the
// Quillmarrow plug-in and once through a pass-through plug-in that only copies frames, and prints the ratio
// of the two wall times measured in this run (goal: at most 1.10).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "Clip.h"
#include "Writer.h"

namespace {

std::string gDir;
double gBest[2] = {1e30, 1e30};  // plug-in, pass-through

int Run(const std::vector<std::string> &args) {
    pid_t pid = fork();
    if (pid == 0) {
        setenv("XDG_CONFIG_HOME", gDir.c_str(), 1);
        setenv("HOME", gDir.c_str(), 1);
        std::vector<char *> argv;
        std::string exe = HYHOST_EXE;
        argv.push_back(exe.data());
        std::vector<std::string> copy = args;
        for (auto &a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// The input: 300 frames of the demo (played twice) scaled to 1920x1080, as H.264 with its tone, the kind
// of clip a camera gives.
void Prepare() {
    char tmpl[] = "/tmp/hyhost-bench-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    gDir = tmpl;
    auto demo = hyhost::MakeDemoClip();
    hyhost::OutputSpec theSpec;
    theSpec.path = gDir + "/input.mp4";
    theSpec.kind = hyhost::OutputKind::H264;
    theSpec.width = 1920;
    theSpec.height = 1080;
    theSpec.fps = AVRational{30, 1};
    theSpec.audio = true;
    theSpec.sampleRate = hyhost::kDemoSampleRate;
    theSpec.channels = 2;
    auto writer = hyhost::MakeWriter(theSpec);
    hyhost::Converter conv;
    std::vector<uint8_t> px(1920 * 1080 * 4);
    std::vector<float> audio(1600 * 2);
    for (int i = 0; i < 300; ++i) {
        const int k = i % hyhost::kDemoFrames;
        conv.ToARGB(demo->Frame(k), px.data(), 1920 * 4, 1920, 1080, true);
        demo->Audio(demo->FirstSampleOfFrame(k), 1600, audio.data());
        writer->Write(px.data(), 1920 * 4, audio.data(), 1600);
    }
    writer->Finish();
}

double TimeRender(const std::string &bundle) {
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = Run({"render", gDir + "/input.mp4", gDir + "/out.mkv", "--plugin", bundle, "--quiet"});
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return rc == 0 ? secs : -1.0;
}

// Each iteration renders through both plug-ins, one after the other, so that a machine busy with other
// work slows both alike; the best of each over the iterations gives the ratio.
void RenderPair(benchmark::State &state) {
    for (auto _ : state) {
        const double pass = TimeRender(PASSTHROUGH_BUNDLE);
        const double plug = TimeRender(QM_BUNDLE);
        if (pass < 0 || plug < 0) {
            state.SkipWithError("render failed");
            return;
        }
        gBest[1] = std::min(gBest[1], pass);
        gBest[0] = std::min(gBest[0], plug);
        state.SetIterationTime(plug);
    }
    state.counters["quillmarrow_s"] = gBest[0];
    state.counters["passthrough_s"] = gBest[1];
    state.counters["ratio"] = gBest[0] / gBest[1];
    state.counters["fps"] = 300.0 / gBest[0];
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    Prepare();
    benchmark::RegisterBenchmark("hyhost_render_1080p_300_lossless/quillmarrow_vs_passthrough", RenderPair)
        ->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (gBest[0] < 1e29 && gBest[1] < 1e29)
        std::printf("ratio quillmarrow / passthrough = %.3f (goal <= 1.10): %.2f s vs %.2f s\n", gBest[0] / gBest[1], gBest[0], gBest[1]);
    std::system(("rm -rf '" + gDir + "'").c_str());
    return 0;
}
