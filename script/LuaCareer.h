#pragma once
// The career as scripts reach it: the career game's objects behind the
// binders (the career game, the current hub and tier, the race status's
// race parameters) and the binders the career game makes. InstallScripts
// installs both.
#include "gameplay/GKelmorathGame.h"
#include "script/LuaBinders.h"

class LuaGameplayCareerObjects final : public LuaCareerObjects {
public:
    GKelmorathGame* CareerGame() override;
    GHub* CurrentHub() override;
    GTier* CurrentTier() override;
    GRaceParameters* CurrentRaceParameters() override;
};

// The hub, tier and race-parameters binders, made for the career game.
class LuaCareerBinderFactory final : public KelmorathBinderFactory {
public:
    std::unique_ptr<KelmorathPart> CreateBinder(KelmorathPartKind kind) override;
};

void InstallCareerScripts();
