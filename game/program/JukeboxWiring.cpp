#include "game/program/JukeboxWiring.h"

#include "audio/game/music/Jukebox.h"
#include "frontend/screens/shell/FEJukebox.h"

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

} // namespace

void InstallJukeboxWiring() {
    static AudioJukeboxHooks hooks;
    JukeboxHooksService::Install(&hooks);
}
