#include "game/program/JukeboxWiring.h"

#include "audio/game/music/Jukebox.h"
#include "frontend/dal/DALOptionsRecord.h"
#include "frontend/screens/shell/FEJukebox.h"
#include "game/main/GameMain.h"
#include "save/MemcardFiles.h"

namespace {

class AudioJukeboxHooks final : public JukeboxHooks {
public:
    const char* TrackName(uint32_t trackKey) override {
        const int index = FindMusicTrackByKey(trackKey);
        const char* name = nullptr;
        if (index < 0 || !GetMusicTrack(index, nullptr, &name, nullptr)) return nullptr;
        return name;
    }
    void RebuildTrackMask(int value) override { BuildJukeboxTrackMask(true, value); }
};

void RebuildMask(int playMode) {
    BuildJukeboxTrackMask(true, playMode);
}

// The profile is made before the vaults load, so its jukebox is built from
// the music data once the global vaults are in, after the step's own work;
// the playable-track mask follows it.
InitHook gFrontEndVaultStep = nullptr;
bool BuildJukebox(GameStartup& startup) {
    if (gFrontEndVaultStep != nullptr && !gFrontEndVaultStep(startup)) return false;
    if (EnsureJukeboxDefaults()) RebuildMask(1);
    return true;
}

} // namespace

void InstallJukeboxWiring() {
    static AudioJukeboxHooks hooks;
    JukeboxHooksService::Install(&hooks);
    QZ::Memcard::MemcardGameHooks game = QZ::Memcard::GetMemcardGameHooks();
    game.rebuildJukeboxMask = &RebuildMask;
    QZ::Memcard::SetMemcardGameHooks(game);
    if (InitHook previous = SetInitHook(InitStep::FrontEndVault, &BuildJukebox); previous != &BuildJukebox)
        gFrontEndVaultStep = previous;
}
