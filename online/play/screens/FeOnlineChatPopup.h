#pragma once
// The chat popup: the conversation with one user in a wrapped, scrolling
// box of ten lines, and the line the player types. Texts come from other
// players: the conversation is cut to 1,300 characters before it is laid
// out and the laid-out lines never pass their buffer.
//
// Game thread only.
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/engine/widgets/ArrayScroller.h"

#include <cstdint>
#include <string>
#include <vector>

struct FEFont;

// The layout: the text split at '\n' and '^', each piece wrapped at the
// width (after the last space before it, else at it); a run between two
// '$' counts as one image of its measured width unless text entry is on.
// Lines are kept while their characters (with one end each) fit the
// buffer's characters.
namespace ChatLayout {
using Measure = int32_t (*)(const FEFont* font, const std::u16string& text);
std::vector<std::u16string> Wrap(const std::u16string& text, int32_t width, const FEFont* font, Measure measure,
                                 bool imageRuns, size_t bufferCharacters);
} // namespace ChatLayout

class FeOnlineMessengerChatPopup final : public MenuScreen {
public:
    static constexpr const char* kPackage = "FeOnlineMessengerChatPopup.fng";
    static constexpr int kLines = 10;
    static constexpr int kBufferBytes = 2600;
    static constexpr int kShownCharacters = 1300;
    static constexpr uint32_t kEntry = 0xA828438Du;
    static constexpr uint32_t kNextLine = 0x911C0A4Bu, kPreviousLine = 0x72619778u;
    static constexpr int kKeyboardMode = 3, kEntryCharacters = 40;
    static constexpr int32_t kMargin = 16;

    explicit FeOnlineMessengerChatPopup(const ScreenConstructorData& data);
    ~FeOnlineMessengerChatPopup() override;
    static FeOnlineMessengerChatPopup* Get();

    // The conversation's text (UTF-8) laid out again, scrolled to its end.
    void Show(const char* conversation);
    // Moves the view by lines, clamped.
    void Scroll(int lines);
    int TopLine() const { return mTop; }
    const std::vector<std::u16string>& Lines() const { return mLines; }

    // The entry: cleared, opened on the keyboard, its text (UTF-8, at most
    // 1,300 bytes).
    void ClearEntry();
    void OpenEntry();
    std::string EntryText() const;

    void NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                             FEPackage* package) override;

private:
    void Draw();
    FEObject* mLineObjects[kLines] = {};
    std::vector<std::u16string> mLines;
    int mTop = 0;
    FEScrollBar mBar;
};
