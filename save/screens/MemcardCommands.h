#pragma once
// The memory-card commands the front end runs through the data-access layer,
// and the front end's hooks they answer: a language change loads the
// memory-card texts of the new language, the hub map keeps the data it has
// through a save, and the hub's reward screens redeem their markers through
// the career's marker system.
//
// Game thread only.
#include "frontend/dal/DALInterface.h"

#include <cstdint>

namespace DALMemcardCommands {

// Has the memory-card manager take the memory-card texts of a language.
class LoadMemcardLanguage : public DLCommandObject {
public:
    explicit LoadMemcardLanguage(int32_t language) : mLanguage(language) {}
    bool Execute() override;
    int32_t mLanguage;
};

// Sets the memory-card manager's do-not-default flag: a failed load leaves
// the records' values alone until the manager is reset.
class SetDoNotDafaultData : public DLCommandObject {
public:
    explicit SetDoNotDafaultData(bool flag) : mFlag(flag) {}
    bool Execute() override;
    bool mFlag;
};

} // namespace DALMemcardCommands

namespace QZ::Memcard {

// Installs the front end's memory-card language command, the hub map's save
// hooks and the hub's reward hooks, and the gameplay layer's marker
// rewards.
void InstallMemcardFrontEndServices();

} // namespace QZ::Memcard
