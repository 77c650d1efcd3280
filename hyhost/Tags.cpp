/*
 * Reads the input file's tags and chapters through a demuxer opened just for this, and puts them
 * on the output's context and streams. CopyDescription copies the tags first and then moves the
 * copied timecodes on, so that order matters. Chapters are cut to the rendered part and rebased to
 * its start, and the output context owns the new ones.
 */
#include "Tags.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "AvObjects.h"
#include "Numbers.h"

extern "C" {
#include <libavutil/avstring.h>
#include <libavutil/mem.h>
#include <libavutil/timecode.h>
}

namespace hyhost {

namespace {

// Tags that describe the input file itself, not its content: never copied.
bool CopiedTag(const char *key) {
    static const char *const dropped[] = {"DURATION", "encoder", "rotate", "NUMBER_OF_FRAMES", "NUMBER_OF_BYTES",
                                          "_STATISTICS_TAGS", "_STATISTICS_WRITING_APP", "_STATISTICS_WRITING_DATE_UTC", "BPS"};
    // Case is ignored, and a name without a leading underscore also matches with a suffix after a
    // hyphen: BPS drops "bps" and "BPS-eng" but leaves "BPSX".
    for (const char *d : dropped)
        if (av_strcasecmp(key, d) == 0 || (d[0] != '_' && av_strncasecmp(key, (std::string(d) + "-").c_str(), std::strlen(d) + 1) == 0))
            return false;
    return true;
}

// A timecode tag moved on to the first rendered frame, fromFirstFrame seconds after the clip's first.
void ShiftTimecode(AVDictionary **tags, double fromFirstFrame, AVRational fps) {
    const AVDictionaryEntry *e = av_dict_get(*tags, "timecode", nullptr, 0);  // any case: Matroska's is TIMECODE
    if (!e || fromFirstFrame <= 0 || fps.num <= 0 || fps.den <= 0) return;
    AVTimecode tc;
    if (av_timecode_init_from_string(&tc, fps, e->value, nullptr) < 0) return;
    // Ten seconds at 25 fps are 250 frames, so 01:00:00:00 becomes 01:00:10:00.
    const int64_t frames = SafeRound(fromFirstFrame * av_q2d(fps));
    // av_timecode_make_string takes the frame number as an int.
    if (frames <= 0 || frames > INT32_MAX) return;
    char text[AV_TIMECODE_STR_SIZE];
    // A copy, because av_dict_set replaces the entry e points into; the tag keeps its spelling.
    const std::string key = e->key;
    av_dict_set(tags, key.c_str(), av_timecode_make_string(&tc, text, static_cast<int>(frames)), 0);
}

}  // namespace

void CopyTags(AVDictionary **to, const AVDictionary *from) {
    const AVDictionaryEntry *e = nullptr;
    // The empty key with AV_DICT_IGNORE_SUFFIX matches each entry in turn, going on from e. A tag
    // already in the target under the same key is replaced.
    while ((e = av_dict_get(from, "", e, AV_DICT_IGNORE_SUFFIX)))
        if (CopiedTag(e->key)) av_dict_set(to, e->key, e->value, 0);
}

void CopyDescription(AVFormatContext *out, const StreamSource &src, AVRational fps, AVStream *video, AVStream *audio) {
    AVFormatContext *raw = nullptr;
    // An input that cannot be opened is no error here: the output simply goes without the
    // description.
    if (src.path.empty() || avformat_open_input(&raw, src.path.c_str(), nullptr, nullptr) < 0) return;
    InputPtr in(raw);
    CopyTags(&out->metadata, in->metadata);
    if (src.videoStream >= 0 && src.videoStream < static_cast<int>(in->nb_streams)) CopyTags(&video->metadata, in->streams[src.videoStream]->metadata);
    if (audio && src.audioStream >= 0 && src.audioStream < static_cast<int>(in->nb_streams)) {
        CopyTags(&audio->metadata, in->streams[src.audioStream]->metadata);
        audio->disposition = in->streams[src.audioStream]->disposition;  // the default track stays the default
    }
    ShiftTimecode(&out->metadata, src.fromFirstFrame, fps);
    ShiftTimecode(&video->metadata, src.fromFirstFrame, fps);
    const double span = src.toSeconds - src.fromSeconds;
    for (unsigned i = 0; i < in->nb_chapters; ++i) {
        const AVChapter *c = in->chapters[i];
        // With 10 s to 70 s rendered, a chapter from 5 s to 30 s becomes 0 to 20 s; one from 80 s
        // to 90 s gets from 70 and to 60 and is left out.
        const double from = std::max(0.0, c->start * av_q2d(c->time_base) - src.fromSeconds);
        const double to = std::min(span, c->end * av_q2d(c->time_base) - src.fromSeconds);
        if (!(to > from)) continue;
        auto *ch = static_cast<AVChapter *>(av_mallocz(sizeof(AVChapter)));
        if (!ch) throw HostError("out of memory");
        ch->id = c->id;
        ch->time_base = AVRational{1, 1000};
        ch->start = SafeRound(from * 1000);
        ch->end = SafeRound(to * 1000);
        CopyTags(&ch->metadata, c->metadata);
        // Grown with libavutil's allocator, since the context frees this array itself. On failure
        // the old array stays valid and still belongs to out.
        auto **grown = static_cast<AVChapter **>(av_realloc_array(out->chapters, out->nb_chapters + 1, sizeof(AVChapter *)));
        if (!grown) {
            // The chapter is not in out's list yet, so nothing else would free it.
            av_dict_free(&ch->metadata);
            av_free(ch);
            throw HostError("out of memory");
        }
        out->chapters = grown;
        out->chapters[out->nb_chapters++] = ch;
    }
}

}  // namespace hyhost
