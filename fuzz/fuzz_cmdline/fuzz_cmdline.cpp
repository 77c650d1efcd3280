// libFuzzer target: any bytes as a command line, its arguments split at NUL bytes, parsed as hyhost parses
// its own (the options of every command, --config taken out first as main does), and each argument given
// to every value reader: whole numbers, decimals, times, colours in both forms, regions in fractions and
// pixels, output names and the names of their pictures, the quoting of messages; the whole input also as
// the JSON of `config set --from-json`. A value may be refused with UsageError; nothing may crash, hang,
// overflow or leak, and every message must be one line of reasonable length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ConfigJson.h"
#include "Error.h"
#include "Options.h"
#include "Values.h"
#include "Writer.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

// A refusal is one line and never echoes a long value whole (an excerpt is at most 40 characters, each
// escaped in at most four).
void CheckMessage(const std::string &message) {
    if (message.find('\n') != std::string::npos || message.size() > 1000) std::abort();
}

template <typename F>
void Try(F f) {
    try {
        f();
    } catch (const hyhost::HostError &e) {
        CheckMessage(e.what());
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 4096) return 0;
    const std::string text(reinterpret_cast<const char *>(data), size);
    std::vector<std::string> args;
    size_t from = 0;
    for (;;) {
        const size_t nul = text.find('\0', from);
        args.push_back(text.substr(from, nul == std::string::npos ? std::string::npos : nul - from));
        if (nul == std::string::npos) break;
        from = nul + 1;
    }
    // The whole command line, as main takes it.
    Try([&] {
        std::vector<std::string> line = args;
        (void)hyhost::TakeConfigOption(line);
        (void)hyhost::ParseOptions(line);
    });
    Try([&] { (void)hyhost::ParseOptions(args); });

    // Every value reader over every argument; what a reader takes must be what its messages show.
    for (const std::string &a : args) {
        int64_t whole = 0;
        bool outOfRange = false;
        (void)hyhost::ReadWholeNumber(a, INT64_MIN, INT64_MAX, &whole, &outOfRange);
        (void)hyhost::ReadWholeNumber(a, 0, 100, &whole, &outOfRange);
        double decimal = 0;
        if (hyhost::ReadDecimal(a, &decimal) && !(decimal - decimal == 0)) std::abort();  // finite only
        (void)hyhost::Excerpt(a);
        if (hyhost::Quote(a).find('\n') != std::string::npos) std::abort();
        Try([&] {
            const int64_t us = hyhost::ParseTime("-ss", a);
            if (us < 0) std::abort();
            (void)hyhost::TimeText(us);
        });
        Try([&] { (void)hyhost::ParseColour("--colour", a); });
        Try([&] { (void)hyhost::ParseColour16("--colour16", a); });
        Try([&] {
            const auto r = hyhost::ParseRegion("--region", a);
            for (double v : r)
                if (!(v <= 1) || !(v - v == 0)) std::abort();
            (void)hyhost::RegionText(r);
        });
        Try([&] {
            const auto r = hyhost::ParseRegionPixels("--region-px", a);
            for (double v : r)
                if (!(v >= 0 && v <= 1)) std::abort();
        });
        Try([&] {
            if (hyhost::OutputKindOf(a) == hyhost::OutputKind::PngSequence) {
                (void)hyhost::ExpandPattern(a, 0);
                (void)hyhost::ExpandPattern(a, INT64_MAX);
            } else {
                (void)hyhost::ExpandPattern(a, 0);
            }
        });
    }
    Try([&] { (void)hyhost::ConfigChangesFromJson(text, "--from-json '-'"); });
    return 0;
}
