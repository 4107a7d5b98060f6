/*
 * Draws an option screen with a single data row and a viewer that pages through a long text, each
 * reachable through a static Get while an instance lives. Fill gives the option screen its row,
 * and the slot reads the value's text again at every update. The viewer reads its text through a
 * file-level pointer that belongs to no viewer, so SetText has to run before construction, because
 * the constructor already draws. Scroll messages move the first line, and each draw splits the
 * whole text anew.
 */
#include "frontend/screens/options/FEPCOptionsScreens.h"

#include "frontend/dal/DALInterface.h"
#include "frontend/engine/framework/FEManager.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/text/FEFormat.h"

#include "core/Hash.h"
#include "game/sim/SimClock.h"

#include <cstdio>

namespace {

FePCOptions* gPCOptions = nullptr;
FEOnlineTOS* gTermsViewer = nullptr;
// Borrowed and shared by successive viewers. Destroying a viewer leaves it set, so whoever owns
// the vector must keep it alive or pass null to SetText first.
const std::vector<uint16_t>* gTermsText = nullptr;

constexpr uint32_t kDisplayModeLabel = 0x555BC40Bu;
constexpr uint32_t kScrollUp = 0x5073EF13u, kScrollDown = 0xD9FEEC59u, kHeldUp = 0x447315AFu,
                   kHeldDown = 0x20AD4EB5u;
constexpr int32_t kHeldDelayTicks = 2000; // 0.5 s

// Numbers start at 1 in the object names: "SCROLL_DATA_%d" with 3 looks up "SCROLL_DATA_3". A null
// package gives null.
FEObject* Find(FEPackage* package, const char* format, int n) {
    if (package == nullptr) return nullptr;
    char name[40];
    std::snprintf(name, sizeof name, format, n);
    return package->FindObjectByHash(FEHashUpper(name));
}

int Player() {
    FEManager* root = FEManager::Get();
    return root != nullptr ? root->GetCurrentPlayer() : 0;
}

} // namespace

// The base class update runs first, even for a slot with no datum, which then keeps its value and
// label.
void PCOptionSlot::Update(ArrayDatum* item, bool selected, FEObject* cursor) {
    ArraySlot::Update(item, selected, cursor);
    auto* datum = static_cast<PCOptionDatum*>(item);
    if (datum == nullptr) return;
    char text[128] = {};
    // A failed read empties the buffer again, so the row shows blank text and not a partly written
    // value.
    if (!ScreenDataAccess().GetString(datum->mDalId, text, sizeof text, Player(), -1, -1)) text[0] = '\0';
    FEPrintfObject(mData, "{0:s}", text);
    // Just this id gets its label here; for other ids the header object is left as it is.
    if (datum->mDalId == 5080) FEngSetLanguageHash(mHeader, kDisplayModeLabel);
}

FePCOptions::FePCOptions(const ScreenConstructorData& data)
    : ArrayScrollerMenu(data, 1, 3, true, false, false) {
    for (int row = 1; row <= 3; ++row)
        AddSlot(new PCOptionSlot(Find(mPackage, "UNDER_SCROLL_%d", row),
                                 Find(mPackage, "SCROLL_DATA_%d", row),
                                 Find(mPackage, "SCROLL_HEADER_%d", row)));
    gPCOptions = this;
}

FePCOptions::~FePCOptions() {
    // The comparison keeps a newer screen registered when an older one is destroyed after it.
    if (gPCOptions == this) gPCOptions = nullptr;
}

FePCOptions* FePCOptions::Get() {
    return gPCOptions;
}

void FePCOptions::Fill(int32_t dalId) {
    if (mPackage != nullptr) FEngSetLanguageHash(mPackage->FindObjectByHash(kTitleObject), kTitleText);
    // Clearing first means a repeated Fill replaces the row and does not add a second one; the
    // selection is set once the row exists.
    ClearData();
    AddDatum(new PCOptionDatum(dalId));
    SetSelection(0, 0);
    RefreshRows();
}

void FePCOptions::RefreshRows() {
    RefreshSlots();
}

// "A\r\nB\n\nC" gives "A", "B", an empty line and "C". A zero unit ends the text before length is
// reached, and a '\n' at the very end adds no further empty line.
std::vector<std::vector<uint16_t>> SplitTermsLines(const uint16_t* text, size_t length) {
    std::vector<std::vector<uint16_t>> lines;
    if (text == nullptr || length == 0) return lines;
    std::vector<uint16_t> line;
    for (size_t i = 0; i < length; ++i) {
        const uint16_t c = text[i];
        if (c == 0) break;
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(std::move(line));
            // The vector was just moved from, so its content is unspecified until it is cleared.
            line.clear();
            continue;
        }
        line.push_back(c);
    }
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

FEOnlineTOS::FEOnlineTOS(const ScreenConstructorData& data) : MenuScreen(data) {
    gTermsViewer = this;
    if (mPackage != nullptr) {
        FEngHide(mPackage->FindObjectByHash(FEHashUpper("Screen_Description")));
        FEngSetScript(mPackage->FindObjectByHash(FEHashUpper("FORMAT_SHORT")), FEHashUpper("SHOW"), true);
        QueueForPackage(FEHashUpper("FORMAT_SHORT"));
    }
    Show();
}

FEOnlineTOS::~FEOnlineTOS() {
    if (gTermsViewer == this) gTermsViewer = nullptr;
}

FEOnlineTOS* FEOnlineTOS::Get() {
    return gTermsViewer;
}

void FEOnlineTOS::SetText(const std::vector<uint16_t>* text) {
    gTermsText = text;
}

// The last allowed first line leaves the final twelve lines on screen. With 30 lines that is 18,
// so steps of 11 go 0, 11, 18 and back up 7, 0. A text of twelve lines or fewer stays at 0.
void FEOnlineTOS::Scroll(int lines) {
    const int count =
        gTermsText != nullptr ? int(SplitTermsLines(gTermsText->data(), gTermsText->size()).size()) : 0;
    const int last = count > kTextObjects ? count - kTextObjects : 0;
    int first = mFirstLine + lines;
    if (first > last) first = last;
    if (first < 0) first = 0;
    mFirstLine = first;
    Show();
}

void FEOnlineTOS::Show() {
    std::vector<std::vector<uint16_t>> lines;
    if (gTermsText != nullptr) lines = SplitTermsLines(gTermsText->data(), gTermsText->size());
    // Each of the twelve objects is written on each draw; those past the end of the text get an
    // empty string, which removes what an earlier draw left there.
    for (int i = 0; i < kTextObjects; ++i) {
        const size_t index = size_t(mFirstLine) + size_t(i);
        std::vector<uint16_t> line = index < lines.size() ? lines[index] : std::vector<uint16_t>();
        // The split lines carry no terminator, and the string call receives only a pointer.
        line.push_back(0);
        FEngSetString(Find(mPackage, "MESSAGE_TEXT_%d", i + 1), line.data());
    }
}

void FEOnlineTOS::NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                                      FEPackage* package) {
    switch (message) {
    case kScrollUp:
    case kScrollDown:
        Scroll(message == kScrollUp ? -kScrollLines : kScrollLines);
        mLastScroll = int32_t(RealTimeTicks);
        break;
    case kHeldUp:
    case kHeldDown:
        // Only a press stamps mLastScroll. After a press at tick 10000, held messages up to 12000
        // are ignored, and from 12001 each one scrolls, since repeats do not restart the delay.
        if (int32_t(RealTimeTicks) - mLastScroll > kHeldDelayTicks)
            Scroll(message == kHeldUp ? -kScrollLines : kScrollLines);
        break;
    default:
        break;
    }
    // The base class receives each message, including the scroll messages handled above.
    MenuScreen::NotificationMessage(message, object, controllerMask, package);
}

MenuScreen* CreateFePCOptions(const ScreenConstructorData& data) {
    return new FePCOptions(data);
}

MenuScreen* CreateFEOnlineTOS(const ScreenConstructorData& data) {
    return new FEOnlineTOS(data);
}
