// The chat popup: the layout's splits, wraps and cut, the view of the last
// ten lines and its scrolling, and a typed line sent to the user.
#include "online/play/screens/FeOnlineChatPopup.h"

#include "frontend/screens/common/tests/FlowTestDoubles.h"
#include "frontend/screens/tests/ScreenTestPackages.h"

#include "frontend/engine/fe/FEPackage.h"
#include "frontend/engine/framework/FEDialogScreen.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/widgets/FEKeyboardInput.h"
#include "game/events/EventSys.h"
#include "online/play/screens/FeOnlineUserPopup.h"
#include "online/play/screens/tests/MessengerRig.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using screentest::PackageBuilder;
using screentest::TextOf;

// Every character is 10 units wide.
int32_t Tens(const FEFont*, const std::u16string& text) { return int32_t(text.size()) * 10; }

std::vector<std::u16string> Wrap(const std::u16string& text, int32_t width, bool images = true,
                                 size_t buffer = 1300) {
    return ChatLayout::Wrap(text, width, nullptr, &Tens, images, buffer);
}

TEST(ChatLayout, SplitsWrapsAndCuts) {
    using V = std::vector<std::u16string>;
    EXPECT_EQ((V{u"<al> hi", u"<me> yo"}), Wrap(u"<al> hi\n<me> yo\n", 100));
    EXPECT_EQ((V{u"a", u"b"}), Wrap(u"a^b", 100));
    // After the last space before the width; at the width when none.
    EXPECT_EQ((V{u"one two", u"three"}), Wrap(u"one two three", 80));
    EXPECT_EQ((V{u"abcde", u"fghij", u"k"}), Wrap(u"abcdefghijk", 50));
    // A '$' run is one unit unless text entry is on.
    EXPECT_EQ((V{u"ab", u"$icon$"}), Wrap(u"ab$icon$", 50));
    EXPECT_EQ((V{u"ab$ic", u"on$"}), Wrap(u"ab$icon$", 50, false));
    // Lines are kept while they fit the buffer (each with its end).
    EXPECT_EQ((V{u"aaaa", u"bbbb"}), Wrap(u"aaaa\nbbbb\ncccc", 100, true, 10));
    EXPECT_TRUE(Wrap(u"", 100).empty());
}

class ChatPopup : public ::testing::Test {
protected:
    void SetUp() override {
        EventSys::InitQueues();
        const char* p = FeOnlineMessengerChatPopup::kPackage;
        PackageBuilder b(p);
        for (int i = 1; i <= FeOnlineMessengerChatPopup::kLines; ++i)
            b.Text("MESSAGE_TEXT_" + std::to_string(i));
        b.Text(FeOnlineMessengerChatPopup::kEntry);
        records.images[p] = b.Build();
        cFEng::CreateFEng();
        cFEng::Get()->PushPackage(p, 0);
        cFEng::Get()->UpdateEngineNow();
        // The box the first line gives: 400 units wide.
        static_cast<FEString*>(FEngFindObject(p, FEHashUpper("MESSAGE_TEXT_1")))->maxWidth = 400;
        screen = std::make_unique<FeOnlineMessengerChatPopup>(
            ScreenConstructorData{p, cFEng::Get()->FindPackage(p), 0});
    }
    void TearDown() override {
        FEKeyboardInput::Get().Close();
        FEDialogConfig::SetPending(nullptr);
        screen.reset();
        cFEng::DestroyFEng();
        EventSys::PumpGeneralQueue();
        EventSys::InitQueues();
    }
    static std::string Line(int i) {
        return TextOf(FEngFindObject(FeOnlineMessengerChatPopup::kPackage, FEHashNumbered("MESSAGE_TEXT_%d", i)));
    }

    fetest::ImageRecords records;
    FEPackageRecordsService::Scoped recordsInstalled{records};
    std::unique_ptr<FeOnlineMessengerChatPopup> screen;
};

TEST_F(ChatPopup, TheLastTenLinesShowAndScrollWithinTheText) {
    std::string text;
    for (int i = 0; i < 12; ++i)
        text += "<al> line" + std::to_string(i) + "\n";
    screen->Show(text.c_str());
    ASSERT_EQ(12u, screen->Lines().size());
    EXPECT_EQ(2, screen->TopLine());
    EXPECT_EQ("<al> line2", Line(1));
    EXPECT_EQ("<al> line11", Line(10));
    screen->NotificationMessage(FeOnlineMessengerChatPopup::kPreviousLine, nullptr, 0, nullptr);
    EXPECT_EQ("<al> line1", Line(1));
    screen->Scroll(-5);
    EXPECT_EQ(0, screen->TopLine());
    screen->Scroll(40);
    EXPECT_EQ(2, screen->TopLine());
    // A conversation longer than 1,300 characters is cut first; its lines
    // of 48 (8 units a character without a font, 384 units wide) are kept
    // while they fit the 1,300-character buffer with their ends: 26 of them.
    screen->Show((std::string(3000, 'x')).c_str());
    EXPECT_EQ(26u, screen->Lines().size());
    EXPECT_EQ(48u, screen->Lines().front().size());
}

TEST_F(ChatPopup, ATypedLineGoesToTheUserAndTheEntryClears) {
    MessengerRig rig;
    messengertest::FakeMessengerLink& link = rig.link;
    ASSERT_TRUE(messengertest::StartOnline(link, *rig.comm, {{"al", 11, "A"}}));
    link.Notice("RECV", {{"TYPE", "C"}, {"USER", "al"}, {"BODY", "race?"}});
    {
        auto parent = std::make_unique<flowtest::Parent>();
        const MessengerUserInfo user = rig.glue->FindUserInfoByNumber(rig.Number("al"));
        auto* flow = new GameUserPopupFlow(parent.get(), 0, user);
        parent->PushChild(flow, 4);
        flow->SetSubState(GameUserPopupFlow::kChat);
        flow->OnActivate();
        EXPECT_EQ("<al> race?", Line(1));
        flow->OnAccept();
        EXPECT_EQ(GameUserPopupFlow::kChatEntry, flow->GetSubState());
        EXPECT_TRUE(FEKeyboardInput::Get().IsActive());
        FEKeyboardInput::Get().Close();
        static const uint16_t kTyped[] = {'g', 'o', 0xE9, 0};
        FEngSetString(FEngFindObject(FeOnlineMessengerChatPopup::kPackage, FeOnlineMessengerChatPopup::kEntry),
                      kTyped);
        flow->OnStart();
        EXPECT_EQ(GameUserPopupFlow::kChat, flow->GetSubState());
        EXPECT_EQ("TYPE=C\nUSER=al\nSUBJ=\nBODY=go\xC3\xA9\nSECS=3600\n", link.Pending("SEND")->body);
        EXPECT_EQ("", TextOf(FEngFindObject(FeOnlineMessengerChatPopup::kPackage,
                                            FeOnlineMessengerChatPopup::kEntry)));
        EXPECT_EQ("<me> go\xE9", Line(2));
    }
}

} // namespace
