#pragma once
// The screens of the options tree's side flows: the display-mode screen
// ("FePCOptions.fng", one row per option, the display mode's text read
// through the data-access layer) and the terms-of-service viewer
// ("FEOnlineTOS.fng", twelve lines of the text at a time in its string
// objects, scrolled by eleven lines with the triggers). Game thread only.
#include "frontend/engine/widgets/ArrayScroller.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// A row of the display-mode screen: the option's data id.
class PCOptionDatum : public ArrayDatum {
public:
    explicit PCOptionDatum(int32_t dalId) : ArrayDatum(0, uint32_t(dalId)), mDalId(dalId) {}
    int32_t mDalId;
};

// A visible row: "UNDER_SCROLL_%d" with its "SCROLL_DATA_%d" value and
// "SCROLL_HEADER_%d" label.
class PCOptionSlot : public ArraySlot {
public:
    PCOptionSlot(FEObject* row, FEObject* data, FEObject* header)
        : ArraySlot(row), mData(data), mHeader(header) {}
    void Update(ArrayDatum* item, bool selected, FEObject* cursor) override;

private:
    FEObject* mData;
    FEObject* mHeader;
};

class FePCOptions : public ArrayScrollerMenu {
public:
    static constexpr const char* kPackage = "FePCOptions.fng";
    static constexpr uint32_t kTitleObject = 0x79C0F990u, kTitleText = 0xAB6B751Cu;
    explicit FePCOptions(const ScreenConstructorData& data);
    ~FePCOptions() override;
    static FePCOptions* Get();
    // The title, one row for the option, the first row selected.
    void Fill(int32_t dalId);
    void RefreshRows();
};

// The terms text as the viewer's lines: split at '\n' (a '\r' before it
// dropped), in order; an empty text has no line.
std::vector<std::vector<uint16_t>> SplitTermsLines(const uint16_t* text, size_t length);

class FEOnlineTOS : public MenuScreen {
public:
    static constexpr const char* kPackage = "FEOnlineTOS.fng";
    static constexpr int kTextObjects = 12;
    static constexpr int kScrollLines = 11;
    explicit FEOnlineTOS(const ScreenConstructorData& data);
    ~FEOnlineTOS() override;
    static FEOnlineTOS* Get();
    // The text the next viewer shows (not owned; null for none).
    static void SetText(const std::vector<uint16_t>* text);
    void NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                             FEPackage* package) override;
    // The first line shown; scrolling moves it by lines, within the text.
    int GetFirstLine() const { return mFirstLine; }
    void Scroll(int lines);

private:
    void Show();
    int mFirstLine = 0;
    int32_t mLastScroll = 0;
};

MenuScreen* CreateFePCOptions(const ScreenConstructorData& data);
MenuScreen* CreateFEOnlineTOS(const ScreenConstructorData& data);
