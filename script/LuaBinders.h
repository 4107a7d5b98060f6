#pragma once
// The three binders of the career objects: each registers its class's script
// methods when a script library is registered and answers for its global
// name ("GHub", "GTier", "GRaceParameters") with the object current at that
// read. The career game creates them in that order and keeps them for its
// life; the objects they name are reached through LuaCareerObjects.
#include "core/Service.h"
#include "core/UCOM.h"
#include "script/LuaBindable.h"
#include "script/LuaLibrary.h"

class GKelmorathGame;
class GHub;
class GTier;
class GRaceParameters;

// The career objects the binders hand to scripts. The career game installs
// its own; until then there are none.
class LuaCareerObjects {
public:
    virtual ~LuaCareerObjects() = default;
    virtual GKelmorathGame* CareerGame() = 0;
    virtual GHub* CurrentHub() = 0;
    virtual GTier* CurrentTier() = 0;
    // The race parameters of the race status.
    virtual GRaceParameters* CurrentRaceParameters() = 0;
};

class NullLuaCareerObjects final : public LuaCareerObjects {
public:
    GKelmorathGame* CareerGame() override { return nullptr; }
    GHub* CurrentHub() override { return nullptr; }
    GTier* CurrentTier() override { return nullptr; }
    GRaceParameters* CurrentRaceParameters() override { return nullptr; }
};

using LuaCareerObjectsService = Service<LuaCareerObjects, NullLuaCareerObjects>;

// The method registrars of each binder's classes, filled by the owners of
// those classes at start-up.
enum class LuaBinderKind : uint8_t { Hub, Tier, RaceParameters, Count };
void AddLuaBinderMethods(LuaBinderKind kind, LuaRegistrar registrar);

struct LuaBinderMethodsRegistration {
    LuaBinderMethodsRegistration(LuaBinderKind kind, LuaRegistrar registrar) {
        AddLuaBinderMethods(kind, registrar);
    }
};

class LuaBinder : public UCOM::Object, public ILuaBindable {
public:
    void Bind(lua_State* state) override;
    int Push(lua_State* state) override;

protected:
    LuaBinder(LuaBinderKind kind, const char* name) : ILuaBindable(this), mKind(kind), mName(name) {}
    virtual void* Current() = 0;

private:
    LuaBinderKind mKind;
    const char* mName; // the global name and the class name
};

// Binds the global KelmorathGame ("GKelmorathGame") and the methods of
// "GKelmorathGame" and "GHub"; answers for "GHub".
class LuaHubBinder final : public LuaBinder {
public:
    LuaHubBinder() : LuaBinder(LuaBinderKind::Hub, "GHub") {}
    void Bind(lua_State* state) override;

private:
    void* Current() override;
};

// Binds the methods of "GTier"; answers for "GTier".
class LuaTierBinder final : public LuaBinder {
public:
    LuaTierBinder() : LuaBinder(LuaBinderKind::Tier, "GTier") {}

private:
    void* Current() override;
};

// Binds GRaceParameters.GetKnockoutsPerLap; answers for "GRaceParameters".
class LuaRaceParametersBinder final : public LuaBinder {
public:
    LuaRaceParametersBinder() : LuaBinder(LuaBinderKind::RaceParameters, "GRaceParameters") {}

private:
    void* Current() override;
};

// The three binders in their order, as the career game holds them.
struct LuaCareerBinders {
    LuaHubBinder hub;
    LuaTierBinder tier;
    LuaRaceParametersBinder raceParameters;
};
