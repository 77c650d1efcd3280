/*
 * Builds a lossless clip, runs melt on it and holds the output frames against the rule applied to
 * the frames they were made from. SetUp gives melt its module folders through env, and MakeClip
 * then sets the size, source, clip and profile that MeltFilter, Read and ExpectFrames work from,
 * so a test calls it before them. MeltFilter only puts the clip and the filter's name in front of
 * the properties; Melt adds the profile and the consumer and starts the program.
 */
#include "MltTestSupport.h"

#include <fstream>
#include <sstream>

namespace mlttest {

void PixelRegion(Settings *S, int X, int Y, int W, int H, int Width, int Height)
{
    // The middle of a pixel: the rule's truncation gives that pixel whatever the fraction's rounding.
    S->left = (X + 0.5) / Width;
    // For X = 17, W = 30 and Width = 70 the edges are 17.5 / 70 = 0.25 and 47.5 / 70, which
    // truncate back to pixels 17 and 47.
    S->right = (X + W + 0.5) / Width;
    S->top = (Y + 0.5) / Height;
    S->bottom = (Y + H + 0.5) / Height;
}

void MeltTest::SetUp()
{
#ifdef QM_MODULE_SANITIZED
    GTEST_SKIP() << "the module is built with the sanitizers, whose runtime melt does not load";
#endif
    if (!f0rtest::HaveProgram("ffmpeg") || !f0rtest::HaveProgram("melt"))
        GTEST_SKIP() << "the ffmpeg and melt programs are needed (Debian: ffmpeg, melt)";
    env["MLT_REPOSITORY"] = QM_MLT_REPOSITORY;
#ifdef QM_FREI0R_DIR
    env["FREI0R_PATH"] = QM_FREI0R_DIR;
#endif
}

void MeltTest::MakeClip(int Width, int Height, int Frames)
{
    width = Width, height = Height;
    source.clear();
    for (int i = 0; i < Frames; ++i)
        source.push_back(f0rtest::Pattern(width, height, i));
    clip = home / "in.mkv";
    ASSERT_TRUE(f0rtest::WriteClip(clip, source, home.Path()));
    std::vector<Frame> back = f0rtest::DecodeClip(clip, width, height, home.Path());
    ASSERT_EQ(back.size(), source.size());
    // The last frame stands for the whole clip, so Frames has to be at least 1. Without this check
    // a codec that altered pixels would look like an error of the filter.
    ASSERT_EQ(back.back().px, source.back().px) << "the clip keeps every pixel";
    profile = home / "profile";
    std::ofstream(profile) << "description=test\nframe_rate_num=25\nframe_rate_den=1\nwidth=" << width
                           << "\nheight=" << height << "\nprogressive=1\nsample_aspect_num=1\nsample_aspect_den=1\n"
                           << "display_aspect_num=" << width << "\ndisplay_aspect_den=" << height << "\ncolorspace=709\n";
}

RunResult MeltTest::Melt(const std::vector<std::string> &Args, const std::string &Out, const std::string &Folder,
                         const std::vector<std::string> &Consumer)
{
    std::vector<std::string> args = {"melt", "-silent"};
    if (!profile.empty())
        args.insert(args.end(), {"-profile", profile});
    args.insert(args.end(), Args.begin(), Args.end());
    // real_time=0: a loaded machine must not make MLT drop frames.
    for (const std::string &a : {std::string("-consumer"), "avformat:" + Out, std::string("f=rawvideo"),
                                 std::string("vcodec=rawvideo"), std::string("pix_fmt=rgba"),
                                 std::string("mlt_image_format=rgba"), std::string("an=1"), std::string("real_time=0")})
        args.push_back(a);
    // After the defaults, so that a property given by the caller, such as real_time=-4, takes the
    // place of the one set above.
    args.insert(args.end(), Consumer.begin(), Consumer.end());
    if (Folder.empty())
        return f0rtest::RunMelt(args, home.Path(), env, Out);
    // melt started in another folder: through the shell, which changes to it first.
    std::string line = "cd '" + Folder + "' && exec";
    // The quotes keep an argument with spaces or a '#' whole in the shell; the argument itself
    // must hold no single quote.
    for (const std::string &a : args)
        line += " '" + a + "'";
    return f0rtest::RunMelt({"sh", "-c", line}, home.Path(), env, Out);
}

RunResult MeltTest::MeltFilter(const std::vector<std::string> &Properties, const std::string &Out)
{
    std::vector<std::string> args = {clip, "-filter", "quillmarrow"};
    args.insert(args.end(), Properties.begin(), Properties.end());
    return Melt(args, Out);
}

std::vector<Frame> MeltTest::Read(const std::string &Raw) const
{
    // Frames are cut at the size MakeClip stored; output in another profile's size has to be read
    // with ReadRaw and that size.
    return f0rtest::ReadRaw(Raw, width, height);
}

void MeltTest::ExpectFrames(const std::string &Raw, const std::vector<Settings> &PerFrame, const std::string &What)
{
    std::vector<Frame> got = Read(Raw);
    // Checked first because the loop indexes source and PerFrame by the frames read; PerFrame
    // needs an entry for each of them.
    ASSERT_EQ(got.size(), source.size()) << What;
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(f0rtest::FirstDifference(got[i], f0rtest::Expected(source[i], PerFrame[i])), "")
            << What << ", frame " << i;
}

void MeltTest::ExpectFrames(const std::string &Raw, const Settings &S, const std::string &What)
{
    ExpectFrames(Raw, std::vector<Settings>(source.size(), S), What);
}

int FilterMessages(const std::string &Err, const std::string &Containing)
{
    std::istringstream lines(Err);
    std::string line;
    int count = 0;
    while (std::getline(lines, line))
        if (line.find(Containing) != std::string::npos)
            ++count;
    return count;
}

}  // namespace mlttest
