// The custom race day as a shared text: the writer's exact lines, what the
// parser takes back, and the texts it refuses.
#include "save/records/ShareableRecords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

void Fill(GHubRecordShareable& r) {
    r.SetTrack(0x1234ABCD);
    r.SetDifficulty(2);
    r.SetRepairMarkers(3);
    r.SetCreatorID(77);
    r.SetIsShared(1);
    r.SetIsChallenge(false);
    r.SetPlayMode(2);
    r.SetRaceName("Dockside");
    r.SetEvent(0, 0xAAAA0001, 3);
    r.SetEvent(1, 0xBBBB0002, 5);
    r.SetNumEvents(2);
    for (int car = 0; car < 5; ++car)
        r.SetPresetCar(car, 0x100u + static_cast<uint32_t>(car));
    r.SetBackupCarMode(1);
}

std::string Text(GHubRecordShareable& r) {
    const char* text = nullptr;
    uint32_t length = 0;
    EXPECT_TRUE(r.WriteText(&text, &length));
    EXPECT_EQ(length, std::strlen(text) + 1);
    return text;
}

TEST(RaceDayShareText, WriterLinesAreExact) {
    GHubRecordShareable r;
    Fill(r);
    EXPECT_EQ(Text(r), "Track:\t0x1234ABCD\n"
                       "Difficulty:\t2\n"
                       "RepairMarkers:\t3\n"
                       "CreatorID:\t77\n"
                       "IsShared:\tYes\n"
                       "IsChallenge:\tNo\n"
                       "GUID:\t<EMPTY>\n"
                       "PlayMode:\tPLAY_MODE_MULTIPLAYER\n"
                       "RaceName:\tDockside\n"
                       "NumEvents:\t2\n"
                       "Event:\t0\t0xAAAA0001\t3\n"
                       "Event:\t1\t0xBBBB0002\t5\n"
                       "PresetCar:\tGRIP\t0x100\n"
                       "PresetCar:\tDRIFT\t0x101\n"
                       "PresetCar:\tDRAG\t0x102\n"
                       "PresetCar:\tSPEED\t0x103\n"
                       "PresetCar:\tBACKUP\t0x104\n"
                       "BackupCarMode:\tDRIFT\n");
    r.SetBackupCarMode(4); // not stored: stays DRIFT
    r.SetBackupCarMode(5);
    EXPECT_NE(Text(r).find("BackupCarMode:\tINVALID\n"), std::string::npos);
}

TEST(RaceDayShareText, ParserTakesTheFieldsBack) {
    GHubRecordShareable r;
    Fill(r);
    r.SetRaceName("Two Words");
    const std::string text = Text(r);
    GHubRecordShareable back;
    back.ReadText(text.c_str(), static_cast<uint32_t>(text.size()));
    EXPECT_EQ(back.GetTrack(), 0x1234ABCDu);
    EXPECT_EQ(back.GetDifficulty(), 2);
    EXPECT_EQ(back.GetRepairMarkers(), 3);
    EXPECT_EQ(back.GetCreatorID(), 77u);
    EXPECT_EQ(back.GetCreatorId(), 77);
    EXPECT_EQ(back.GetIsShared(), 1u);
    EXPECT_EQ(back.GetPlayMode(), 2u);
    EXPECT_STREQ(back.GetGUID(), "<EMPTY>");
    EXPECT_STREQ(back.GetRaceName(), "Two"); // written unquoted: the first word
    EXPECT_EQ(back.GetNumEvents(), 2u);
    EXPECT_EQ(back.GetEvent(1).raceKey, 0xBBBB0002u);
    EXPECT_EQ(back.GetEvent(1).laps, 5);
    for (int car = 0; car < 5; ++car)
        EXPECT_EQ(back.GetPresetCar(car), 0x100u + static_cast<uint32_t>(car));
    EXPECT_EQ(back.GetBackupCarMode(), 1);

    const char* odd = "presetcar: ROCKET 0x55\nisChallenge: 7\nbackupcarmode: nonsense\n";
    GHubRecordShareable other;
    other.ReadText(odd, static_cast<uint32_t>(std::strlen(odd)));
    EXPECT_EQ(other.GetPresetCar(3), 0x55u); // any other mode: the SPEED car
    EXPECT_TRUE(other.IsChallenge());
    EXPECT_EQ(other.GetBackupCarMode(), 5);
}

TEST(RaceDayShareText, MalformedTextsAreRefusedWithAClearedRecord) {
    const char* cases[] = {
        "Track: 0x10\nNumEvents: 9\n",
        "Track: 0x10\nNumEvents: -1\n",
        "Track: 0x10\nEvent: 8 0x1 2\n",
        "Track: 0x10\nDifficulty: lots\n",
        "Track: 0x10\nEvent: 1\n",
        "Track: 0x10\nRaceName: \"unclosed\n",
        "INCLUDESCRIPT: /etc/passwd\nTrack: 0x10\n",
    };
    for (const char* text : cases) {
        GHubRecordShareable r;
        EXPECT_FALSE(r.ReadText(text, static_cast<uint32_t>(std::strlen(text)))) << text;
        EXPECT_EQ(r.GetTrack(), text[0] == 'I' ? 0x10u : 0u) << text;
        EXPECT_EQ(r.GetNumEvents(), 0u) << text;
    }
    // A GUID longer than the field is cut; nothing is read past the text.
    const std::string guid = "GUID: " + std::string(400, 'F');
    GHubRecordShareable r;
    r.ReadText(guid.c_str(), static_cast<uint32_t>(guid.size()));
    EXPECT_EQ(std::strlen(r.GetGUID()), 20u);
}

TEST(RaceDayShareText, SummaryLines) {
    GHubRecordShareable r;
    Fill(r);
    char buffer[255];
    r.WriteSummary(buffer, sizeof(buffer));
    EXPECT_STREQ(buffer,
                 "Track:\t0x1234ABCD\nDifficulty:\t2\nRepairMarkers:\t3\nZorvUserName:\t\nIsShared:\tYes\n"
                 "NumEvents:\t2\n");
    char small[10];
    r.WriteSummary(small, sizeof(small));
    EXPECT_STREQ(small, "Track:\t0"); // size - 2 characters
}

TEST(ShareTextWriter, LinesAreCutTo98Characters) {
    ShareTextWriter w;
    w.AddLine("KEY", std::string(200, 'x').c_str(), "%s");
    w.AddFloatLine("RIDEDROP", 1.005f, "%.2f");
    w.AddRawLine("PARTS: ");
    EXPECT_EQ(w.Lines()[0].size(), 99u);
    EXPECT_EQ(w.Lines()[0].back(), '\n');
    EXPECT_EQ(w.Lines()[1], "RIDEDROP:\t1.00\n");
    EXPECT_EQ(std::string(w.BuildText()).substr(99), "RIDEDROP:\t1.00\nPARTS: ");
    w.Clear();
    EXPECT_STREQ(w.BuildText(), "");
}

} // namespace
