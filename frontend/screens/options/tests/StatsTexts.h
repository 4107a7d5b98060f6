#pragma once
// The data layer's texts through the front end's formatter and language
// tables, as the program installs them.
#include "frontend/dal/DALServices.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/text/Localizer.h"

namespace statstest {

class FormattedTexts final : public DALTexts {
public:
    const char* GetText(uint32_t key) override { return GetLocalizedString(key); }
    bool HasText(uint32_t key) override { return IsLanguageStringPresent(key); }
    int32_t GetCurrentLanguage() override { return 0; }
    bool FormatNumbers(char*, int, uint32_t, const int32_t*, int) override { return false; }
    int Format(char* out, int size, const char* format, const DALFormatArg* args, int count) override {
        FEFormatArg typed[4] = {0, 0, 0, 0};
        for (int i = 0; i < count && i < 4; ++i)
            typed[i] = args[i].kind == DALFormatArg::kInt     ? FEFormatArg(args[i].i)
                       : args[i].kind == DALFormatArg::kFloat ? FEFormatArg(args[i].d)
                                                              : FEFormatArg(args[i].s);
        return FEvsnprintf(out, size, format, FEFormatArgs{typed, count < 4 ? count : 4});
    }
};

} // namespace statstest
