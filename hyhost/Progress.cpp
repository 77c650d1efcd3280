#include "Progress.h"

#include <unistd.h>

#include <cstdio>

#include "Numbers.h"

namespace hyhost {

std::string ProgressLine(int64_t done, int64_t total, double seconds, int barWidth) {
    if (total < 1) total = 1;
    if (done > total) done = total;
    const int filled = static_cast<int>(done * barWidth / total);
    std::string bar = "[" + std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(barWidth - filled), '.') + "]";
    const double fps = seconds > 0 ? done / seconds : 0.0;
    char buf[128];
    if (done > 0 && fps > 0) {
        const long long left = SafeRound((total - done) / fps);
        std::snprintf(buf, sizeof buf, " %lld/%lld frames  %.1f fps  %lld:%02lld left", static_cast<long long>(done),
                      static_cast<long long>(total), fps, left / 60, left % 60);
    } else {
        std::snprintf(buf, sizeof buf, " %lld/%lld frames", static_cast<long long>(done), static_cast<long long>(total));
    }
    return bar + buf;
}

Progress::Progress(int64_t total, bool enabled) : total_(total), enabled_(enabled && isatty(STDERR_FILENO)) {
    start_ = last_ = std::chrono::steady_clock::now();
}

void Progress::Update(int64_t done) {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    if (shown_ && done < total_ && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    const double secs = std::chrono::duration<double>(now - start_).count();
    std::fprintf(stderr, "\r%s\033[K", ProgressLine(done, total_, secs, 30).c_str());
    std::fflush(stderr);
    shown_ = true;
}

void Progress::Done() {
    if (enabled_ && shown_) std::fputc('\n', stderr);
    shown_ = false;
}

}  // namespace hyhost
