#pragma once
// The dialog functions every screen flow opens its messages, questions and
// waiting notices with: each builds a new dialog configuration (replacing
// the pending one) and opens the shared dialog screen of "FeDialog.fng";
// when the dialog is already up it is set up again in place. The chosen
// button comes back to the flow through OnButtonSelected with the dialog
// button's id (FEDialogScreen::GetButtonId: the first button is 0).
//
// Game thread only.
#include <cstdint>

namespace FEDialogTexts {
inline constexpr uint32_t kOK = 0x13950307u;
inline constexpr uint32_t kCancel = 0x136AD633u;
inline constexpr uint32_t kNo = 0xCFEF68CAu;
inline constexpr uint32_t kYes = 0xD8E7E79Eu; // the confirming second button of a question
inline constexpr uint32_t kDone = 0x417B2601u;
inline constexpr uint32_t kCaret = 0xA2DEEF46u;
} // namespace FEDialogTexts

// Wide texts; null buttons are left out (the count is that of the others).
void FEShowDialogWide(const uint16_t* message, const uint16_t* button1, const uint16_t* button2,
                      const uint16_t* button3, bool flag);
// 8-bit texts, turned wide by the localiser; a text that cannot be turned
// is shown as far as it was.
void FEShowDialog(const char* message, const char* button1, const char* button2, const char* button3,
                  bool flag);
// One-line forms: the message as a text, the captions from the language
// tables.
void FEShowDialogOK(const char* message);
void FEShowDialogCancel(const char* message);
void FEShowDialogCancelOK(const char* message);
void FEShowDialogChoice(const char* message);
// The message and the first `count` (0-3) button captions by language hash.
void FEShowDialogButtons(uint32_t message, int count, uint32_t button1, uint32_t button2, uint32_t button3,
                         bool flag);
// With the keyboard: its text box on the first package that takes input,
// editing the string object `objectHash` (caret object `caretHash`, or the
// default caret for 0). Without it: a text-entry dialog with one "done"
// button over the buffer.
void FEOpenTextEntry(uint32_t objectHash, int inputMode, char* text, int maxLength, bool useKeyboard,
                     uint32_t caretHash);
