// The progress bar of a render, on standard error when it is a terminal.
#ifndef HYHOST_PROGRESS_H
#define HYHOST_PROGRESS_H

#include <chrono>
#include <cstdint>
#include <string>

namespace hyhost {

// "[#########.........]  42/150 frames  37.5 fps  0:03 left"
std::string ProgressLine(int64_t done, int64_t total, double seconds, int barWidth);

class Progress {
public:
    Progress(int64_t total, bool enabled);
    void Update(int64_t done);
    void Done();  // ends the bar's line

private:
    int64_t total_;
    bool enabled_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_, last_;
};

}  // namespace hyhost

#endif
