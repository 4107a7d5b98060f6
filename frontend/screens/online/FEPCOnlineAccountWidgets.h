#pragma once
// The widgets of the PC account screens: text and password inputs, number,
// month, yes/no and country toggles, suggested names and plain buttons. Each
// disabled widget shows the "not available" text as its value.
#include "frontend/engine/widgets/FEWidget.h"

#include <cstdint>
#include <vector>

namespace Zorv {
class CountryList;
}

namespace PCAccountTexts {
inline constexpr uint32_t kDisabledValue = 0xA81FC6A4u;
inline constexpr uint32_t kYes = 0x70E01038u;
inline constexpr uint32_t kNo = 0x417B25E4u;
inline constexpr uint32_t kSuggestionCaption = 0x7FA33038u;
} // namespace PCAccountTexts

class FEOnlineAccountInputWidget : public FEInputWidget {
public:
    using FEInputWidget::FEInputWidget;
    void Draw() override;
    // Left and right do nothing while disabled.
    void OnMessage(const char* packageName, uint32_t message) override;
};

class FEOnlineAccountPasswordWidget : public FEInputWidget {
public:
    using FEInputWidget::FEInputWidget;
    // One "*" per character: the password itself is never drawn.
    void Draw() override;
};

class FEOnlineAccountNumberToggleWidget : public FEToggleWidget {
public:
    FEOnlineAccountNumberToggleWidget(uint32_t labelHash, int minimum, int maximum, int value);
    void Draw() override;
    // Left steps down and right up, each wrapping at the range's ends.
    void OnMessage(const char* packageName, uint32_t message) override;
    void SetMaximum(int maximum);

    int minimum;
    int maximum;
};

// The month also bounds the day it governs (no leap years).
class FEOnlineAccountMonthToggleWidget : public FEOnlineAccountNumberToggleWidget {
public:
    FEOnlineAccountMonthToggleWidget(uint32_t labelHash, int month, FEOnlineAccountNumberToggleWidget* day);
    void OnMessage(const char* packageName, uint32_t message) override;
    // The days of the month.
    static int DaysIn(int month);
    // Applies the month's length to the day widget and redraws it.
    void GovernDay();

    FEOnlineAccountNumberToggleWidget* day;
};

class FEOnlineAccountYesNoToggleWidget : public FEToggleWidget {
public:
    FEOnlineAccountYesNoToggleWidget(uint32_t labelHash, bool flag) : FEToggleWidget(labelHash, true, flag) {}
    void Draw() override;
    void OnMessage(const char* packageName, uint32_t message) override;
    bool Flag() const { return value != 0; }
};

// The countries offered for an account: first the ten common countries in
// the list's order, then the whole list in its order.
class FEOnlineAccountCountrySelectWidget : public FEToggleWidget {
public:
    static constexpr int kDescriptionLength = 64;
    struct Entry {
        char description[kDescriptionLength * 4 + 1]; // up to 64 UTF-8 characters
        char code[4];
    };

    // countries may be null (an empty list); storedCode picks the first
    // selected entry (the first entry when none has it).
    FEOnlineAccountCountrySelectWidget(uint32_t labelHash, const Zorv::CountryList* countries,
                                       const char* storedCode);
    void Draw() override;
    void OnMessage(const char* packageName, uint32_t message) override;

    int Count() const { return int(entries.size()); }
    int Selected() const { return selected; }
    // The selected entry's code ("" for an empty list).
    const char* SelectedCode() const;
    const Entry* At(int index) const;

private:
    std::vector<Entry> entries;
    int selected = 0;
};

class FEOnlineSuggestedNameWidget : public FEButtonWidget {
public:
    static constexpr int kNameSize = 32;
    FEOnlineSuggestedNameWidget(int number, const char* name);
    void Draw() override;
    void Focus(const char* packageName) override;
    void Unfocus() override;

    int number;
    char name[kNameSize] = {};
};

class FEOnlineAccountButtonWidget : public FEButtonWidget {
public:
    explicit FEOnlineAccountButtonWidget(uint32_t labelHash) : FEButtonWidget(labelHash, true, 0) {}
};

// The first `limit` UTF-8 characters of text into out (size bytes), never
// past a terminator or the source's own size.
void CopyUtf8Characters(char* out, int size, const char* text, int textSize, int limit);
