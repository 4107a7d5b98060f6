#pragma once
// What the engine wrapper and its game interface reach in the front-end
// parts above them: the package data records of the package manager (each
// holds a package's file image, the caller's value, a render flag and the
// package's screen) and the root screen manager, the HUDs and the game
// parts the modal packages pause. The program entry installs the owners once
// they exist; until then the null implementations answer:
//   package records   none exist (the engine's own package list answers);
//   front-end game    player 0 on port 0, no pad bits, no disc error, no solo
//                     package, no race status, nothing to hide or pause.
#include "frontend/engine/fe/FEPackage.h"

#include "core/Service.h"

#include <cstdint>

class FEPackageRecords {
public:
    virtual ~FEPackageRecords() = default;
    // True once the first record exists.
    virtual bool Exists() = 0;
    // The record's (decompressed) package image; null when it has none.
    virtual const unsigned char* GetImage(const char* name, uint32_t* size) = 0;
    virtual void SetCallerValue(const char* name, uint32_t value) = 0;
    // The loaded package of the record of that name, or null.
    virtual FEPackage* FindLoaded(const char* name) = 0;
    // False when the package has no record or its render flag is clear.
    virtual bool RendersPackage(FEPackage* package) = 0;
    // The record takes the loaded package (and creates its screen), or lets
    // it go (and deletes the screen).
    virtual void PackageLoaded(FEPackage* package) = 0;
    virtual void PackageUnloaded(FEPackage* package) = 0;
    // A message for the package's screen, and for its interface-sound hook.
    virtual void DeliverToScreen(uint32_t message, FEObject* object, uint32_t controller,
                                 FEPackage* package) = 0;
    virtual void ScreenSound(uint32_t message, FEObject* object, uint32_t controller, FEPackage* package) = 0;
    // A message for every screen (the root's frame broadcasts); every
    // record's package released (the front end's shut-down).
    virtual void BroadcastToScreens(uint32_t) {}
    virtual void ReleaseAll(bool) {}
};

class NullFEPackageRecords final : public FEPackageRecords {
public:
    bool Exists() override { return false; }
    const unsigned char* GetImage(const char*, uint32_t* size) override {
        *size = 0;
        return nullptr;
    }
    void SetCallerValue(const char*, uint32_t) override {}
    FEPackage* FindLoaded(const char*) override { return nullptr; }
    bool RendersPackage(FEPackage*) override { return false; }
    void PackageLoaded(FEPackage*) override {}
    void PackageUnloaded(FEPackage*) override {}
    void DeliverToScreen(uint32_t, FEObject*, uint32_t, FEPackage*) override {}
    void ScreenSound(uint32_t, FEObject*, uint32_t, FEPackage*) override {}
};

using FEPackageRecordsService = Service<FEPackageRecords, NullFEPackageRecords>;

class FEGameLink {
public:
    virtual ~FEGameLink() = default;
    // The root screen manager: its current player (above 3: all of them),
    // the controller port of a player, the OR of the pad bits of the
    // front-end action rows live for a port, clearing the rows for port 0,
    // and its event handler.
    virtual int CurrentPlayer() = 0;
    virtual int PlayerPort(int player) = 0;
    virtual uint32_t FrontEndPadBits(uint32_t port) = 0;
    virtual void ClearFrontEndActions() = 0;
    virtual void RootHandleEvent(int event) = 0;
    // The disc-error prompt is up; the one package drawn alone (hash, 0: none).
    virtual bool DiscErrorShown() = 0;
    virtual uint32_t SoloPackageHash() = 0;
    // The alternative controller configuration setting.
    virtual bool AlternativeControls() = 0;
    // Every HUD hidden.
    virtual void HideHuds() = 0;
    // The running in-game cinematic paused or resumed.
    virtual void PauseCinematic(bool pause) = 0;
    // A race status exists (the colour override of race packages).
    virtual bool RaceStatusExists() = 0;
};

class NullFEGameLink final : public FEGameLink {
public:
    int CurrentPlayer() override { return 0; }
    int PlayerPort(int player) override { return player; }
    uint32_t FrontEndPadBits(uint32_t) override { return 0; }
    void ClearFrontEndActions() override {}
    void RootHandleEvent(int) override {}
    bool DiscErrorShown() override { return false; }
    uint32_t SoloPackageHash() override { return 0; }
    bool AlternativeControls() override { return false; }
    void HideHuds() override {}
    void PauseCinematic(bool) override {}
    bool RaceStatusExists() override { return false; }
};

using FEGameLinkService = Service<FEGameLink, NullFEGameLink>;

// The movies of a package: started when it has loaded (its first Movie
// object plays), stopped when it unloads. Without an owner no movie plays.
class FEPackageMovies {
public:
    virtual ~FEPackageMovies() = default;
    virtual void StartMovies(FEPackage* package) = 0;
    virtual void StopMovies(FEPackage* package) = 0;
};

class NullFEPackageMovies final : public FEPackageMovies {
public:
    void StartMovies(FEPackage*) override {}
    void StopMovies(FEPackage*) override {}
};

using FEPackageMoviesService = Service<FEPackageMovies, NullFEPackageMovies>;
