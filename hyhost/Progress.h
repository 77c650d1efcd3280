// The progress of a render: the bar on standard error when it is a terminal, the summary line at the end
// when it is not, and ffmpeg's -progress blocks for the programs that read those (--progress URL).
#ifndef HYHOST_PROGRESS_H
#define HYHOST_PROGRESS_H

#include <chrono>
#include <cstdint>
#include <string>

struct AVIOContext;

namespace hyhost {

// "[#########.........]  42/150 frames  37.5 fps  0:03 left"
std::string ProgressLine(int64_t done, int64_t total, double seconds, int barWidth);
// How much faster than real time, as ffmpeg prints it: "3.2x", "0.5x", "N/A" while nothing is known.
std::string SpeedText(double videoSeconds, double wallSeconds);
// One block of ffmpeg's -progress output, ending with progress=continue or progress=end.
std::string ProgressBlock(int64_t frames, double wallSeconds, int64_t outTimeUs, bool end);
// "hyhost: wrote 'out.mkv': frame=150 time=00:00:05.00 elapsed=0:00:01.62 speed=3.09x"
std::string SummaryLine(const std::string &output, int64_t frames, int64_t outTimeUs, double wallSeconds);

class Progress {
public:
    // bar: a bar on standard error when it is a terminal, else the summary line at the end. url: where the
    // -progress blocks go (empty: nowhere); HostError when it cannot be opened.
    Progress(int64_t total, bool bar, const std::string &url = std::string());
    ~Progress();
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;
    // done frames rendered, outTimeUs of video so far.
    void Update(int64_t done, int64_t outTimeUs = 0);
    // Ends the bar's line; with finished, the summary line (off a terminal) and the final block.
    void Done(bool finished = false, const std::string &output = std::string());

private:
    void Block(bool end);

    int64_t total_;
    bool bar_, summary_;
    bool shown_ = false;
    int64_t done_ = 0, outTimeUs_ = 0;
    AVIOContext *report_ = nullptr;
    bool ended_ = false;
    std::chrono::steady_clock::time_point start_, last_, lastBlock_;
};

}  // namespace hyhost

#endif
