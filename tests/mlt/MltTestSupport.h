// Support for the MLT filter's tests: melt run on a lossless clip made here, with the build's module folder
// (which links MLT's own modules beside the filter) as MLT's repository, and its raw RGBA output read back.
#ifndef QM_MLT_TEST_SUPPORT_H
#define QM_MLT_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Frei0rTestSupport.h"

namespace mlttest {

using f0rtest::Frame;
using f0rtest::RunResult;
using f0rtest::Settings;

class TempDir : public qmtest::TempDir {
public:
    TempDir() : qmtest::TempDir("qm-mlt-test") {}
};

// A region given in whole pixels of a frame of Width x Height, as Settings' fractions whose edges the
// rule puts at exactly those pixels.
void PixelRegion(Settings *S, int X, int Y, int W, int H, int Width, int Height);

class MeltTest : public ::testing::Test {
protected:
    TempDir home;
    std::vector<Frame> source;
    std::string clip, profile;
    int width = 0, height = 0;
    std::map<std::string, std::string> env;

    void SetUp() override;
    // A lossless clip (FFV1, BGRA) of Frames pattern frames at home/in.mkv, and an MLT profile of its size and
    // rate at home/profile, so that MLT scales nothing.
    void MakeClip(int Width, int Height, int Frames);
    // melt on Args (before them: -silent -profile PROFILE; after them the consumer, with the Consumer
    // properties) writing raw RGBA to Out; started in Folder when one is given.
    RunResult Melt(const std::vector<std::string> &Args, const std::string &Out, const std::string &Folder = "",
                   const std::vector<std::string> &Consumer = {});
    // melt with the clip and the filter `quillmarrow` with these properties.
    RunResult MeltFilter(const std::vector<std::string> &Properties, const std::string &Out);
    // Every frame of a raw RGBA output against the rule of the settings of its frame.
    void ExpectFrames(const std::string &Raw, const std::vector<Settings> &PerFrame, const std::string &What);
    void ExpectFrames(const std::string &Raw, const Settings &S, const std::string &What);
    std::vector<Frame> Read(const std::string &Raw) const;
};

// The lines of an MLT log that our filter wrote (MLT prefixes each with the service and its resource).
int FilterMessages(const std::string &Err, const std::string &Containing);

}  // namespace mlttest

#endif
