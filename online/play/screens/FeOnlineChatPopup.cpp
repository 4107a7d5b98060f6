/*
 * Turns a UTF-8 conversation into wrapped lines and shows a window of kLines of them with a scroll
 * bar. Show converts and wraps the text and keeps the result in mLines; Scroll clamps mTop and
 * calls Draw, which fills the text objects from that position. Text typed into the entry object
 * goes the other way, read back as UTF-8 by EntryText. The popup constructed last is reachable
 * through Get until it is destroyed.
 */
#include "online/play/screens/FeOnlineChatPopup.h"

#include "core/Hash.h"
#include "frontend/engine/fe/FEngine.h"
#include "frontend/engine/fe/FEObject.h"
#include "frontend/engine/framework/FEFont.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/text/TextConversion.h"
#include "frontend/engine/widgets/FEKeyboardInput.h"

#include <algorithm>

namespace {

FeOnlineMessengerChatPopup* gChat = nullptr;

int32_t FontMeasure(const FEFont* font, const std::u16string& text) {
    // Without a font each UTF-16 unit counts as 8, so "hello" measures 40.
    if (font == nullptr) return int32_t(text.size()) * 8;
    return TextWidth(font, reinterpret_cast<const uint16_t*>(text.c_str()));
}

// A piece wrapped into lines: after the last space before the width, else
// at it; a '$' run as one unit.
void WrapPiece(const std::u16string& piece, int32_t width, const FEFont* font, ChatLayout::Measure measure,
               bool imageRuns, std::vector<std::u16string>& out) {
    // At 8 a character and width 40, "ab cdef" stops before the e, which would make 48; the last
    // space is at 2, so "ab" goes out and "cdef" follows as its own line.
    size_t start = 0;
    while (start < piece.size()) {
        size_t end = start, lastSpace = std::u16string::npos;
        while (end < piece.size()) {
            size_t next = end + 1;
            // An opening '$' without a closing one is measured as an ordinary character.
            if (imageRuns && piece[end] == u'$') {
                const size_t close = piece.find(u'$', end + 1);
                if (close != std::u16string::npos) next = close + 1;
            }
            // Asking for end > start lets a first character or '$' run through even when it is
            // wider than the width, so each pass takes at least one and the loop ends.
            if (measure(font, piece.substr(start, next - start)) > width && end > start) break;
            if (piece[end] == u' ') lastSpace = end;
            end = next;
        }
        if (end < piece.size() && lastSpace != std::u16string::npos && lastSpace > start) {
            out.push_back(piece.substr(start, lastSpace - start));
            start = lastSpace + 1;
        } else {
            out.push_back(piece.substr(start, end - start));
            start = end;
        }
    }
    // Keeps the blank line between two breaks in a row, which the loop alone would skip.
    if (piece.empty()) out.push_back(std::u16string());
}

// BMP characters as UTF-8, at most `limit` bytes, no sequence split.
std::string ToUtf8(const uint16_t* text, size_t limit) {
    std::string out;
    for (const uint16_t* c = text; c != nullptr && *c != 0; ++c) {
        char bytes[3];
        size_t n;
        if (*c < 0x80) {
            bytes[0] = char(*c);
            n = 1;
        } else if (*c < 0x800) {
            bytes[0] = char(0xC0 | (*c >> 6));
            bytes[1] = char(0x80 | (*c & 0x3F));
            n = 2;
        } else {
            bytes[0] = char(0xE0 | (*c >> 12));
            bytes[1] = char(0x80 | ((*c >> 6) & 0x3F));
            bytes[2] = char(0x80 | (*c & 0x3F));
            n = 3;
        }
        // Checked for the whole sequence before appending: with limit 4, a one-byte and two
        // two-byte characters stop at 3 bytes.
        if (out.size() + n > limit) break;
        out.append(bytes, n);
    }
    return out;
}

} // namespace

std::vector<std::u16string> ChatLayout::Wrap(const std::u16string& text, int32_t width, const FEFont* font,
                                             Measure measure, bool imageRuns, size_t bufferCharacters) {
    if (text.empty()) return {};
    std::vector<std::u16string> pieces(1);
    for (char16_t c : text) {
        // A '^' breaks a line just as a newline does. "a^^" makes the pieces "a", "" and "", of
        // which the last is dropped below, leaving one blank line.
        if (c == u'\n' || c == u'^')
            pieces.emplace_back();
        else
            pieces.back().push_back(c);
    }
    // The text's last line break ends its last line.
    if (!text.empty() && (text.back() == u'\n' || text.back() == u'^')) pieces.pop_back();
    std::vector<std::u16string> lines, kept;
    for (const std::u16string& piece : pieces)
        WrapPiece(piece, width, font, measure, imageRuns, lines);
    size_t used = 0;
    for (std::u16string& line : lines) {
        // Each line costs its length plus one. With room for 10, lines of 4, 4 and 1 use 5, then
        // 10, and the third ends the loop; whatever follows is dropped, even if shorter.
        if (used + line.size() + 1 > bufferCharacters) break;
        used += line.size() + 1;
        kept.push_back(std::move(line));
    }
    return kept;
}

FeOnlineMessengerChatPopup::FeOnlineMessengerChatPopup(const ScreenConstructorData& data) : MenuScreen(data) {
    for (int i = 0; i < kLines; ++i)
        mLineObjects[i] = FEngFindObject(data.packageName, FEHashNumbered("MESSAGE_TEXT_%d", i + 1));
    mBar.Init(data.packageName, "scrollbar", true, false, false);
    ClearEntry();
    gChat = this;
}

FeOnlineMessengerChatPopup::~FeOnlineMessengerChatPopup() {
    // A newer popup may have taken the pointer, and it must stay reachable.
    if (gChat == this) gChat = nullptr;
}

FeOnlineMessengerChatPopup* FeOnlineMessengerChatPopup::Get() { return gChat; }

void FeOnlineMessengerChatPopup::Show(const char* conversation) {
    uint16_t wide[kShownCharacters + 1] = {};
    UTF8ToUCS2(wide, kShownCharacters + 1, conversation != nullptr ? conversation : "");
    const std::u16string text(reinterpret_cast<const char16_t*>(wide));
    FEObject* first = mLineObjects[0];
    const FEFont* font = first != nullptr && first->type == FEObjType_String ? FindFont(first->handle) : nullptr;
    int32_t width = first != nullptr && first->type == FEObjType_String ? static_cast<FEString*>(first)->maxWidth : 0;
    if (width <= 0 && first != nullptr) {
        float w = 0, h = 0;
        FEngGetObjectSize(first, &w, &h);
        width = int32_t(w);
    }
    const bool entryOpen = FEKeyboardInput::Get().IsActive();
    // '$' runs are kept whole only while no entry is open; the buffer size is halved from bytes to
    // 16-bit units.
    mLines = ChatLayout::Wrap(text, std::max<int32_t>(width - kMargin, 1), font, &FontMeasure, !entryOpen,
                              kBufferBytes / 2);
    // Scrolled to the end: a request to move 40 lines down, clamped.
    mTop = 0;
    Scroll(40);
}

void FeOnlineMessengerChatPopup::Scroll(int lines) {
    // Zero when the lines fit; with kLines + 3 lines mTop ranges from 0 to 3.
    const int last = std::max(0, int(mLines.size()) - kLines);
    mTop = std::clamp(mTop + lines, 0, last);
    Draw();
}

void FeOnlineMessengerChatPopup::Draw() {
    for (int i = 0; i < kLines; ++i) {
        FEObject* o = mLineObjects[i];
        if (o == nullptr || o->type != FEObjType_String) continue;
        const size_t at = size_t(mTop + i);
        // Rows past the end get an empty text, so a shorter conversation leaves nothing of the old
        // one.
        const std::u16string line = at < mLines.size() ? mLines[at] : std::u16string();
        static_cast<FEString*>(o)->SetWideText(reinterpret_cast<const uint16_t*>(line.c_str()));
    }
    mBar.Update(kLines, int(mLines.size()), mTop, mTop);
}

void FeOnlineMessengerChatPopup::ClearEntry() {
    static const uint16_t kEmpty[1] = {0};
    if (FEObject* entry = FEngFindObject(GetPackageName(), kEntry)) FEngSetString(entry, kEmpty);
}

void FeOnlineMessengerChatPopup::OpenEntry() {
    FEKeyboardInput::Get().OpenOnPackage(kEntryCharacters, kKeyboardMode, GetPackageName(), kEntry,
                                         FEKeyboardInput::kDefaultCursor, "");
}

std::string FeOnlineMessengerChatPopup::EntryText() const {
    const FEObject* entry = FEngFindObject(GetPackageName(), kEntry);
    if (entry == nullptr || entry->type != FEObjType_String) return std::string();
    // The limit counts bytes here, so text outside ASCII gets fewer characters through.
    return ToUtf8(static_cast<const FEString*>(entry)->GetText(), size_t(kShownCharacters));
}

void FeOnlineMessengerChatPopup::NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                                                     FEPackage* package) {
    // Scroll messages end here and don't reach the base screen.
    if (message == kNextLine || message == FEMessages::kMouseWheelDown) return Scroll(1);
    if (message == kPreviousLine || message == FEMessages::kMouseWheelUp) return Scroll(-1);
    MenuScreen::NotificationMessage(message, object, controllerMask, package);
}
