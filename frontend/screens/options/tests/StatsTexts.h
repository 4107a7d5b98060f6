#pragma once
// What the statistics screens' tests share: the data layer's texts through
// the front end's formatter and language tables (as the program installs
// them), and the records package's objects.
#include "frontend/dal/DALServices.h"
#include "frontend/engine/fe/FEObject.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/screens/options/FECareerStats.h"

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

inline FEObject* Object(uint32_t hash) {
    return FEngFindObject(FECareerStatsStateManager::kPackage, hash);
}

// The language hash a String of the records package shows (0 for others).
inline uint32_t LanguageOf(uint32_t hash) {
    const FEObject* o = Object(hash);
    return o != nullptr && o->type == FEObjType_String ? static_cast<const FEString*>(o)->languageHash : 0;
}

} // namespace statstest
