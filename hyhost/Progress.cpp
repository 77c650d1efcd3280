/*
 * Formats how far a render has come and writes it out. The free functions turn counts and times
 * into text, and Progress keeps the latest count and video time and chooses where that text goes.
 * Update stores the values, then redraws the bar and sends a report block, each at its own pace.
 * Done ends the bar's line and, for a finished render, writes the summary and the closing block
 * from the last values that Update stored.
 */
#include "Progress.h"

#include <unistd.h>

#include <cinttypes>
#include <cstdio>

#include "Error.h"
#include "Numbers.h"
#include "Values.h"

extern "C" {
#include <libavformat/avio.h>
}

namespace hyhost {

namespace {

// ffmpeg writes its -progress blocks on this period.
constexpr auto kBlockPeriod = std::chrono::milliseconds(500);

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

// For 42 of 150 frames after 1.12 seconds and a bar of 30, 42 * 30 / 150 gives 8 marks and 22
// dots, the speed is 37.5 fps, and the 108 frames left take about 3 seconds.
std::string ProgressLine(int64_t done, int64_t total, double seconds, int barWidth) {
    // The total is a divisor below, and a count past it would make the number of dots negative,
    // which as a size_t is enormous.
    if (total < 1) total = 1;
    if (done > total) done = total;
    const int filled = static_cast<int>(done * barWidth / total);
    std::string bar = "[" + std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(barWidth - filled), '.') + "]";
    const double fps = seconds > 0 ? done / seconds : 0.0;
    char buf[128];
    // Without a speed there is no estimate of the time left, so only the counts are shown.
    if (done > 0 && fps > 0) {
        const long long left = SafeRound((total - done) / fps);
        std::snprintf(buf, sizeof buf, " %lld/%lld frames  %.1f fps  %lld:%02lld left", static_cast<long long>(done),
                      static_cast<long long>(total), fps, left / 60, left % 60);
    } else {
        std::snprintf(buf, sizeof buf, " %lld/%lld frames", static_cast<long long>(done), static_cast<long long>(total));
    }
    return bar + buf;
}

std::string SpeedText(double videoSeconds, double wallSeconds) {
    // Written as negated comparisons so that NaN also ends up as N/A.
    if (!(wallSeconds > 0) || !(videoSeconds >= 0)) return "N/A";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3gx", videoSeconds / wallSeconds);
    return buf;
}

std::string ProgressBlock(int64_t frames, double wallSeconds, int64_t outTimeUs, bool end) {
    char buf[512];
    const double fps = wallSeconds > 0 ? frames / wallSeconds : 0.0;
    // A negative video time is reported as zero, in the speed as well.
    const long long us = static_cast<long long>(outTimeUs < 0 ? 0 : outTimeUs);
    // The keys and forms of ffmpeg's own -progress output (out_time_ms holds microseconds there too).
    std::snprintf(buf, sizeof buf,
                  "frame=%" PRId64 "\nfps=%.2f\nbitrate=N/A\ntotal_size=N/A\nout_time_us=%lld\nout_time_ms=%lld\n"
                  "out_time=%s\ndup_frames=0\ndrop_frames=0\nspeed=%s\nprogress=%s\n",
                  frames, fps, us, us, TimeText(us).c_str(), SpeedText(us / 1e6, wallSeconds).c_str(), end ? "end" : "continue");
    return buf;
}

std::string SummaryLine(const std::string &output, int64_t frames, int64_t outTimeUs, double wallSeconds) {
    const double wall = wallSeconds > 0 ? wallSeconds : 0;
    // Hundredths of a second, split by whole divisions: 3723.45 seconds is 372345, which prints as
    // 1:02:03.45.
    const long long centis = SafeRound(wall * 100);
    char elapsed[48];
    std::snprintf(elapsed, sizeof elapsed, "%lld:%02lld:%02lld.%02lld", centis / 360000, centis / 6000 % 60, centis / 100 % 60,
                  centis % 100);
    // The video's time as ffmpeg shows it in its statistics, to the hundredth.
    const std::string time = TimeText(outTimeUs).substr(0, 11);
    return "hyhost: wrote " + (output == "-" ? std::string("standard output") : Quote(output)) + ": frame=" +
           std::to_string(frames) + " time=" + time + " elapsed=" + elapsed + " speed=" + SpeedText(outTimeUs / 1e6, wallSeconds);
}

// With bar set, exactly one of bar_ and summary_ is true, depending on whether standard error is a
// terminal; without it both are false. The report to the URL depends on neither.
Progress::Progress(int64_t total, bool bar, const std::string &url)
    : total_(total), bar_(bar && isatty(STDERR_FILENO)), summary_(bar && !isatty(STDERR_FILENO)) {
    start_ = last_ = lastBlock_ = std::chrono::steady_clock::now();
    if (!url.empty()) {
        // FFmpeg's own URL handling, as ffmpeg's -progress: a file, pipe:1, pipe:2 ...
        const int err = avio_open2(&report_, url.c_str(), AVIO_FLAG_WRITE, nullptr, nullptr);
        if (err < 0) throw HostError("--progress cannot write to " + Quote(url) + ": " + AvErrorText(err));
    }
}

Progress::~Progress() {
    if (report_) {
        // A render that stopped early still gets its closing block here; after a finished Done,
        // Block does nothing. It has to come before the report is closed.
        Block(true);
        avio_closep(&report_);
    }
}

void Progress::Block(bool end) {
    if (!report_ || ended_) return;
    const std::string block = ProgressBlock(done_, Seconds(std::chrono::steady_clock::now() - start_), outTimeUs_, end);
    avio_write(report_, reinterpret_cast<const unsigned char *>(block.data()), static_cast<int>(block.size()));
    // Flushed so that a reader of the report sees the block now and not when the buffer fills.
    avio_flush(report_);
    // Once the closing block is out, the check at the top drops whatever would follow it.
    ended_ = end;
}

void Progress::Update(int64_t done, int64_t outTimeUs) {
    done_ = done;
    outTimeUs_ = outTimeUs;
    const auto now = std::chrono::steady_clock::now();
    // The first frame is reported at once, later ones when the period has passed since the last
    // block.
    if (report_ && (done == 1 || now - lastBlock_ >= kBlockPeriod)) {
        lastBlock_ = now;
        Block(false);
    }
    if (!bar_) return;
    // At most ten redraws a second, but the first draw and the last frame are never held back, so
    // the bar ends full.
    if (shown_ && done < total_ && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    // The carriage return goes back to the start of the line and the escape sequence clears what a
    // longer earlier text left behind.
    std::fprintf(stderr, "\r%s\033[K", ProgressLine(done, total_, Seconds(now - start_), 30).c_str());
    std::fflush(stderr);
    shown_ = true;
}

void Progress::Done(bool finished, const std::string &output) {
    if (bar_ && shown_) std::fputc('\n', stderr);
    // A second call then writes no second newline, and a later Update draws at once.
    shown_ = false;
    if (!finished) return;
    if (summary_)
        std::fprintf(stderr, "%s\n",
                     SummaryLine(output, done_, outTimeUs_, Seconds(std::chrono::steady_clock::now() - start_)).c_str());
    Block(true);
}

}  // namespace hyhost
