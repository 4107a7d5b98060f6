// The custom race day as a shared text: the writer's exact lines, what the
// parser takes back, and the texts it refuses.
#include "save/records/ShareableRecords.h"

#include "car/CarSlotID.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Loads a record with values the text tests can recognise. The preset cars get 0x100 to 0x104, so
// a car that lands in the wrong slot shows at once. The GUID is left unset, which is why the
// writer prints its placeholder.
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

// Writes the record and returns a copy of the text, so a test can change the record and write
// again without relying on the earlier pointer. The reported length counts the terminating zero,
// hence strlen plus one.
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
    // The order, the tabs and the number forms are all fixed here. Race and car keys are
    // hexadecimal without padding, while counts and ids are decimal. Modes become words: play mode
    // 2 is PLAY_MODE_MULTIPLAYER and backup mode 1 is DRIFT. With a count of 2, exactly two Event
    // lines appear, each with its index first.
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
    // Unlike 4, the value 5 is stored, and it has a word of its own in the text. The parser also
    // yields 5 for a mode word it does not know.
    r.SetBackupCarMode(5);
    EXPECT_NE(Text(r).find("BackupCarMode:\tINVALID\n"), std::string::npos);
}

TEST(RaceDayShareText, ParserTakesTheFieldsBack) {
    GHubRecordShareable r;
    Fill(r);
    r.SetRaceName("Two Words");
    const std::string text = Text(r);
    GHubRecordShareable back;
    // The length passed in leaves out the terminating zero, so it is one less than the length
    // WriteText reports.
    back.ReadText(text.c_str(), static_cast<uint32_t>(text.size()));
    EXPECT_EQ(back.GetTrack(), 0x1234ABCDu);
    EXPECT_EQ(back.GetDifficulty(), 2);
    EXPECT_EQ(back.GetRepairMarkers(), 3);
    EXPECT_EQ(back.GetCreatorID(), 77u);
    EXPECT_EQ(back.GetCreatorId(), 77);
    EXPECT_EQ(back.GetIsShared(), 1u);
    EXPECT_EQ(back.GetPlayMode(), 2u);
    // The placeholder comes back as literal text, so a test for a missing GUID has to compare with
    // it and not with an empty string.
    EXPECT_STREQ(back.GetGUID(), "<EMPTY>");
    EXPECT_STREQ(back.GetRaceName(), "Two"); // written unquoted: the first word
    EXPECT_EQ(back.GetNumEvents(), 2u);
    EXPECT_EQ(back.GetEvent(1).raceKey, 0xBBBB0002u);
    EXPECT_EQ(back.GetEvent(1).laps, 5);
    for (int car = 0; car < 5; ++car)
        EXPECT_EQ(back.GetPresetCar(car), 0x100u + static_cast<uint32_t>(car));
    EXPECT_EQ(back.GetBackupCarMode(), 1);

    // Keys match in any letter case, and a space separates as well as the writer's tab.
    // IsChallenge accepts a number besides Yes and No, and 7 counts as true.
    const char* odd = "presetcar: ROCKET 0x55\nisChallenge: 7\nbackupcarmode: nonsense\n";
    GHubRecordShareable other;
    other.ReadText(odd, static_cast<uint32_t>(std::strlen(odd)));
    EXPECT_EQ(other.GetPresetCar(3), 0x55u); // any other mode: the SPEED car
    EXPECT_TRUE(other.IsChallenge());
    EXPECT_EQ(other.GetBackupCarMode(), 5);
}

TEST(RaceDayShareText, MalformedTextsAreRefusedWithAClearedRecord) {
    // Each text but the last opens with a valid Track line, so a track of 0 afterwards proves that
    // a field already parsed was cleared again. The faults are a count too high or negative, an
    // event index of 8, a word in place of a number, missing values and an unclosed quote.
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
        // INCLUDESCRIPT makes ReadText return false, yet the Track line after it is still stored,
        // so 0x10 stands. Callers must go by the return value and not by whether the record looks
        // empty.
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
    // The summary uses the line format of the full text but stops at the event count and leaves
    // out the GUID, the events and the preset cars. A missing user name still gets its line.
    r.WriteSummary(buffer, sizeof(buffer));
    EXPECT_STREQ(buffer,
                 "Track:\t0x1234ABCD\nDifficulty:\t2\nRepairMarkers:\t3\nZorvUserName:\t\nIsShared:\tYes\n"
                 "NumEvents:\t2\n");
    // A size of 10 leaves 8 characters: the six of "Track:", the tab and the first digit. The cut
    // can fall inside a value.
    char small[10];
    r.WriteSummary(small, sizeof(small));
    EXPECT_STREQ(small, "Track:\t0"); // size - 2 characters
}

TEST(ShareTextWriter, LinesAreCutTo98Characters) {
    ShareTextWriter w;
    // The limit covers the whole line, key included, and the newline is added after the cut. The
    // stored line is therefore 98 + 1 = 99 characters, and a cut line still ends properly.
    w.AddLine("KEY", std::string(200, 'x').c_str(), "%s");
    // The float nearest to 1.005 lies slightly below it, so two decimals give 1.00 and not 1.01.
    w.AddFloatLine("RIDEDROP", 1.005f, "%.2f");
    w.AddRawLine("PARTS: ");
    EXPECT_EQ(w.Lines()[0].size(), 99u);
    EXPECT_EQ(w.Lines()[0].back(), '\n');
    EXPECT_EQ(w.Lines()[1], "RIDEDROP:\t1.00\n");
    // Skipping the 99 characters of the first line leaves the other two. The raw line gets no
    // newline, so whatever is added next continues on it.
    EXPECT_EQ(std::string(w.BuildText()).substr(99), "RIDEDROP:\t1.00\nPARTS: ");
    w.Clear();
    EXPECT_STREQ(w.BuildText(), "");
}

} // namespace

namespace {

// Builds a blueprint whose fields hold recognisable values, so the round trip shows a field that
// was dropped, swapped or shifted. The floats are exact in binary and short in decimal, which lets
// the test compare them bit for bit after a trip through text.
FEBlueprint FullBlueprint() {
    FEBlueprint bp;
    bp.mBodyKitType = 2;
    bp.mBodyKitNumber = 5;
    bp.SetGuidFromText("0123456789ABCDEF0011");
    bp.mCreatorId = 99;
    std::strcpy(bp.mName, "Ann");
    bp.mShareNumber = 4;
    bp.mPartIds[0] = 17;
    // Index 161 is the last part the writer prints, so both ends of the part list are covered.
    bp.mPartIds[161] = 300;
    for (int i = 0; i < FEBlueprint::kNumPaints; ++i) {
        bp.mPaintValid[i] = static_cast<uint8_t>(i & 1);
        bp.mBaseMaterial[i] = static_cast<uint8_t>(i + 1);
        bp.mPaints[i] = {static_cast<uint16_t>(i + 100), static_cast<uint16_t>(i + 200), 0.25f, 0.75f};
    }
    bp.mBlueprintType = 2;
    bp.mRideDrop = 0.5f;
    bp.mVinylMirrorBits = 0x0F0F0;
    bp.mDecalMirrorBits = 0x00F0F;
    bp.mNumVinylLayers = 20;
    bp.mNumDecalLayers = 20;
    for (int l = 0; l < FEBlueprint::kMaxLayers; ++l) {
        // The layers are filled as raw bytes so that every packed field gets a value. With 20
        // layers the largest vinyl byte is 19 * 7 + 25 * 3 + 1 = 209 and the largest decal byte is
        // 19 * 5 + 13 * 11 + 2 = 240, so none wraps and none is zero.
        auto* v = reinterpret_cast<uint8_t*>(&bp.mVinylLayers[l]);
        auto* d = reinterpret_cast<uint8_t*>(&bp.mDecalLayers[l]);
        for (int b = 0; b < 26; ++b)
            v[b] = static_cast<uint8_t>(l * 7 + b * 3 + 1);
        for (int b = 0; b < 14; ++b)
            d[b] = static_cast<uint8_t>(l * 5 + b * 11 + 2);
    }
    // The remainder keeps each slider within 0 to 100, the range the text can carry as a fraction
    // from 0 to 1. Zone 9, slider 1 gives 100, and slider 2 starts again at 0.
    for (int z = 0; z < FEBlueprint::kNumMorphZones; ++z)
        for (int s = 0; s < FEBlueprint::kNumMorphValues; ++s)
            bp.mMorphsmith[z][s] = static_cast<uint8_t>((z * 11 + s) % 101);
    for (int t = 0; t < FEBlueprint::kNumTuningValues; ++t)
        bp.mTuning[t] = static_cast<float>(t) * 0.125f - 1.0f;
    return bp;
}

TEST(BlueprintShareText, EveryWrittenFieldComesBack) {
    const FEBlueprint bp = FullBlueprint();
    BlueprintShareable out;
    uint32_t length = 0;
    const std::string text = out.WriteBlueprintText(bp, 0x4A97EC8F, &length);
    EXPECT_EQ(length, text.size() + 1);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The key is written in decimal: 0x4A97EC8F is 1251470479.
    EXPECT_EQ(text.rfind("KEY:\t1251470479\nBODYKITTYPE:\t2\nBODYKITNUMBER:\t5\nGUID:\t0123456789ABCDEF0011\n"
                         "CREATORID:\t99\nCREATORNAME:\t\"Ann\"\nSHARENUM:\t4\nPARTS: ",
                         0),
              0u);
    // The part list ends in a comma without a newline, so the first MORPHSMITH key follows on the
    // same line. The parser has to find a key there too.
    EXPECT_NE(text.find(",300,MORPHSMITH: 0,0,0.000000\n"), std::string::npos);
    EXPECT_NE(text.find("PAINT: 3, 103, 203, 0.250000, 0.750000\n"), std::string::npos);
    EXPECT_NE(text.find("RIDEDROP:\t0.50\nVINYL_MIRROR_BITS:\t61680\nNUM_VINYL_LAYERS:\t20\n"),
              std::string::npos);
    EXPECT_NE(text.find("BASEMAT: 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, \n"), std::string::npos);

    BlueprintShareable in;
    // A refused text would make each comparison below fail, so the test stops here.
    ASSERT_TRUE(in.ReadText(text.c_str(), static_cast<uint32_t>(text.size())));
    const FEBlueprint& back = in.Blueprint();
    EXPECT_EQ(in.CarKey(), 0x4A97EC8F);
    EXPECT_STREQ(in.CreatorName(), "Ann");
    EXPECT_EQ(back.mBodyKitType, 2u);
    EXPECT_EQ(back.mBodyKitNumber, 5u);
    EXPECT_EQ(0, std::memcmp(back.mGuid, bp.mGuid, sizeof(bp.mGuid)));
    EXPECT_EQ(back.mCreatorId, 99u);
    EXPECT_STREQ(back.mName, "Ann");
    EXPECT_EQ(back.mShareNumber, 4);
    EXPECT_EQ(0, std::memcmp(back.mPartIds, bp.mPartIds, sizeof(bp.mPartIds)));
    EXPECT_EQ(0, std::memcmp(back.mPaintValid, bp.mPaintValid, sizeof(bp.mPaintValid)));
    EXPECT_EQ(0, std::memcmp(back.mPaints, bp.mPaints, sizeof(bp.mPaints)));
    EXPECT_EQ(0, std::memcmp(back.mBaseMaterial, bp.mBaseMaterial, sizeof(bp.mBaseMaterial)));
    EXPECT_EQ(back.mBlueprintType, 2u);
    EXPECT_EQ(back.mRideDrop, 0.5f);
    EXPECT_EQ(back.mVinylMirrorBits, bp.mVinylMirrorBits);
    EXPECT_EQ(back.mDecalMirrorBits, bp.mDecalMirrorBits);
    EXPECT_EQ(back.mNumVinylLayers, 20u);
    EXPECT_EQ(back.mNumDecalLayers, 20u);
    EXPECT_EQ(0, std::memcmp(back.mVinylLayers, bp.mVinylLayers, sizeof(bp.mVinylLayers)));
    EXPECT_EQ(0, std::memcmp(back.mDecalLayers, bp.mDecalLayers, sizeof(bp.mDecalLayers)));
    EXPECT_EQ(0, std::memcmp(back.mMorphsmith, bp.mMorphsmith, sizeof(bp.mMorphsmith)));
    EXPECT_EQ(0, std::memcmp(back.mTuning, bp.mTuning, sizeof(bp.mTuning)));
}

TEST(BlueprintShareText, FieldsOutOfRangeAreIgnored) {
    // Sliders are fractions in the text and whole percents in the record. In double arithmetic
    // 0.29 * 100 falls just under 29, so expecting 29 catches a conversion that truncates. Values
    // outside 0 to 1 and zone 41 are skipped, but the text as a whole is still accepted.
    const struct {
        const char* text;
        int zone, slider;
        int morph;
    } morphs[] = {{"MORPHSMITH: 3,4,0.29", 3, 4, 29},
                  {"MORPHSMITH: 3,4,1.5", 3, 4, 0},
                  {"MORPHSMITH: 3,4,-0.1", 3, 4, 0},
                  {"MORPHSMITH: 41,0,0.5", 0, 0, 0},
                  {"morphsmith: 0,10,1.0", 0, 10, 100}};
    for (const auto& m : morphs) {
        BlueprintShareable in;
        EXPECT_TRUE(in.ReadText(m.text, static_cast<uint32_t>(std::strlen(m.text)))) << m.text;
        EXPECT_EQ(in.Blueprint().mMorphsmith[m.zone][m.slider], m.morph) << m.text;
    }
    // A count of 21 is over the limit and leaves the count at 0, and the line for layer 0 then
    // changes nothing. A decal count of 1 admits layer 0 only, so layer 1 keeps its default.
    const char* text = "NUM_VINYL_LAYERS: 21\nVINYL_LAYER: 0, 5\nNUM_DECAL_LAYERS: 1\nDECAL_LAYER: 1, 9\n"
                       "BLUEPRINTTYPE: 4\nPARTS: NOSUCHSLOT, 5, ";
    BlueprintShareable in;
    // Parts are pairs of slot name and id. The unknown name is skipped together with its 5, and
    // the next pair still puts 12 in slot 2. The null check is needed because a std::string cannot
    // be built from a null pointer.
    std::string full =
        std::string(text) + (GetCarSlotNameFromID(2) ? GetCarSlotNameFromID(2) : "") + ", 12\n";
    EXPECT_TRUE(in.ReadText(full.c_str(), static_cast<uint32_t>(full.size())));
    EXPECT_EQ(in.Blueprint().mNumVinylLayers, 0u);
    EXPECT_EQ(in.Blueprint().mVinylLayers[0].mPart, FEBlueprint().mVinylLayers[0].mPart);
    EXPECT_EQ(in.Blueprint().mDecalLayers[1].mPart, FEBlueprint().mDecalLayers[1].mPart);
    EXPECT_EQ(in.Blueprint().mBlueprintType, 0u);
    EXPECT_EQ(in.Blueprint().mPartIds[2], 12);
    EXPECT_EQ(in.Blueprint().mPartIds[3], FEBlueprint().mPartIds[3]);

    // A broken quote or a word in place of a number refuses the whole text, unlike a number that
    // is merely out of range.
    for (const char* bad : {"CREATORNAME: \"unclosed\n", "SHARENUM: many\n"}) {
        BlueprintShareable refused;
        EXPECT_FALSE(refused.ReadText(bad, static_cast<uint32_t>(std::strlen(bad)))) << bad;
        EXPECT_EQ(refused.Blueprint().mShareNumber, FEBlueprint().mShareNumber) << bad;
    }
    BlueprintShareable none;
    const char* written = nullptr;
    EXPECT_FALSE(none.WriteText(&written, nullptr)); // no car chosen
}

} // namespace
