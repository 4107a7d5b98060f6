/*
 * Checks that a faulty data file is reported once and that the text and blank checks judge the
 * bytes they are given. The fixture installs a sink that collects the lines, and forgets earlier
 * reports before and after each test, since they outlast a call and would silence a later report
 * of the same name.
 */
#include "files/DataFileReport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> gLines;
void Keep(const char* line) {
    gLines.push_back(line);
}

class DataFileReportTest : public testing::Test {
protected:
    void SetUp() override {
        ForgetDataFileReports();
        gLines.clear();
        mBefore = SetDataFileReportSink(&Keep);
    }
    void TearDown() override {
        SetDataFileReportSink(mBefore);
        ForgetDataFileReports();
    }
    DataFileReportSink mBefore = nullptr;
};

// A file is named once, whatever case or slashes the second reader uses.
TEST_F(DataFileReportTest, AFileIsNamedOnceUnderAnyCaseOrSlash) {
    EXPECT_TRUE(ReportDataFileFault("SOUND\\Engine\\ENG_X.trk", DataFileFault::Damaged, "cut short",
                                    "the engine stays silent"));
    // Another fault and another consequence earn no second line: the name alone decides.
    EXPECT_FALSE(ReportDataFileFault("sound/engine/eng_x.TRK", DataFileFault::Empty, nullptr, "again"));
    EXPECT_FALSE(ClaimDataFileReport("Sound\\ENGINE/Eng_X.trk"));
    EXPECT_TRUE(WasDataFileReported("SOUND/ENGINE/ENG_X.TRK"));
    // A claim on a new name succeeds but writes no line, so the list below holds only the first
    // report.
    EXPECT_TRUE(ClaimDataFileReport("SOUND\\Engine\\EXH_X.trk"));
    EXPECT_EQ(gLines, std::vector<std::string>{"warning: cannot load SOUND\\Engine\\ENG_X.trk: the file is "
                                               "damaged (cut short); the engine stays silent"});
}

TEST_F(DataFileReportTest, TextFilesMustHoldTextAndBlankDataIsZeroBytesOnly) {
    struct Case {
        std::string text;
        bool usable;
        const char* line;
    };
    // The third text passes its length, 7, because a string built from the bare literal would end
    // at the zero byte, after "KEY:".
    const Case cases[] = {
        {"KEY: 1 2\n", true, nullptr},
        {"", false, "warning: cannot load T.TXT: the file is empty; no texts"},
        {std::string("KEY:\0 1", 7), false,
         "warning: cannot load T.TXT: the file is damaged (it holds zero bytes where its text belongs); no "
         "texts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The cases share one file name, so without this the damaged case would stay silent after
        // the empty one.
        ForgetDataFileReports();
        gLines.clear();
        EXPECT_EQ(CheckTextDataFile("T.TXT", c.text.data(), c.text.size(), "no texts"), c.usable);
        if (c.line == nullptr)
            EXPECT_TRUE(gLines.empty());
        else
            EXPECT_EQ(gLines, std::vector<std::string>{c.line});
    }
    const unsigned char zeros[8] = {}, one[8] = {0, 0, 0, 1};
    EXPECT_TRUE(IsBlankData(zeros, sizeof zeros));
    EXPECT_TRUE(IsBlankData(nullptr, 0));
    EXPECT_FALSE(IsBlankData(one, sizeof one));
}

} // namespace
