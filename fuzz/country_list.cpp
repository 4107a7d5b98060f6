// The online service's country list reaches the account form as it arrives:
// any count of entries with any description and code bytes (no terminator
// promised) must build a bounded select list, step through it and answer the
// registration-age test, never reading past an entry.
#include "frontend/engine/framework/FEStateManager.h"
#include "frontend/screens/online/FEPCOnlineAccountWidgets.h"
#include "online/service/AccountService.h"
#include "online/service/framework/AccountDetails.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    char stored[4];
    std::memcpy(stored, data, 3);
    stored[3] = '\0';
    const uint8_t steps = data[3];
    const int32_t day = 1 + data[4] % 31, month = 1 + data[5] % 12,
                  year = 1900 + (data[6] | data[7] << 8) % 109;
    data += 8;
    size -= 8;

    Zorv::CountryList list;
    while (size >= sizeof(Zorv::CountryInfo)) {
        Zorv::CountryInfo info;
        std::memcpy(&info, data, sizeof info);
        if (!list.Add(info)) break;
        data += sizeof info;
        size -= sizeof info;
    }
    FEOnlineAccountCountrySelectWidget select(0, &list, stored);
    const int count = list.Count();
    if (select.Count() > count + 10 || (count > 0 && select.Count() < count)) __builtin_trap();
    for (int i = 0; i < select.Count(); ++i) {
        const FEOnlineAccountCountrySelectWidget::Entry* e = select.At(i);
        if (std::strlen(e->description) >= sizeof e->description || std::strlen(e->code) > 3)
            __builtin_trap();
    }
    for (int i = 0; i < steps; ++i) {
        select.OnMessage("", (i & 1) != 0 ? FEStateMessages::kLeft : FEStateMessages::kRight);
        if (select.Count() > 0 && (select.Selected() < 0 || select.Selected() >= select.Count()))
            __builtin_trap();
    }
    (void)list.MeetsRegistrationAge(select.SelectedCode(), day, month, year);
    (void)list.MeetsRegistrationAge(stored, day, month, year);
    return 0;
}
