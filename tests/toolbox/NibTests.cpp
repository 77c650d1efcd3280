// Nib files: what a valid nib makes, the error codes for missing files and windows, and a table of
// malformed nibs that must each give the malformed code and a message naming the line, never a crash.
#include "ToolboxTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace tbtest;

namespace {

// Three tests share this nib, so changing a number, title or name here means changing their
// expectations too. Bounds run top, left, bottom, right: "40,10,60,210" is read back as Top 40,
// Left 10, Bottom 60 and Right 210. Codes are four characters with trailing blanks counted, as in
// "Dim " and "ok  ". The window "second" has no controls and serves as the name that is found
// after a failed lookup.
const char *kGood = R"(<?xml version="1.0" encoding="UTF-8"?>
<nib>
  <window name="main" title="Main" width="300" height="200">
    <control kind="statictext" sig="Text" id="1" bounds="10,10,30,200" title="Héllo"/>
    <control kind="slider" sig="Sldr" id="-2" bounds="40,10,60,210" min="5" max="50" value="20"/>
    <control kind="slider" sig="Slow" id="1" bounds="40,10,60,210" live="false"/>
    <control kind="checkbox" sig="Keep" id="1" command="Keep" bounds="70,10,90,200" title="Keep" value="1"/>
    <control kind="popup" sig="Medi" id="1" command="Medi" bounds="100,10,122,150" value="2">
      <item>NTSC</item><item>PAL</item><item>HD</item>
    </control>
    <control kind="button" command="ok  " default="true" bounds="160,200,182,280" title="OK"/>
    <control kind="button" command="not!" cancel="true" hidden="true" bounds="160,100,182,180" title="Cancel"/>
    <control kind="statictext" sig="Dim " id="0" bounds="0,0,0,0" disabled="yes"/>
  </window>
  <window name="second" width="10" height="10"/>
</nib>
)";

TEST(Nib, AGoodNibMakesItsWindowsWithControlsAsDescribed) {
    WindowRef w = WindowFromText(kGood, "main");
    ASSERT_NE(w, nullptr);
    Rect b;
    GetWindowPortBounds(w, &b);
    EXPECT_EQ(b.Right, 300);
    EXPECT_EQ(b.Bottom, 200);
    // Making a window does not show it; a caller has to do that as a separate step.
    EXPECT_FALSE(IsWindowVisible(w));

    ControlRef text = Control(w, "Text", 1);
    ASSERT_NE(text, nullptr);
    char buf[32];
    Size n = 0;
    // The title comes back as raw bytes, with its length in n. "Héllo" takes 6 bytes in the UTF-8
    // of the nib but 5 here, because é has become one byte. The length is asserted first so that
    // the string below is built only from bytes that were filled in.
    ASSERT_EQ(GetControlData(text, 0, kControlStaticTextTextTag, sizeof buf, buf, &n), noErr);
    ASSERT_EQ(n, 5);
    // The hex escape stops at the l, which is no hex digit. A following letter from a to f would
    // be taken into the escape.
    EXPECT_EQ(std::string(buf, 5), "H\x8Ello");  // é in Mac OS Roman

    ControlRef s = Control(w, "Sldr", -2);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(GetControl32BitMinimum(s), 5);
    EXPECT_EQ(GetControl32BitMaximum(s), 50);
    EXPECT_EQ(GetControl32BitValue(s), 20);
    // The same Rect that held the window's size now takes the control's bounds, so every field is
    // checked again.
    GetControlBounds(s, &b);
    EXPECT_EQ(b.Top, 40);
    EXPECT_EQ(b.Left, 10);
    EXPECT_EQ(b.Bottom, 60);
    EXPECT_EQ(b.Right, 210);
    EXPECT_EQ(GetControl32BitMaximum(Control(w, "Slow", 1)), 100);  // slider default range 0..100

    ControlRef keep = Control(w, "Keep", 1);
    // Starting from 0 means that a call which stores nothing fails the comparison below.
    UInt32 cmd = 0;
    GetControlCommandID(keep, &cmd);
    EXPECT_EQ(cmd, Code("Keep"));
    EXPECT_EQ(GetControl32BitValue(keep), 1);

    ControlRef medi = Control(w, "Medi", 1);
    EXPECT_EQ(PlatformGetPopupItemCount(medi), 3);
    // The nib gives this pop-up no min or max: the range follows from its three items and counts
    // from 1. The value 2 therefore selects the second item, PAL.
    EXPECT_EQ(GetControl32BitMinimum(medi), 1);
    EXPECT_EQ(GetControl32BitMaximum(medi), 3);
    EXPECT_EQ(GetControl32BitValue(medi), 2);

    // The nib says disabled="yes", so yes counts as a true flag just as "true" does elsewhere in
    // it.
    EXPECT_EQ(GetControlHilite(Control(w, "Dim ", 0)), kControlDisabledPart);
    EXPECT_EQ(GetControlOwner(s), w);
    EXPECT_EQ(Control(w, "Sldr", 2), nullptr);  // the number is signed: -2 is not 2
    ControlID none = {Code("None"), 1};
    // The pointer starts as a non-null dummy, so finding nullptr afterwards proves that the failed
    // lookup cleared it. The dummy must never be dereferenced.
    ControlRef c = reinterpret_cast<ControlRef>(1);
    EXPECT_EQ(GetControlByID(w, &none, &c), errControlNotFound);
    EXPECT_EQ(c, nullptr);
    DisposeWindow(w);
}

TEST(Nib, MissingFilesWindowsAndClassesHaveTheirOwnCodes) {
    IBNibRef nib = nullptr;
    EXPECT_EQ(PlatformCreateNibReferenceFromFile("/nonexistent/x.nib", &nib), kIBCarbonRuntimeCantFindNibFile);
    EXPECT_EQ(nib, nullptr);
    // The error code alone does not tell which file was meant, so the message has to carry the
    // path.
    EXPECT_NE(std::string(PlatformNibLastError()).find("/nonexistent/x.nib"), std::string::npos);

    // One reference serves a failed lookup and then a good one: asking for an absent window must
    // leave the nib usable.
    nib = NibFromText(kGood);
    WindowRef w = nullptr;
    EXPECT_EQ(CreateWindowFromNib(nib, CFSTR("absent"), &w), kIBCarbonRuntimeCantFindObject);
    EXPECT_EQ(w, nullptr);
    EXPECT_NE(std::string(PlatformNibLastError()).find("absent"), std::string::npos);
    EXPECT_EQ(CreateWindowFromNib(nib, CFSTR("second"), &w), noErr);
    DisposeWindow(w);
    DisposeNibReference(nib);

    // A custom control needs its class registered before the window is made. The nib itself is
    // accepted, so the missing class shows only in CreateWindowFromNib, with a code of its own and
    // the class name in the message.
    IBNibRef custom = NibFromText(R"(<nib><window name="w" width="50" height="50">
        <control kind="custom" class="org.example.thing" bounds="0,0,10,10"/></window></nib>)");
    EXPECT_EQ(CreateWindowFromNib(custom, CFSTR("w"), &w), kPlatformNibClassNotRegisteredErr);
    EXPECT_NE(std::string(PlatformNibLastError()).find("org.example.thing"), std::string::npos);
    DisposeNibReference(custom);
}

TEST(Nib, AFileOnDiskIsReadLikeText) {
    std::string path = TempDir() + "/t.nib";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read below.
    std::ofstream(path) << kGood;
    IBNibRef nib = nullptr;
    ASSERT_EQ(PlatformCreateNibReferenceFromFile(path.c_str(), &nib), noErr);
    WindowRef w = nullptr;
    EXPECT_EQ(CreateWindowFromNib(nib, CFSTR("main"), &w), noErr);
    DisposeWindow(w);
    DisposeNibReference(nib);
}

// One row of the table: a faulty nib and what the loader must say about it. To cover a new fault,
// add a row; the test body stays the same.
struct BadNib {
    // Also becomes the test's name once blanks and punctuation are replaced, so it must stay
    // unique among the rows after that replacement.
    const char *why;
    const char *xml;
    // Matched as a substring, so a row can pin the telling words and leave the rest of the wording
    // free.
    const char *message;  // a piece of the message
    int line;             // the line the message names, 0 to skip
};

// The fixture adds nothing of its own; it only carries the row that GetParam returns.
class MalformedNib : public ::testing::TestWithParam<BadNib> {};

TEST_P(MalformedNib, GivesTheMalformedCodeAndSaysWhere) {
    const BadNib &b = GetParam();
    // A non-null dummy again, so that the nullptr check below shows the failing call reset the
    // output.
    IBNibRef nib = reinterpret_cast<IBNibRef>(1);
    // The text is passed as pointer and length. For the row "empty" that length is 0, which must
    // be reported as malformed like any other bad text.
    std::string xml = b.xml;
    EXPECT_EQ(PlatformCreateNibReferenceFromText(xml.data(), xml.size(), &nib), kPlatformNibMalformedErr) << b.why;
    EXPECT_EQ(nib, nullptr);
    std::string msg = PlatformNibLastError();
    EXPECT_NE(msg.find(b.message), std::string::npos) << b.why << ": " << msg;
    if (b.line) {
        EXPECT_NE(msg.find(":" + std::to_string(b.line) + ":"), std::string::npos) << msg;
    }
}

#define W(body) "<nib>\n<window name=\"w\" width=\"100\" height=\"100\">\n" body "\n</window>\n</nib>"

// The rows go from text that is no XML, through windows, to controls and their attributes. Several
// sit just past a limit: the id 4294967296 is 2 to the power 32, one more than 32 bits can hold,
// and the bound 40000 exceeds the 32767 of a signed 16-bit number. In "inverted bounds" top is 10
// and bottom is 5. In "popup value past the items" one item allows only the value 1, so 3 is
// refused.
INSTANTIATE_TEST_SUITE_P(
    Table, MalformedNib,
    ::testing::Values(
        BadNib{"empty", "", "not well-formed", 1},
        BadNib{"not XML", "this is no nib", "not well-formed", 0},
        BadNib{"cut short", "<nib><window name=\"w\" width=\"10\"", "not well-formed", 0},
        BadNib{"binary", "\x89PNG\r\n\x1a\n\x00\x00", "not well-formed", 0},
        BadNib{"wrong root", "<root/>", "<nib>", 0},
        BadNib{"unknown element", "<nib>\n<panel/></nib>", "<panel>", 2},
        BadNib{"window without name", "<nib><window width=\"1\" height=\"1\"/></nib>", "needs a name", 0},
        BadNib{"window without size", "<nib><window name=\"a\"/></nib>", "width and a height", 0},
        BadNib{"zero width", "<nib><window name=\"a\" width=\"0\" height=\"5\"/></nib>", "outside", 0},
        BadNib{"huge height", "<nib><window name=\"a\" width=\"5\" height=\"99999999999999999999\"/></nib>", "whole number", 0},
        BadNib{"width not a number", "<nib><window name=\"a\" width=\"wide\" height=\"5\"/></nib>", "whole number", 0},
        BadNib{"two windows of one name", "<nib><window name=\"a\" width=\"5\" height=\"5\"/>\n<window name=\"a\" width=\"5\" height=\"5\"/></nib>", "second window", 2},
        BadNib{"control without kind", W("<control bounds=\"0,0,1,1\"/>"), "needs a kind", 3},
        BadNib{"unknown kind", W("<control kind=\"knob\" bounds=\"0,0,1,1\"/>"), "knob", 3},
        BadNib{"control without bounds", W("<control kind=\"button\"/>"), "needs bounds", 3},
        BadNib{"three numbers of bounds", W("<control kind=\"button\" bounds=\"0,0,1\"/>"), "four numbers", 0},
        BadNib{"five numbers of bounds", W("<control kind=\"button\" bounds=\"0,0,1,1,1\"/>"), "four numbers", 0},
        BadNib{"bounds past 16 bits", W("<control kind=\"button\" bounds=\"0,0,40000,1\"/>"), "outside", 0},
        BadNib{"inverted bounds", W("<control kind=\"button\" bounds=\"10,0,5,1\"/>"), "bottom above top", 0},
        BadNib{"short signature", W("<control kind=\"button\" sig=\"abc\" bounds=\"0,0,1,1\"/>"), "four characters", 0},
        BadNib{"id without sig", W("<control kind=\"button\" id=\"3\" bounds=\"0,0,1,1\"/>"), "needs a \"sig\"", 0},
        BadNib{"id too big", W("<control kind=\"button\" sig=\"abcd\" id=\"4294967296\" bounds=\"0,0,1,1\"/>"), "outside", 0},
        BadNib{"duplicate ID", W("<control kind=\"button\" sig=\"abcd\" id=\"1\" bounds=\"0,0,1,1\"/>\n<control kind=\"button\" sig=\"abcd\" id=\"1\" bounds=\"0,0,1,1\"/>"), "same signature", 4},
        BadNib{"min above max", W("<control kind=\"slider\" min=\"5\" max=\"1\" bounds=\"0,0,1,1\"/>"), "min is above max", 0},
        BadNib{"value outside range", W("<control kind=\"slider\" min=\"0\" max=\"10\" value=\"11\" bounds=\"0,0,1,1\"/>"), "outside min..max", 0},
        BadNib{"unknown attribute", W("<control kind=\"button\" colour=\"red\" bounds=\"0,0,1,1\"/>"), "colour", 0},
        BadNib{"bad flag", W("<control kind=\"button\" default=\"maybe\" bounds=\"0,0,1,1\"/>"), "true or false", 0},
        BadNib{"default on a slider", W("<control kind=\"slider\" default=\"true\" bounds=\"0,0,1,1\"/>"), "push buttons only", 0},
        BadNib{"two default buttons", W("<control kind=\"button\" default=\"true\" bounds=\"0,0,1,1\"/><control kind=\"button\" default=\"true\" bounds=\"0,0,1,1\"/>"), "second default", 0},
        BadNib{"custom without class", W("<control kind=\"custom\" bounds=\"0,0,1,1\"/>"), "needs a class", 0},
        BadNib{"class on a button", W("<control kind=\"button\" class=\"x\" bounds=\"0,0,1,1\"/>"), "custom controls only", 0},
        BadNib{"popup without items", W("<control kind=\"popup\" bounds=\"0,0,1,1\"/>"), "at least one", 0},
        BadNib{"popup with min", W("<control kind=\"popup\" min=\"0\" bounds=\"0,0,1,1\"><item>a</item></control>"), "its items", 0},
        BadNib{"popup value past the items", W("<control kind=\"popup\" value=\"3\" bounds=\"0,0,1,1\"><item>a</item></control>"), "outside", 0},
        BadNib{"item in a button", W("<control kind=\"button\" bounds=\"0,0,1,1\"><item>a</item></control>"), "pop-up menus only", 0},
        BadNib{"nested element in an item", W("<control kind=\"popup\" bounds=\"0,0,1,1\"><item><b>a</b></item></control>"), "only its text", 0},
        BadNib{"stray text", W("hello"), "text outside a control", 0},
        BadNib{"live on a button", W("<control kind=\"button\" live=\"true\" bounds=\"0,0,1,1\"/>"), "sliders only", 0}),
    [](const ::testing::TestParamInfo<BadNib> &info) {
        // GoogleTest accepts only letters, digits and underscores in these names, so "two windows
        // of one name" becomes "two_windows_of_one_name". The cast is needed because isalnum is
        // undefined for negative char values.
        std::string n;
        for (const char *p = info.param.why; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return n;
    });

}  // namespace
