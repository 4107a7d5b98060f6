// Widgets laid onto the rows of a widget menu's package: the row parts each
// kind shows, highlight and grey states with their script fallbacks, the
// arrows of toggles and sliders, slider steps with their sounds, the menu's
// pad routing and refusals, and the keyboard paths of a text input row.
#include "frontend/engine/framework/tests/support/ScreenTestSupport.h"
#include "frontend/engine/widgets/FEWidget.h"
#include "frontend/engine/widgets/tests/support/FEListPackage.h"

#include "frontend/engine/fe/FEObject.h"
#include "frontend/engine/framework/FEStateManager.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/widgets/FEKeyboardInput.h"
#include "frontend/engine/writers/FEScreenPackageWriter.h"
#include "render/device/MouseState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr const char* kPackage = "WIDGETS.FNG";

// A null object, an object with no current script and an unnamed script each give "", so a row
// part that was not found fails the comparison with a script name instead of crashing the test.
std::string Script(const FEObject* object) {
    return object != nullptr && object->currentScript != nullptr && object->currentScript->name != nullptr
               ? object->currentScript->name
               : "";
}

// Each 16-bit unit is narrowed to a char, which keeps plain ASCII text intact. The type is checked
// before the cast to FEString, and an object of another type reads as "".
std::string Text(const FEObject* object) {
    std::string out;
    if (object == nullptr || object->type != FEObjType_String) return out;
    for (const uint16_t* c = static_cast<const FEString*>(object)->GetText(); c != nullptr && *c != 0; ++c)
        out += char(*c);
    return out;
}

// False for a null object as well as for a shown one, so a true result also proves that the object
// was found.
bool Hidden(const FEObject* object) {
    return object != nullptr && (object->flags & FEObjFlag_Hidden) != 0;
}

// Concrete widgets as the screens derive them.
class LoggingToggle : public FEToggleWidget {
public:
    using FEToggleWidget::FEToggleWidget;
    void Draw() override {}
    void OnMessage(const char*, uint32_t message) override { heard.push_back(message); }
    std::vector<uint32_t> heard;
};

// Messages go straight to Step, and moves counts the OnChanged calls, so a test can tell steps
// that changed the value from steps that were refused.
class SteppingSlider : public FEOptionSliderWidget {
public:
    using FEOptionSliderWidget::FEOptionSliderWidget;
    void OnMessage(const char*, uint32_t message) override { Step(message); }
    void OnChanged(uint32_t) override { ++moves; }
    int moves = 0;
};

class TextField : public FEInputWidget {
public:
    using FEInputWidget::FEInputWidget;
    // Draw is what carries the field's text into the row's string object; the keyboard test reads
    // it back from OPTION_DATA_1.
    void Draw() override { FEPrintfObject(valueText, "{0:s}", text); }
};

// Records that hand the engine's messages for the game to the menu, once
// one is named.
class MenuRecords final : public fetest::ImageRecords {
public:
    // Messages are dropped while screen is null, as it is during Load, when the package is pushed
    // before the menu exists. A test that sets screen must clear it before TearDown destroys the
    // menu.
    void DeliverToScreen(uint32_t message, FEObject* object, uint32_t mask, FEPackage* package) override {
        if (screen != nullptr) screen->NotificationMessage(message, object, mask, package);
    }
    MenuScreen* screen = nullptr;
};

class Widgets : public ::testing::Test {
protected:
    // The image has to be in records before the push, because the package is loaded from there,
    // and the engine update has to run before the package is looked up. With groups set, the slots
    // bind to WIDGET_GROUP_n objects; otherwise they bind to WIDGET_HIGHLIGHT_n.
    void Load(bool groups) {
        records.images[kPackage] = FEWriters::WidgetMenuPackageImage(kPackage, 4, groups);
        cFEng::Get()->PushPackage(kPackage, 7);
        cFEng::Get()->UpdateEngineNow();
        package = cFEng::Get()->FindPackage(kPackage);
        ASSERT_NE(package, nullptr);
        menu = std::make_unique<ArrayWidgetMenu>(ScreenConstructorData{kPackage, package, 0}, 4);
    }
    void SetUp() override {
        vault = std::make_unique<fetest::EventSoundVault>();
        cFEng::CreateFEng();
    }
    // The keyboard is a shared instance that outlives the test, so it is closed first. The menu
    // goes before the engine because it was built on a package the engine owns, and the sound
    // vault goes last.
    void TearDown() override {
        FEKeyboardInput::Get().Close();
        menu.reset();
        cFEng::DestroyFEng();
        vault.reset();
    }
    // Row names count from 1 while slots and selection count from 0: index 2 belongs to
    // Row("WIDGET_HIGHLIGHT_%d", 3), which looks up "WIDGET_HIGHLIGHT_3".
    FEObject* Row(const char* format, int n) {
        char name[64];
        std::snprintf(name, sizeof name, format, n);
        return package->FindObjectByHash(FEHashUpper(name));
    }
    // Hands the message to the menu directly, with no object and without running the engine, so
    // its effects can be checked at once.
    void Send(uint32_t message) { menu->NotificationMessage(message, nullptr, 1, package); }

    MenuRecords records;
    fetest::EventSoundRecorder sounds;
    // Both scoped installs are declared after the objects they refer to. Members are destroyed in
    // reverse order, so the services are uninstalled while records and sounds still exist.
    FEPackageRecordsService::Scoped recordsInstalled{records};
    FEUISoundService::Scoped soundsInstalled{sounds};
    std::unique_ptr<fetest::EventSoundVault> vault;
    fetest::RecordingRoot flow;
    FEPackage* package = nullptr;
    std::unique_ptr<ArrayWidgetMenu> menu;
};

// Rows 1 to 4 hold an enabled button, two disabled buttons and a toggle. The two disabled ones
// differ only in the scripts that their rows offer.
TEST_F(Widgets, RowsShowTheirKindsPartsAndGreyWithFallbacks) {
    Load(false);
    auto* enabledButton = new FEButtonWidget(0x1234u, true, 0);
    auto* greyButton = new FEButtonWidget(0x1234u, false, 0); // row 2: its value text lacks "GREY"
    auto* oddGrey = new FEButtonWidget(0x1234u, false, 0);
    auto* toggle = new LoggingToggle(0x99u, true, 0);
    menu->AddButtonWidget(enabledButton);
    menu->AddButtonWidget(greyButton);
    menu->AddButtonWidget(oddGrey);
    menu->AddDatum(new ToggleWidgetDatum(toggle));
    menu->SetSelection(0, -1);
    menu->RefreshSlots();

    EXPECT_EQ(menu->GetSlot(0)->GetObject(), Row("WIDGET_HIGHLIGHT_%d", 1));
    // A button shows its text group only; the label and slider parts hide.
    EXPECT_FALSE(Hidden(Row("TEXT_GROUP_%d", 1)));
    EXPECT_TRUE(Hidden(Row("OPTION_NAME_%d", 1)));
    EXPECT_TRUE(Hidden(Row("BASE_SLIDER_%d", 1)));
    EXPECT_TRUE(Hidden(Row("BLINKER_%d", 1)));
    EXPECT_EQ(Script(Row("OPTION_DATA_%d", 1)), "HIGHLIGHT") << "the selected row's highlight";
    EXPECT_EQ(Script(Row("LEFT_ARROW_%d", 1)), "HIDE");

    // Both buttons are disabled, but row 2 has no "GREY" script to play and falls back to
    // "UNHIGHLIGHT", while row 3 shows the real grey state.
    greyButton->UpdateHighlight();
    oddGrey->UpdateHighlight();
    EXPECT_EQ(Script(Row("OPTION_DATA_%d", 2)), "UNHIGHLIGHT");
    EXPECT_EQ(Script(Row("OPTION_DATA_%d", 3)), "GREY");

    // A toggle shows label and text group, both arrows active while enabled.
    EXPECT_FALSE(Hidden(Row("OPTION_NAME_%d", 4)));
    EXPECT_FALSE(Hidden(Row("TEXT_GROUP_%d", 4)));
    // The selection was set to index 0, yet the direct call highlights row 4: here the result
    // follows the toggle's enabled state.
    toggle->UpdateHighlight();
    EXPECT_EQ(Script(Row("OPTION_NAME_%d", 4)), "HIGHLIGHT");
    EXPECT_EQ(Script(Row("TEXT_GROUP_%d", 4)), "INIT") << "a row with a label keeps its group plain";
    EXPECT_EQ(Script(Row("LEFT_ARROW_%d", 4)), "NORMAL");
    toggle->Disable();
    // The scripts are read after a second UpdateHighlight, which turns the new disabled state into
    // an unhighlighted label and inactive arrows.
    toggle->UpdateHighlight();
    EXPECT_EQ(Script(Row("OPTION_NAME_%d", 4)), "UNHIGHLIGHT");
    EXPECT_EQ(Script(Row("RIGHT_ARROW_%d", 4)), "INACTIVE");
    EXPECT_TRUE(Hidden(Row("SLIDER_PERCENT_%d", 4)));
}

TEST_F(Widgets, APackageWithoutHighlightsBindsItsGroupsAndMenuEndsRefuse) {
    Load(true);
    EXPECT_EQ(menu->GetSlot(0)->GetObject(), Row("WIDGET_GROUP_%d", 1));
    EXPECT_EQ(menu->GetSlot(3)->GetObject(), Row("WIDGET_GROUP_%d", 4));

    auto* first = new LoggingToggle(1u, true, 0);
    auto* second = new LoggingToggle(2u, true, 0);
    menu->AddDatum(new ToggleWidgetDatum(first));
    menu->AddDatum(new ToggleWidgetDatum(second));
    menu->SetSelection(0, -1);
    // Cleared so that the next comparison sees just the sounds of the one message sent after it.
    sounds.played.clear();
    // Index 0 is the top, so the move is refused with sound 21 and the selection stays.
    Send(FEStateMessages::kUp);
    EXPECT_EQ(sounds.played, std::vector<int>{21});
    EXPECT_TRUE(first->heard.empty()) << "a refused move tells the widget nothing";

    Send(FEStateMessages::kDown);
    EXPECT_EQ(menu->GetSelectedIndex(), 1);
    // The message that moved the selection is also passed on, and it reaches the newly selected
    // widget.
    EXPECT_EQ(second->heard, std::vector<uint32_t>{FEStateMessages::kDown});
    sounds.played.clear();
    // The package has four rows but the menu holds two widgets, so index 1 is already the end. The
    // refusal at the bottom is sound 20, distinct from 21 at the top.
    Send(FEStateMessages::kDown);
    EXPECT_EQ(sounds.played, std::vector<int>{20});

    // A sideways press does two things: the row's arrow plays "PRESSED" and the selected widget
    // hears the message.
    Send(FEStateMessages::kRight);
    EXPECT_EQ(Script(Row("RIGHT_ARROW_%d", 2)), "PRESSED");
    EXPECT_EQ(second->heard.back(), FEStateMessages::kRight);
    second->Disable();
    Send(FEStateMessages::kLeft);
    EXPECT_EQ(second->heard.back(), FEStateMessages::kRight) << "a disabled widget hears no pad";
}

// The package's rows tell the game of the mouse: a left click on a row,
// played through the engine, selects it.
TEST_F(Widgets, ALeftClickOnARowSelectsIt) {
    Load(false);
    package->inputEnabled = 1; // as the screen's opening gives it
    // From here on, messages that the engine raises for the game during an update reach this menu
    // through DeliverToScreen.
    records.screen = menu.get();
    for (uint32_t id : {1u, 2u, 3u})
        menu->AddDatum(new ToggleWidgetDatum(new LoggingToggle(id, true, 0)));
    menu->SetSelection(0, -1);
    menu->RefreshSlots();
    const FEMouseEntry* third = package->FindMouseEntry(Row("WIDGET_HIGHLIGHT_%d", 3));
    ASSERT_NE(third, nullptr);
    // TheMouseState is global. It is put back before the last check, so later tests do not inherit
    // the pointer position or a held button.
    const MouseState saved = TheMouseState;
    // The entry's position is measured from the screen's centre, and adding 320 and 240 turns it
    // into mouse coordinates: an entry at (0, 0) needs the pointer at (320, 240).
    TheMouseState.x = int32_t(third->x) + 320;
    TheMouseState.y = int32_t(third->y) + 240;
    TheMouseState.wheel = 0;
    TheMouseState.buttons[0].down = 0;
    // One frame runs with the button up and the pointer on the row, so that the down state in the
    // next frame is a fresh press.
    cFEng::Get()->UpdateEngine(1.0f / 60.0f);
    EXPECT_EQ(menu->GetSelectedIndex(), 0) << "the pointer alone selects nothing";
    TheMouseState.buttons[0].down = 1;
    cFEng::Get()->UpdateEngine(1.0f / 60.0f);
    TheMouseState = saved;
    records.screen = nullptr;
    EXPECT_EQ(menu->GetSelectedIndex(), 2);
}

TEST_F(Widgets, ASliderStepsBetweenItsArrowsWithMoveAndRefusalSounds) {
    Load(false);
    auto* slider = new SteppingSlider(0x55u, true, 0);
    menu->AddSliderWidget(slider);
    menu->SetSelection(0, -1);
    menu->RefreshSlots();
    EXPECT_FALSE(Hidden(Row("BASE_SLIDER_%d", 1)));
    EXPECT_FALSE(Hidden(Row("SLIDER_PERCENT_%d", 1)));
    EXPECT_EQ(Script(Row("LEFT_ARROW_%d", 1)), "INACTIVE") << "at the minimum";
    EXPECT_EQ(Script(Row("RIGHT_ARROW_%d", 1)), "NORMAL");

    sounds.played.clear();
    Send(FEStateMessages::kLeft);
    EXPECT_EQ(sounds.played, std::vector<int>{22});
    // A refused step leaves the slider unselectable; the next step that moves it, the kRight
    // below, makes it selectable again.
    EXPECT_FALSE(slider->IsSelectable());
    Send(FEStateMessages::kRight);
    EXPECT_EQ(Script(Row("LEFT_ARROW_%d", 1)), "NORMAL");
    EXPECT_TRUE(slider->IsSelectable());
    // With the step before the loop this makes 13 presses to the right. Ten of them change the
    // value and bring it to 1.0; the last three are refused, which is why moves is 10 and the last
    // sound is 23.
    for (int i = 0; i < 12; ++i)
        Send(FEStateMessages::kRight);
    EXPECT_FLOAT_EQ(slider->GetSlider().GetValue(), 1.0f);
    EXPECT_EQ(Script(Row("RIGHT_ARROW_%d", 1)), "INACTIVE");
    EXPECT_EQ(sounds.played.back(), 23);
    EXPECT_EQ(slider->moves, 10);
    // Stepping back from the maximum succeeds, so the right arrow becomes active again and the
    // move sound, 7, replaces the refusal sound.
    Send(FEStateMessages::kLeft);
    EXPECT_EQ(Script(Row("RIGHT_ARROW_%d", 1)), "NORMAL");
    EXPECT_EQ(sounds.played.back(), 7);
}

TEST_F(Widgets, TheKeyboardEditsAnInputRowAndCancelKeepsItsText) {
    Load(false);
    auto* field = new TextField(0x77u, 20, "OLD", 0, true, 0);
    menu->AddInputWidget(field);
    menu->SetSelection(0, -1);
    menu->RefreshSlots();
    EXPECT_TRUE(Hidden(Row("BLINKER_%d", 1)));

    Send(FEWidgetMessages::kKeyboardRequest);
    ASSERT_TRUE(menu->IsKeyboardOpen());
    EXPECT_TRUE(field->editing);
    EXPECT_TRUE(FEKeyboardInput::Get().IsActive());
    EXPECT_FALSE(Hidden(Row("BLINKER_%d", 1))) << "editing shows the blinker";
    // The character goes to the keyboard, not to the field, so kBack can drop it and the field
    // still reads "OLD".
    FEKeyboardInput::Get().OnChar('N');
    Send(FEStateMessages::kBack);
    EXPECT_FALSE(menu->IsKeyboardOpen());
    EXPECT_FALSE(FEKeyboardInput::Get().IsActive());
    EXPECT_STREQ(field->text, "OLD");
    EXPECT_EQ(Text(Row("OPTION_DATA_%d", 1)), "OLD");
    EXPECT_EQ(records.callerValues[kPackage], 0u) << "back resets the package's value";

    Send(FEWidgetMessages::kKeyboardRequest);
    FEKeyboardInput::Get().OnChar('N');
    FEKeyboardInput::Get().OnChar('W');
    // Accept ends the typing on the keyboard's side; the kKeyboardAccepted message then makes the
    // menu take the text over. The result is "NW" and not "OLDNW": typing replaces the old text.
    FEKeyboardInput::Get().Accept();
    Send(FEWidgetMessages::kKeyboardAccepted);
    EXPECT_FALSE(menu->IsKeyboardOpen());
    EXPECT_FALSE(field->editing);
    EXPECT_STREQ(field->text, "NW");
    EXPECT_EQ(Text(Row("OPTION_DATA_%d", 1)), "NW");

    // Texts longer than the field are cut to 319 characters.
    const std::string huge(1000, 'z');
    // The 20 passed to the constructor does not bound SetText; of the 1000 characters, 319 are
    // kept.
    field->SetText(huge.c_str());
    EXPECT_EQ(std::string(field->text), std::string(319, 'z'));
}

} // namespace
