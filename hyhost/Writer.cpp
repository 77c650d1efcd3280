// What the name of an output asks for, and the writer that makes it: media files (Container.cpp), PNG
// pictures (OutputFile.cpp).
#include "Writer.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "Container.h"
#include "Error.h"
#include "FrameSize.h"
#include "Values.h"
#include "OutputFile.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/samplefmt.h>
}

namespace hyhost {

namespace {

bool EndsWith(const std::string &s, const std::string &tail) {
    if (s.size() < tail.size()) return false;
    return std::equal(tail.rbegin(), tail.rend(), s.rbegin(), [](char a, char b) { return std::tolower(a) == std::tolower(b); });
}

// One rule for the names of pictures, a sequence's or a single one's: %d or %0Nd numbers the pictures, %% is
// a per cent sign, a % before any other letter or digit is refused (it looks like a number meant), and any
// other % is itself (50%.png). Finds the one %d / %0Nd: its position, length and width; false when there is none.
bool FindCounter(const std::string &p, size_t &pos, size_t &len, int &width) {
    const std::string rule = ": %d or %0Nd numbers the pictures and %% is a per cent sign";
    bool found = false;
    for (size_t i = 0; i < p.size(); ++i) {
        if (p[i] != '%') continue;
        if (i + 1 < p.size() && p[i + 1] == '%') {
            ++i;
            continue;
        }
        size_t j = i + 1;
        if (j >= p.size() || !std::isalnum(static_cast<unsigned char>(p[j]))) continue;  // a per cent sign
        int w = 0;
        if (p[j] == '0') {
            ++j;
            while (j < p.size() && std::isdigit(static_cast<unsigned char>(p[j])) && w < 100) w = w * 10 + (p[j++] - '0');
            if (w == 0 || w > 18) throw UsageError("bad picture number in output name " + Quote(p) + ": use %d or %04d");
        }
        if (j >= p.size() || p[j] != 'd') throw UsageError("bad % in output name " + Quote(p) + rule);
        if (found) throw UsageError("output name " + Quote(p) + " has more than one picture number");
        found = true;
        pos = i;
        len = j + 1 - i;
        width = w;
        i = j;
    }
    return found;
}

}  // namespace

int SoundBitsOf(int bitsPerRawSample, int sampleFormat) {
    if (bitsPerRawSample > 0) return bitsPerRawSample;
    const auto f = static_cast<AVSampleFormat>(sampleFormat);
    if (f == AV_SAMPLE_FMT_S32 || f == AV_SAMPLE_FMT_S32P) return 32;
    if (f == AV_SAMPLE_FMT_U8 || f == AV_SAMPLE_FMT_U8P) return 8;
    return 16;
}

OutputKind OutputKindOf(const std::string &name) {
    size_t pos, len;
    int width;
    if (FindCounter(name, pos, len, width)) {
        if (!EndsWith(name, ".png")) throw UsageError("a picture sequence " + Quote(name) + " must end in .png");
        return OutputKind::PngSequence;
    }
    if (EndsWith(name, ".mkv")) return OutputKind::Lossless;
    if (EndsWith(name, ".mp4")) return OutputKind::H264;
    if (EndsWith(name, ".mov")) return OutputKind::QuickTime;
    if (EndsWith(name, ".webm")) return OutputKind::WebM;
    if (EndsWith(name, ".nut")) return OutputKind::Nut;
    if (EndsWith(name, ".png")) return OutputKind::Png;
    throw UsageError("cannot tell what to write from the name " + Quote(name) +
                     ": use .mkv (lossless), .mp4 (H.264), .mov (QuickTime Animation), .webm (VP9), .nut, "
                     ".png (one picture) or a name with %04d (PNG sequence)");
}

OutputKind OutputKindOfFormat(const std::string &format) {
    if (format == "mkv") return OutputKind::Lossless;
    if (format == "mp4") return OutputKind::H264;
    if (format == "mov") return OutputKind::QuickTime;
    if (format == "webm") return OutputKind::WebM;
    if (format == "nut") return OutputKind::Nut;
    throw UsageError("--format needs mkv, mp4, mov, nut or webm, not " + Excerpt(format));
}

bool IsMediaKind(OutputKind kind) { return kind != OutputKind::Png && kind != OutputKind::PngSequence; }

std::string ExpandPattern(const std::string &pattern, int64_t n) {
    size_t pos = 0, len = 0;
    int width = 0;
    if (!FindCounter(pattern, pos, len, width)) pos = std::string::npos;
    std::string num = std::to_string(n);
    if (static_cast<int>(num.size()) < width) num.insert(0, static_cast<size_t>(width) - num.size(), '0');
    std::string out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (i == pos) {
            out += num;
            i += len - 1;
        } else if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == '%') {
            out += '%';
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

std::unique_ptr<Writer> MakeWriter(const OutputSpec &theSpec) {
    // FFmpeg's encoders take no picture of more than about 268 million pixels (counting a margin of 128 on
    // each side); say so now rather than after rendering a frame that cannot be written.
    if (!FfmpegPictureFits(theSpec.width, theSpec.height))
        throw UsageError("a picture of " + std::to_string(theSpec.width) + "x" + std::to_string(theSpec.height) +
                         " is too large for FFmpeg's encoders: " + FfmpegPictureLimitText() + "; use a smaller --size");
    switch (theSpec.kind) {
    case OutputKind::PngSequence: return MakePngSequenceWriter(theSpec);
    case OutputKind::Png: return MakePngWriter(theSpec);
    default: return MakeMediaWriter(theSpec);
    }
}

}  // namespace hyhost
