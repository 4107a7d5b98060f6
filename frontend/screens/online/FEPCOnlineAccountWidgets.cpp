/*
 * Shows and steps the input fields, toggles and suggested names of the PC account forms. A Draw
 * writes the widget's present value into its value text, or the disabled text in its place, and a
 * toggle's OnMessage changes the value on left or right and then redraws. A month widget keeps a
 * pointer to a day widget and pushes its own length onto it, so the day must stay alive as long as
 * the month handles messages. The country widget copies what it needs while it is constructed and
 * reads only its own entries afterwards.
 */
#include "frontend/screens/online/FEPCOnlineAccountWidgets.h"

#include "core/Hash.h"
#include "frontend/engine/framework/FEStateManager.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/text/Localizer.h"
#include "online/service/framework/AccountDetails.h"

#include <cstring>

namespace {

constexpr uint32_t kHighlight = FEHashUpper("HIGHLIGHT");
constexpr uint32_t kUnhighlight = FEHashUpper("UNHIGHLIGHT");

// The ten countries offered first, compared as exact codes.
constexpr const char* kLeadingCountries[] = {"CA", "CL", "FI", "FR", "DE", "GR", "KR", "ES", "GB", "US"};

bool IsLeadingCountry(const char* code) {
    for (const char* leading : kLeadingCountries)
        if (std::strcmp(code, leading) == 0) return true;
    return false;
}

void ShowDisabled(FEObject* valueText) {
    FEngSetLanguageHash(valueText, PCAccountTexts::kDisabledValue);
}

} // namespace

// Steps over whole characters, so a cut never leaves half a sequence. A character is dropped when
// it would take the terminator's place: with size 5, characters of one, two and one bytes fill
// four bytes, and a three-byte one after them no longer fits. Null text gives an empty string; a
// null out or a size below 1 writes nothing.
void CopyUtf8Characters(char* out, int size, const char* text, int textSize, int limit) {
    if (out == nullptr || size <= 0) return;
    int n = 0;
    int characters = 0;
    if (text != nullptr) {
        while (n < textSize && text[n] != '\0') {
            // A character is its lead byte and the continuation bytes after it.
            int length = 1;
            while (n + length < textSize && (uint8_t(text[n + length]) & 0xC0) == 0x80)
                ++length;
            if (characters == limit || n + length >= size) break;
            n += length;
            ++characters;
        }
        std::memcpy(out, text, size_t(n));
    }
    out[n] = '\0';
}

// --- inputs ------------------------------------------------------------------

void FEOnlineAccountInputWidget::Draw() {
    if (!enabled) return ShowDisabled(valueText);
    FEPrintfObject(valueText, "{0:s}", static_cast<const char*>(text));
}

void FEOnlineAccountInputWidget::OnMessage(const char* name, uint32_t message) {
    // Only the two stepping messages are held back; the rest still reach the base class while the
    // field is disabled.
    if (!enabled && (message == FEStateMessages::kLeft || message == FEStateMessages::kRight)) return;
    FEInputWidget::OnMessage(name, message);
}

void FEOnlineAccountPasswordWidget::Draw() {
    if (!enabled) return ShowDisabled(valueText);
    char stars[kTextSize] = {};
    // The cap at kTextSize - 1 leaves the last byte of the zeroed array as the terminator.
    const size_t length = strnlen(text, kTextSize - 1);
    std::memset(stars, '*', length);
    FEPrintfObject(valueText, "{0:s}", static_cast<const char*>(stars));
}

// --- toggles -----------------------------------------------------------------

FEOnlineAccountNumberToggleWidget::FEOnlineAccountNumberToggleWidget(uint32_t labelHash, int lo, int hi,
                                                                     int v)
    : FEToggleWidget(labelHash, true, v < lo ? lo : (v > hi ? hi : v)), minimum(lo), maximum(hi) {}

void FEOnlineAccountNumberToggleWidget::Draw() {
    if (!enabled) return ShowDisabled(valueText);
    // Room for four digits and the terminator, as a year needs; snprintf cuts a longer number.
    char number[5] = {};
    std::snprintf(number, sizeof number, "%d", value);
    FEPrintfObject(valueText, "{0:s}", static_cast<const char*>(number));
}

// With a range of 1 to 12, left from 1 gives 0, which is below the minimum and becomes 12; right
// from 12 gives 13 and becomes 1. Other messages return before the redraw.
void FEOnlineAccountNumberToggleWidget::OnMessage(const char*, uint32_t message) {
    if (message == FEStateMessages::kLeft)
        value = value - 1 < minimum ? maximum : value - 1;
    else if (message == FEStateMessages::kRight)
        value = value + 1 > maximum ? minimum : value + 1;
    else
        return;
    Draw();
}

// Only ever lowers the value: a day of 31 becomes 28 under a maximum of 28 and stays 28 when the
// maximum rises again. It does not redraw, so the caller has to.
void FEOnlineAccountNumberToggleWidget::SetMaximum(int hi) {
    maximum = hi;
    if (value > maximum) value = maximum;
}

// Only stores the day widget. The day's maximum is not touched until GovernDay runs, so whoever
// builds the pair calls it if the first month has to bound the day.
FEOnlineAccountMonthToggleWidget::FEOnlineAccountMonthToggleWidget(uint32_t labelHash, int month,
                                                                   FEOnlineAccountNumberToggleWidget* d)
    : FEOnlineAccountNumberToggleWidget(labelHash, 1, 12, month), day(d) {}

// Expects 1 to 12; a number outside that range also gets 31.
int FEOnlineAccountMonthToggleWidget::DaysIn(int month) {
    if (month == 2) return 28;
    if (month == 4 || month == 6 || month == 9 || month == 11) return 30;
    return 31;
}

void FEOnlineAccountMonthToggleWidget::GovernDay() {
    if (day == nullptr) return;
    day->SetMaximum(DaysIn(value));
    day->Draw();
}

void FEOnlineAccountMonthToggleWidget::OnMessage(const char* name, uint32_t message) {
    // The base steps the month first, because GovernDay reads the new value: going right from 3
    // with day 31 makes the month 4 and the day 30.
    FEOnlineAccountNumberToggleWidget::OnMessage(name, message);
    if (message == FEStateMessages::kLeft || message == FEStateMessages::kRight) GovernDay();
}

void FEOnlineAccountYesNoToggleWidget::Draw() {
    if (!enabled) return ShowDisabled(valueText);
    FEngSetLanguageHash(valueText, value ? PCAccountTexts::kYes : PCAccountTexts::kNo);
}

void FEOnlineAccountYesNoToggleWidget::OnMessage(const char*, uint32_t message) {
    if (message != FEStateMessages::kLeft && message != FEStateMessages::kRight) return;
    // With two values, left and right do the same. Any non-zero value counts as yes and turns into
    // 0.
    value = value ? 0 : 1;
    Draw();
}

FEOnlineAccountCountrySelectWidget::FEOnlineAccountCountrySelectWidget(uint32_t labelHash,
                                                                       const Zorv::CountryList* countries,
                                                                       const char* storedCode)
    : FEToggleWidget(labelHash, true, 0) {
    const int count = countries != nullptr ? countries->Count() : 0;
    if (count <= 0) return;
    // Room for the whole list plus the leading group, so adding entries does not reallocate.
    entries.reserve(size_t(count) + 10);
    auto add = [&](const Zorv::CountryInfo& info) {
        Entry entry{};
        CopyUtf8Characters(entry.description, int(sizeof entry.description), info.description,
                           int(sizeof info.description), kDescriptionLength);
        std::memcpy(entry.code, info.isoCode, sizeof entry.code);
        // Forces a terminator, so a code keeps at most three letters.
        entry.code[sizeof entry.code - 1] = '\0';
        entries.push_back(entry);
    };
    // The leading group keeps at most ten entries, so the array never holds
    // more than count + 10.
    for (int i = 0; i < count && entries.size() < 10; ++i) {
        const Zorv::CountryInfo* info = countries->Entry(i);
        if (info == nullptr) continue;
        char code[4] = {};
        // Three bytes into a zeroed array of four are terminated whatever the source holds, as the
        // strcmp in IsLeadingCountry needs.
        std::memcpy(code, info->isoCode, 3);
        if (IsLeadingCountry(code)) add(*info);
    }
    // The leading countries are added a second time here, in their ordinary place.
    for (int i = 0; i < count; ++i)
        if (const Zorv::CountryInfo* info = countries->Entry(i)) add(*info);
    // The search stops at the first match, so a stored code from the leading group selects the
    // entry near the top and not its repeat further down.
    for (size_t i = 0; storedCode != nullptr && i < entries.size(); ++i)
        if (std::strncmp(entries[i].code, storedCode, sizeof entries[i].code) == 0) {
            selected = int(i);
            break;
        }
}

const FEOnlineAccountCountrySelectWidget::Entry* FEOnlineAccountCountrySelectWidget::At(int index) const {
    return index >= 0 && index < Count() ? &entries[size_t(index)] : nullptr;
}

// The pointer leads into entries, which do not change after construction, so it holds for as long
// as the widget does.
const char* FEOnlineAccountCountrySelectWidget::SelectedCode() const {
    const Entry* entry = At(selected);
    return entry != nullptr ? entry->code : "";
}

void FEOnlineAccountCountrySelectWidget::Draw() {
    if (!enabled) return ShowDisabled(valueText);
    const Entry* entry = At(selected);
    FEPrintfObject(valueText, "{0:s}", entry != nullptr ? static_cast<const char*>(entry->description) : "");
}

void FEOnlineAccountCountrySelectWidget::OnMessage(const char*, uint32_t message) {
    // Without this, left on an empty list would set selected to -1.
    if (entries.empty()) return;
    const int count = Count();
    if (message == FEStateMessages::kLeft)
        selected = selected == 0 ? count - 1 : selected - 1;
    else if (message == FEStateMessages::kRight)
        selected = selected + 1 >= count ? 0 : selected + 1;
    else
        return;
    Draw();
}

// --- buttons -----------------------------------------------------------------

FEOnlineSuggestedNameWidget::FEOnlineSuggestedNameWidget(int n, const char* suggested)
    : FEButtonWidget(0, true, n), number(n) {
    // The array starts zeroed and its last byte is not written, so a longer name is cut but still
    // terminated.
    if (suggested != nullptr) std::strncpy(name, suggested, kNameSize - 1);
}

void FEOnlineSuggestedNameWidget::Draw() {
    if (!enabled) return ShowDisabled(valueText);
    FEPrintfObject(label, GetLocalizedString(PCAccountTexts::kSuggestionCaption), number);
    FEPrintfObject(valueText, "{0:s}", static_cast<const char*>(name));
}

void FEOnlineSuggestedNameWidget::Focus(const char* packageName) {
    // The value text holds the suggested name and gets its own highlight script here, before the
    // base class handles the focus; Unfocus mirrors this.
    FEngSetScript(valueText, kHighlight, true);
    FEButtonWidget::Focus(packageName);
}

void FEOnlineSuggestedNameWidget::Unfocus() {
    FEngSetScript(valueText, kUnhighlight, true);
    FEButtonWidget::Unfocus();
}
