/*
 * Runs a text entry field against a small package, built in memory, that holds one string and one
 * caret image. The fixture installs the package records and a sound player, loads the package, and
 * gives it to an entry that each fixture test opens itself. Keys go in as character codes or
 * cursor calls, and the results are read from the entry's own text, from the string object on the
 * screen and from the caret's current script. The last test goes through the free function
 * ShowKeyboard instead, which works on a shared entry or on a pending dialog configuration.
 */
#include "frontend/engine/widgets/FEKeyboardInput.h"

#include "core/Hash.h"
#include "frontend/engine/fe/FEObject.h"
#include "frontend/engine/fe/FEPackage.h"
#include "frontend/engine/framework/FEDialogScreen.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/framework/tests/support/FETestRecords.h"
#include "frontend/engine/text/FESoundSets.h"
#include "frontend/engine/widgets/tests/support/FEListPackage.h"
#include "frontend/engine/writers/FEScreenPackageWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr const char* kPackage = "ENTRY.FNG";

FEWriters::Bytes EntryPackage() {
    FEWriters::PackageSpec spec;
    spec.name = kPackage;
    spec.fileName = kPackage;
    uint32_t guid = 1;
    spec.objects.push_back(FEWriters::PackageString(guid++, "FIELD", -100, 0, 200, {"INIT"}));
    // The caret needs these scripts by name: the tests expect BLINK while the field is open and
    // HIDE after it is accepted.
    spec.objects.push_back(
        FEWriters::PackageImage(guid++, "CARET", -100, 0, 2, 12, {"INIT", "BLINK", "HIDE"}));
    return FEWriters::BuildPackage(spec);
}

class UISounds final : public FEUISoundPlayer {
public:
    void PlayUISound(int index) override { played.push_back(index); }
    std::vector<int> played;
};

class KeyboardEntry : public ::testing::Test {
protected:
    void SetUp() override {
        // The image has to be in the records before the push asks for it, and the lookup comes
        // after the forced update. Every Open passes the package pointer found here.
        records.images[kPackage] = EntryPackage();
        cFEng::CreateFEng();
        cFEng::Get()->PushPackage(kPackage, 0);
        cFEng::Get()->UpdateEngineNow();
        package = cFEng::Get()->FindPackage(kPackage);
        ASSERT_NE(package, nullptr);
    }
    void TearDown() override {
        // A test may end with the field still open. It is closed while the package it was opened
        // on still exists, because the entry is a member and outlives the engine.
        if (entry.IsActive()) entry.Close();
        cFEng::DestroyFEng();
    }
    // By default keys count from the first one. With atOnce false they are dropped until enough
    // messages have been counted.
    void Open(int mode, const char* text, int maxLength = 20, bool atOnce = true) {
        entry.Open(maxLength, mode, package, FEHashUpper("FIELD"), FEHashUpper("CARET"), text, atOnce);
    }
    void Type(const std::string& keys) {
        // The cast keeps codes above 127 positive where char is signed, so they arrive as
        // character codes and not as negative numbers.
        for (char c : keys)
            entry.OnChar(static_cast<unsigned char>(c));
    }
    std::string Wide() {
        std::string out;
        for (const uint16_t* c = entry.GetWideText(); *c != 0; ++c)
            out += char(*c);
        return out;
    }
    std::string Shown() {
        std::string out;
        // This reads the string object in the package, not the entry. The two differ in mode 2,
        // where the screen shows asterisks and the entry keeps the letters. A null text reads as
        // empty.
        auto* s = static_cast<FEString*>(FEngFindObject(kPackage, FEHashUpper("FIELD")));
        for (const uint16_t* c = s->GetText(); c != nullptr && *c != 0; ++c)
            out += char(*c);
        return out;
    }
    FEObject* Caret() { return FEngFindObject(kPackage, FEHashUpper("CARET")); }

    // Members are destroyed in reverse order, so each Scoped installation ends before the object
    // it refers to. Keep records and sounds declared ahead of their installers.
    fetest::ImageRecords records;
    FEPackageRecordsService::Scoped recordsInstalled{records};
    UISounds sounds;
    FEUISoundService::Scoped soundsInstalled{sounds};
    FEPackage* package = nullptr;
    FEKeyboardInput entry;
};

TEST(KeyboardModes, WhatEachModeTakes) {
    // Each row is a mode, a character code and whether it is taken. The rows sit on the
    // differences between modes: 200 passes in mode 0 but not in mode 3, which does take 161, and
    // mode 9 takes code 8 but refuses 13.
    for (const auto& [mode, c, taken] :
         {std::tuple{0, int('a'), true}, std::tuple{0, 200, true}, std::tuple{0, int('~'), true},
          std::tuple{0, 9, false}, std::tuple{1, int(' '), true}, std::tuple{1, int('@'), false},
          std::tuple{2, int('@'), true}, std::tuple{2, int('!'), false}, std::tuple{3, 161, true},
          std::tuple{3, 200, false}, std::tuple{5, int(' '), false}, std::tuple{5, int('@'), true},
          std::tuple{5, int('_'), true}, std::tuple{6, int('.'), false}, std::tuple{9, int('7'), true},
          std::tuple{9, 8, true}, std::tuple{9, 13, false}})
        EXPECT_EQ(FEKeyboardInput::Accepts(mode, c), taken) << "mode " << mode << " code " << c;
}

TEST_F(KeyboardEntry, TheFirstKeyReplacesAndTheCursorEdits) {
    Open(0, "old");
    EXPECT_TRUE(entry.IsActive());
    EXPECT_EQ(Shown(), "old");
    EXPECT_EQ(entry.GetCursor(), 3) << "at the end";
    EXPECT_TRUE(FEngIsScriptCurrent(Caret(), FEHashUpper("BLINK")));
    // The a replaces "old" as a whole and the b is then added behind it, so the text is "ab" and
    // not "oldab".
    Type("ab");
    EXPECT_EQ(Wide(), "ab") << "the first key replaced the initial text";
    // Home puts the cursor at 0. The x goes in there and moves the cursor to 1, so the delete key
    // below removes the a behind it and "xab" becomes "xb".
    entry.OnHome();
    Type("x");
    EXPECT_EQ(Wide(), "xab");
    entry.OnDeleteKey();
    EXPECT_EQ(Wide(), "xb");
    entry.OnEnd();
    // Code 8 is the backspace and takes the character before the cursor, here the b, while
    // OnDeleteKey takes the one after it.
    entry.OnChar(8);
    EXPECT_EQ(Wide(), "x");
    entry.OnHome();
    entry.OnHome();
    EXPECT_EQ(entry.GetCursor(), 0) << "home at 0 stays there";
    entry.OnChar(8);
    EXPECT_EQ(Wide(), "x") << "nothing before the cursor";
    EXPECT_STREQ(entry.GetText(), "x");
}

TEST_F(KeyboardEntry, ModesMaximumLengthAndPasswords) {
    Open(6, "", 4);
    Type("ab1c");
    EXPECT_EQ(Wide(), "AB1C") << "mode 6 stores upper case";
    Type("d");
    EXPECT_EQ(Wide(), "AB1C") << "at the maximum length nothing more goes in";
    // The field is opened again without a Close in between; each Open starts over with its own
    // mode, text and maximum.
    Open(5, "");
    Type("a b@c");
    EXPECT_EQ(Wide(), "ab@c") << "mode 5 drops the space";
    Open(2, "");
    Type("secret");
    EXPECT_EQ(Shown(), "******");
    EXPECT_EQ(Wide(), "secret");
    Open(0, "", 500);
    Type(std::string(200, 'z'));
    // One place of the buffer stays free for the terminating zero at which Wide stops reading, so
    // 200 typed letters under a maximum of 500 end at kCapacity - 1.
    EXPECT_EQ(Wide().size(), size_t(FEKeyboardInput::kCapacity - 1))
        << "the buffer's room, whatever is asked";
}

TEST_F(KeyboardEntry, KeysWaitForThirtyMessagesUnlessTakenAtOnce) {
    Open(0, "", 20, false);
    Type("a");
    EXPECT_EQ(Wide(), "") << "the key that opened the field";
    // After 29 counted messages the b is still dropped, and the thirtieth lets the c in. Dropped
    // keys are not kept for later: the text ends as "c", not "abc".
    for (int i = 0; i < 29; ++i)
        entry.CountMessage();
    Type("b");
    EXPECT_EQ(Wide(), "");
    entry.CountMessage();
    Type("c");
    EXPECT_EQ(Wide(), "c");
}

TEST_F(KeyboardEntry, AcceptAndCloseTellThePackagesAndHideTheCursor) {
    fetest::EventSoundVault vault;
    Open(0, "name");
    // Raises the count above zero, so that the zero after Accept shows a reset and not merely an
    // untouched counter.
    entry.CountMessage();
    entry.Accept();
    EXPECT_FALSE(entry.IsActive());
    EXPECT_EQ(entry.GetMessageCount(), 0);
    EXPECT_TRUE(FEngIsScriptCurrent(Caret(), FEHashUpper("HIDE")));
    Open(0, "name");
    // Forgets whatever the earlier Accept and Open played, so the list holds just what Close
    // plays.
    sounds.played.clear();
    entry.Close();
    EXPECT_FALSE(entry.IsActive());
    EXPECT_EQ(sounds.played, std::vector<int>{2}) << "the sound set's event sound 2";
    entry.Close();
    EXPECT_EQ(sounds.played.size(), 1u) << "closing a closed field does nothing";
}

TEST_F(KeyboardEntry, ShowKeyboardsTwoForms) {
    ShowKeyboard(FEHashUpper("FIELD"), 3, "abc", "label", 12, true, FEHashUpper("CARET"));
    FEKeyboardInput& shared = FEKeyboardInput::Get();
    ASSERT_TRUE(shared.IsActive()) << "the PC form opens on the top package";
    EXPECT_EQ(shared.GetMode(), 3);
    shared.OnChar('x');
    EXPECT_EQ(shared.GetWideText()[0], uint16_t('x')) << "keys are taken at once";
    // The shared entry is not the fixture's own, so TearDown would not close it; left open, it
    // would still point at a package that is about to go.
    shared.Close();

    // The pending configuration outlives a single call. It is emptied first so that a non-null
    // result must come from the second ShowKeyboard, and emptied again at the end so that no later
    // test finds it.
    FEDialogConfig::SetPending(nullptr);
    ShowKeyboard(FEHashUpper("FIELD"), 2, "pw", "label", 8, false, 0);
    const FEDialogConfig* config = FEDialogConfig::Pending();
    ASSERT_NE(config, nullptr) << "the dialog form hands the entry to the dialog screen";
    EXPECT_TRUE(config->textEntry);
    EXPECT_STREQ(config->entryText, "pw");
    EXPECT_EQ(config->entryKind, 2);
    EXPECT_EQ(config->maxLength, 8);
    FEDialogConfig::SetPending(nullptr);
}

} // namespace
