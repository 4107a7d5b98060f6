// The dialog screen: its set-up from the pending config step by step (body,
// line count, layout and closing messages and scripts, the normal or wide
// button set, the buttons enabled and shown), the text-entry variant, and the
// sounds of its notifications.
#include "frontend/engine/framework/FEDialogScreen.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/PackageManager.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/framework/tests/support/ScreenTestSupport.h"
#include "frontend/engine/widgets/tests/support/FEListPackage.h"

#include "frontend/engine/fe/FEButtonList.h"
#include "frontend/engine/fe/FEPool.h"

#include "core/Hash.h"
#include "render/device/RenderServices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace fetest;
namespace O = FEDialogObjects;

// The closing zero is stored in the vector itself, so data() can be passed on as a zero-terminated
// 16-bit string: "OK" gives three units, 'O', 'K' and 0. Each char is widened as it stands, which
// suits the plain ASCII texts used here.
std::vector<uint16_t> Wide(const char* text) {
    std::vector<uint16_t> w(text, text + std::strlen(text));
    w.push_back(0);
    return w;
}

// The type is checked before the cast, because the text can be read only from a string object. A
// missing object, another type or a null text gives an empty string, so a wrong hash shows up as a
// text mismatch instead of a crash.
std::string Narrow(const FEObject* object) {
    std::string s;
    if (object == nullptr || object->type != FEObjType_String) return s;
    for (const uint16_t* t = static_cast<const FEString*>(object)->GetText(); t != nullptr && *t != 0; ++t)
        s.push_back(static_cast<char>(*t));
    return s;
}

// Records the messages the dialog package passes to the game.
class LoggingRecords final : public FEPackageRecords {
public:
    // The calls go on to the real package manager, so the dialog loads and runs through the normal
    // path and the double adds nothing but the message log.
    bool Exists() override { return manager.Exists(); }
    const unsigned char* GetImage(const char* name, uint32_t* size) override {
        return manager.GetImage(name, size);
    }
    void SetCallerValue(const char* name, uint32_t value) override { manager.SetCallerValue(name, value); }
    FEPackage* FindLoaded(const char* name) override { return manager.FindLoaded(name); }
    bool RendersPackage(FEPackage* p) override { return manager.RendersPackage(p); }
    // The package passes the dialog's messages on from the start.
    void PackageLoaded(FEPackage* p) override {
        // The forwarding is put in place before the manager hears of the load, so that a message
        // sent by the dialog's set-up from then on reaches the log. SET_1 is the message the tests
        // expect for a body of one line.
        for (uint32_t m : {O::kEntryOpened, O::kDialogShown, O::kClosesWithHide, O::kClosesStatic,
                           FEHashUpper("SET_1"), FEHashUpper("SET_2")})
            ForwardToGame(p, m);
        manager.PackageLoaded(p);
    }
    void PackageUnloaded(FEPackage* p) override { manager.PackageUnloaded(p); }
    void DeliverToScreen(uint32_t message, FEObject* o, uint32_t c, FEPackage* p) override {
        // Logged before it is delivered, so the log keeps the order of arrival even if handling
        // this message brings on another.
        messages.push_back(message);
        manager.DeliverToScreen(message, o, c, p);
    }
    void ScreenSound(uint32_t message, FEObject* o, uint32_t c, FEPackage* p) override {
        manager.ScreenSound(message, o, c, p);
    }
    // This is the one shared manager, not a copy. Its packages outlive a test unless TearDown
    // clears them.
    FEPackageManager& manager = FEPackageManager::Get();
    std::vector<uint32_t> messages;
};

class Dialog : public ::testing::Test {
protected:
    // The engine comes first, then the dialog's package data. The package must be known to the
    // manager before a test opens the dialog, as it is loaded from this data and not from disk.
    void SetUp() override {
        cFEng::CreateFEng();
        records.manager.AddPackageData(resource.Get());
    }
    // The manager and the pending config are global state. A test that stops before its config is
    // consumed would otherwise leave it to the next dialog, so it is reset here, while the engine
    // still exists.
    void TearDown() override {
        records.manager.Clear();
        FEDialogConfig::SetPending(nullptr);
        cFEng::DestroyFEng();
    }
    // Opens the dialog; the messages it queued reach the log.
    FEDialogScreen* Open(FEDialogConfig* config) {
        // The config has to be pending before OpenDialog, as the set-up takes it from there. Two
        // updates are needed: the first loads the queued package and sets the dialog up, the
        // second delivers the messages which that set-up queued. With one update the log would
        // still lack them.
        FEDialogConfig::SetPending(config);
        OpenDialog();
        cFEng::Get()->UpdateEngineNow();
        cFEng::Get()->UpdateEngineNow();
        return FEDialogScreen::Get();
    }
    // The package is used without a null check, so this helper and those built on it may be called
    // only while FeDialog.fng is loaded.
    FEObject* Find(uint32_t hash) {
        return records.manager.GetPackage("FeDialog.fng")->FindObjectByHash(hash);
    }
    // A missing object, an object with no current script and a script with no name all give "", so
    // a comparison with a script name fails cleanly in each case.
    std::string Script(uint32_t hash) {
        const FEObject* o = Find(hash);
        return o != nullptr && o->currentScript != nullptr && o->currentScript->name != nullptr
                   ? o->currentScript->name
                   : "";
    }
    // Unlike Script, this and Enabled use the found object directly, so the hash must belong to an
    // object in the package. Both flags are negative: a clear Hidden bit means shown, a clear
    // Disabled bit means enabled.
    bool Shown(uint32_t hash) { return (Find(hash)->flags & FEObjFlag_Hidden) == 0; }
    bool Enabled(uint32_t hash) { return (Find(hash)->flags & FEObjFlag_Disabled) == 0; }

    // Members are destroyed in reverse order. The recording object is therefore declared before
    // the scope that installs it, and the service is put back before the object it points to goes
    // away.
    RecordingRoot root;
    TestFont font;
    LoggingRecords records;
    FEPackageRecordsService::Scoped installed{records};
    ResourceRecord resource = PlainPackageResource(DialogPackageImage());
};

TEST_F(Dialog, SetUpShowsTheBodyAndTheGivenButtons) {
    const auto body = Wide("HELLO THERE"), yes = Wide("YES"), no = Wide("NO");
    ShowDialog(body.data(), yes.data(), nullptr, no.data(), true);
    EXPECT_EQ(FEDialogScreen::Get(), nullptr) << "the package is queued";
    cFEng::Get()->UpdateEngineNow();
    FEDialogScreen* dialog = FEDialogScreen::Get();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(FEDialogConfig::Pending(), nullptr) << "the config is consumed";
    EXPECT_EQ(dialog->GetButtonCount(), 2);
    EXPECT_FALSE(dialog->UsesWideButtons());
    EXPECT_EQ(Narrow(Find(O::kBody)), "HELLO THERE");
    EXPECT_TRUE(Shown(O::kBody));
    EXPECT_FALSE(Shown(O::kEntry));
    // The scripts follow the config: with two buttons the group plays BUTTONS and the layout POS2,
    // and with the last argument of ShowDialog true the closer plays HIDE. The second set-up below
    // has no buttons and closesWithHide false, and gets the opposite of each.
    EXPECT_EQ(Script(O::kButtonGroup), "BUTTONS");
    EXPECT_EQ(Script(O::kCloser), "HIDE");
    EXPECT_EQ(Script(O::kButtonLayout), "POS2");
    EXPECT_TRUE(Shown(O::kNormalButtons));
    EXPECT_FALSE(Shown(O::kWideButtons));
    EXPECT_EQ(Narrow(Find(FEDialogScreen::kNormalSet[0])), "YES");
    EXPECT_EQ(Narrow(Find(FEDialogScreen::kNormalSet[1])), "NO") << "a null button is skipped";
    // Two texts were given, so slots 0 and 1 are on and slot 2 is not, while the wide set stays
    // off and disabled throughout. GetButtonId still answers with the normal set's hash for the
    // unused third slot, since the id depends on the set and not on the count.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Shown(FEDialogScreen::kNormalSet[i]) && Enabled(FEDialogScreen::kNormalSet[i]), i < 2) << i;
        EXPECT_FALSE(Shown(FEDialogScreen::kWideSet[i]) || Enabled(FEDialogScreen::kWideSet[i])) << i;
        EXPECT_EQ(dialog->GetButtonId(i), FEDialogScreen::kNormalSet[i]);
    }

    // The queued messages in order: the body's line count (110 wide in a
    // 200-wide box: one line), shown, closing.
    cFEng::Get()->UpdateEngineNow();
    EXPECT_EQ(records.messages,
              (std::vector<uint32_t>{FEHashUpper("SET_1"), O::kDialogShown, O::kClosesWithHide}));
    // Cleared so that the next comparison sees the second set-up alone. It sends its line count
    // and shown message again, although the dialog was already open.
    records.messages.clear();
    FEDialogConfig* again = new FEDialogConfig;
    again->body = Wide("HELLO THERE");
    again->buttonCount = 0;
    again->closesWithHide = false;
    dialog = Open(again);
    ASSERT_EQ(dialog, FEDialogScreen::Get()) << "an open dialog is set up again";
    EXPECT_EQ(records.messages,
              (std::vector<uint32_t>{FEHashUpper("SET_1"), O::kDialogShown, O::kClosesStatic}));
    EXPECT_EQ(Script(O::kButtonGroup), "NO_BUTTONS");
    EXPECT_EQ(Script(O::kCloser), "EXIT_STATIC");
    EXPECT_EQ(Script(O::kButtonLayout), "POS0");
    // This button was shown by the first set-up, so the check proves that a new set-up also hides
    // what it no longer uses.
    EXPECT_FALSE(Shown(FEDialogScreen::kNormalSet[0]));
}

TEST_F(Dialog, AButtonTooWideSwitchesToTheWideSet) {
    auto* config = new FEDialogConfig;
    config->body = Wide("HI");
    config->buttonCount = 3;
    config->buttons[0] = Wide("OK");
    // The test font makes a character 10 wide, so a text of 9 characters would measure 90 and
    // still fit. The other two texts measure 20, yet the whole row moves to the wide set: one text
    // that is too wide decides for all three.
    config->buttons[1] = Wide("ABCDEFGHIJ"); // 100 wide: more than 100 - 10
    config->buttons[2] = Wide("NO");
    FEDialogScreen* dialog = Open(config);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->UsesWideButtons());
    EXPECT_FALSE(Shown(O::kNormalButtons));
    EXPECT_TRUE(Shown(O::kWideButtons));
    EXPECT_EQ(Script(O::kWideButtons), "APPEAR");
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(Shown(FEDialogScreen::kWideSet[i]) && Enabled(FEDialogScreen::kWideSet[i])) << i;
        EXPECT_FALSE(Shown(FEDialogScreen::kNormalSet[i])) << i;
        // The ids follow the set in use, so code that asks the dialog for a button by its index
        // finds the visible one.
        EXPECT_EQ(dialog->GetButtonId(i), FEDialogScreen::kWideSet[i]);
    }
    EXPECT_EQ(Narrow(Find(FEDialogScreen::kWideSet[1])), "ABCDEFGHIJ");
}

class Keyboard final : public FEScreenServices {
public:
    void NotifyAudioScreenPackage(bool, const char*) override {}
    void ServiceKeyboard() override {}
    void KeyboardConfirm() override {}
    void KeyboardCancel() override {}
    void OpenKeyboard(int maxLength, int kind, const char* package, uint32_t entry, uint32_t cursor,
                      const char* text) override {
        // The two comparisons are written as digits with no space between them. With both hashes
        // right, 16, 2 and NAME give "16 2 FeDialog.fng 11 NAME"; a wrong cursor hash would turn
        // the 11 into 10.
        opened = std::to_string(maxLength) + " " + std::to_string(kind) + " " + package + " " +
                 std::to_string(entry == O::kEntry) + std::to_string(cursor == O::kEntryCursor) + " " + text;
    }
    std::string opened;
};

TEST_F(Dialog, ATextEntryOpensTheKeyboardOnTheEntryBox) {
    Keyboard keyboard;
    // Installed before the dialog opens, because the keyboard is asked for during the opening and
    // would otherwise go unrecorded.
    FEScreenServicesService::Scoped installed(keyboard);
    auto* config = new FEDialogConfig;
    config->textEntry = true;
    config->entryText = "NAME";
    config->maxLength = 16;
    config->entryKind = 2;
    ASSERT_NE(Open(config), nullptr);
    EXPECT_EQ(keyboard.opened, "16 2 FeDialog.fng 11 NAME");
    EXPECT_TRUE(Shown(O::kEntry));
    EXPECT_FALSE(Shown(O::kBody));
    // No body was given, so there is no line-count message. The entry message takes its place at
    // the front, and the shown and closing messages follow as usual.
    EXPECT_EQ(records.messages,
              (std::vector<uint32_t>{O::kEntryOpened, O::kDialogShown, O::kClosesWithHide}));
}

class Pauses final : public render::SoundPauses {
public:
    bool ManagerExists() override { return true; }
    void SetPauseReason(bool set, uint32_t reason, const char*) override {
        log.push_back((set ? "set " : "clear ") + std::to_string(reason));
    }
    std::vector<std::string> log;
};

TEST_F(Dialog, NotificationsSoundByTheirEventTypes) {
    Pauses pauses;
    render::SoundPausesService::Scoped pausesInstalled(pauses);
    EventSoundVault vault(O::kSoundSet);
    EventSoundRecorder recorder;
    FEUISoundService::Scoped installed(recorder);
    auto* one = new FEDialogConfig;
    one->buttonCount = 1;
    one->buttons[0] = Wide("OK");
    // The stack may already hold sets, so the test compares against this starting depth and not
    // against a fixed number.
    const int depth = FESoundSetStack::Get()->GetTop();
    FEDialogScreen* dialog = Open(one);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(FESoundSetStack::Get()->GetTop(), depth + 1);
    // Drops whatever the opening played, so that the check below covers the four directions alone.
    recorder.played.clear();
    for (uint32_t m :
         {FEStateMessages::kUp, FEStateMessages::kDown, FEStateMessages::kLeft, FEStateMessages::kRight})
        dialog->NotificationMessage(m, nullptr, 0, dialog->GetPackage());
    EXPECT_TRUE(recorder.played.empty()) << "one button: directions are silent";

    auto* two = new FEDialogConfig;
    two->buttonCount = 2;
    two->buttons[0] = Wide("OK");
    two->buttons[1] = Wide("NO");
    // The open dialog is set up again with two buttons. Its screen-ready message then puts the
    // focus on the first one, both in the dialog's own hash and in the package.
    dialog = Open(two);
    FEPackage* package = dialog->GetPackage();
    dialog->NotificationMessage(FEStateMessages::kScreenReady, nullptr, 0, package);
    EXPECT_EQ(dialog->GetFocusedHash(), FEDialogScreen::kNormalSet[0]);
    EXPECT_EQ(package->focusedButton, Find(FEDialogScreen::kNormalSet[0]));
    recorder.played.clear();
    // The test moves the focus by hand, so the dialog can tell a move from a refusal only by
    // whether the focus differs from the last one it saw. Down gives 20 with the focus unchanged
    // and 5 once it is on the second button; left gives 22, then 7 after the move back. Select and
    // the forward transition add 1 and 4.
    dialog->NotificationMessage(FEStateMessages::kDown, nullptr, 0, package); // focus stayed: refused
    package->focusedButton = Find(FEDialogScreen::kNormalSet[1]);
    dialog->NotificationMessage(FEStateMessages::kDown, nullptr, 0, package); // moved
    dialog->NotificationMessage(FEStateMessages::kLeft, nullptr, 0, package);
    package->focusedButton = Find(FEDialogScreen::kNormalSet[0]);
    dialog->NotificationMessage(FEStateMessages::kLeft, nullptr, 0, package);
    dialog->NotificationMessage(FEStateMessages::kButtonSelected, nullptr, 0, package);
    dialog->NotificationMessage(FEStateMessages::kForwardTransition, nullptr, 0, package);
    EXPECT_EQ(recorder.played, (std::vector<int>{20, 5, 22, 7, 1, 4}));
    EXPECT_EQ(dialog->GetFocusedHash(), FEDialogScreen::kNormalSet[0]);

    // The dialog's sound set and audio pause leave with it.
    cFEng::Get()->PopPackages(1);
    cFEng::Get()->UpdateEngineNow();
    EXPECT_EQ(FEDialogScreen::Get(), nullptr);
    // The dialog was set up twice, yet the pause is set once and cleared once, and the sound stack
    // is back at its starting depth. A repeated set-up must not take either of them again, or one
    // would be left behind at closing.
    EXPECT_EQ(pauses.log, (std::vector<std::string>{"set 21", "clear 21"}));
    EXPECT_EQ(FESoundSetStack::Get()->GetTop(), depth);
}

class PadLink final : public FEGameLink {
public:
    int CurrentPlayer() override { return 0; }
    int PlayerPort(int player) override { return player; }
    // Port 0 alone carries the test's bits. The other ports read as idle, so the moves below come
    // from a single pad.
    uint32_t FrontEndPadBits(uint32_t port) override { return port == 0 ? bits : 0; }
    void ClearFrontEndActions() override {}
    void RootHandleEvent(int) override {}
    bool DiscErrorShown() override { return false; }
    uint32_t SoloPackageHash() override { return 0; }
    bool AlternativeControls() override { return false; }
    void HideHuds() override {}
    void PauseCinematic(bool) override {}
    bool RaceStatusExists() override { return false; }
    uint32_t bits = 0;
};

TEST_F(Dialog, PadInputMovesTheFocusAndAcceptReachesTheFlow) {
    PadLink pads;
    FEGameLinkService::Scoped link(pads);
    const auto body = Wide("PICK"), yes = Wide("YES"), no = Wide("NO");
    ShowDialog(body.data(), yes.data(), no.data(), nullptr, true);
    cFEng& feng = *cFEng::Get();
    feng.UpdateEngineNow();
    FEDialogScreen* dialog = FEDialogScreen::Get();
    ASSERT_NE(dialog, nullptr);
    FEPackage* package = dialog->GetPackage();
    package->inputEnabled = 1; // the package's own opening script would do it
    // Each button passes accept on itself to the game, as the packages do.
    for (int i = 0; i < 2; ++i) {
        FEMessageResponse* r = FEPool::AllocResponse();
        r->message = FEStateMessages::kButtonSelected;
        r->SetCount(1);
        r->commands[0] = FEResponseCommand{2, FEStateMessages::kButtonSelected, -1};
        Find(FEDialogScreen::kNormalSet[i])->responses.Append(r);
    }
    // Gives the focus a known start on the first button, so that the press of down below is seen
    // to move it.
    dialog->NotificationMessage(FEStateMessages::kScreenReady, nullptr, 0, package);
    EXPECT_EQ(package->focusedButton, Find(FEDialogScreen::kNormalSet[0]));

    root.log.clear();
    // Four frames: down, release, 0x10, release. The empty frame between the presses makes the
    // second a fresh press. Down moves the focus to the second button before 0x10 selects, so the
    // hash expected in the log is that of the second button.
    for (uint32_t bits : {uint32_t(FEPad_Down), 0u, 0x10u, 0u}) {
        pads.bits = bits;
        feng.UpdateEngine(16.0f / 1200.0f);
    }
    // One more update delivers what the last frames may have left in the queue before the log is
    // read.
    feng.UpdateEngineNow();
    const std::string second = std::to_string(FEDialogScreen::kNormalSet[1]);
    EXPECT_EQ(package->focusedButton, Find(FEDialogScreen::kNormalSet[1]));
    // The log is searched and not compared whole, as the frames may bring other messages too. An
    // entry is the message name followed by the button's hash in decimal.
    EXPECT_NE(std::find(root.log.begin(), root.log.end(), "ButtonSelected " + second), root.log.end());

    // A one-button message set up in the same dialog: the focus comes back
    // to its one button (the second is hidden now).
    const auto done = Wide("DONE"), ok = Wide("OK");
    ShowDialog(done.data(), ok.data(), nullptr, nullptr, true);
    // No update runs between ShowDialog and these checks: with the dialog already open the new
    // config is applied at once, while a first opening has to wait for its package to load.
    ASSERT_EQ(FEDialogScreen::Get(), dialog);
    EXPECT_EQ(dialog->GetButtonCount(), 1);
    // The focus was on the second button, which this message does not use. The set-up itself has
    // to bring it back, as no new screen-ready message is sent here.
    EXPECT_EQ(package->focusedButton, Find(FEDialogScreen::kNormalSet[0]));
    EXPECT_EQ(dialog->GetFocusedHash(), FEDialogScreen::kNormalSet[0]);
}

} // namespace
