/*
 * Chooses the next music track for the music sound object and publishes its title, artist and
 * album to the front end. One file-wide selection holds two 64-bit sets, the enabled tracks and
 * those still to play in this cycle, plus the chosen and current track. BuildJukeboxTrackMask
 * fills the sets from the front end's jukebox entries, ChooseTrack draws from them or takes a
 * requested event code, and UpdateNowPlaying then reads the chosen track. Names and event codes
 * come from the track collections listed by the sound system's music collection. Separate helpers
 * answer questions about the current hub's track and the race standings.
 */
#include "audio/game/music/Jukebox.h"

#include "attrib/Gen.h"
#include "audio/game/QZXSound.h"
#include "audio/game/SFXObj_Music.h"
#include "audio/game/SoundServices.h"
#include "audio/game/music/MusicLibrary.h"
#include "core/Hash.h"
#include "core/Random.h"
#include "core/Timer.h"
#include "gameplay/AttribRead.h"
#include "gameplay/GHub.h"
#include "gameplay/GKelmorathGame.h"
#include "gameplay/GOpponent.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/GRacerInfo.h"

#include <cstring>

namespace {

// Shared by all the selection functions below. Bit t of a set stands for the jukebox entry whose
// track is t, and a chosen value of -1 means nothing has been picked.
JukeboxSelection gSelection;

constexpr uint32_t kTrackNumberKey = 0xF77B36C2u;
// A track collection's layout: the name in word 3, the event code in word 8.
constexpr uint32_t kTrackNameOffset = 12;
constexpr uint32_t kTrackEventOffset = 32;

// Modes 1 to 3 put a track in the enabled set; 0 and any other value keep it out.
bool Enabled(const AudioJukeboxEntry& e) {
    return e.mode >= 1 && e.mode <= 3;
}

// Must be checked before Bit, because shifting a 64-bit value by a negative amount or by 64 and
// more is undefined. It also turns away -1.
bool InSet(int track) {
    return track >= 0 && track < 64;
}

uint64_t Bit(int track) {
    return uint64_t(1) << track;
}

// Clamped to 0..40, so a count of 55 becomes 40 and a negative one gives empty loops.
int JukeboxCount() {
    const int n = AudioService<AudioFrontEndServices>().JukeboxCount();
    return n < 0 ? 0 : (n > 40 ? 40 : n);
}

// The entry is cleared first, so a failed call leaves no values from an earlier one.
bool JukeboxEntry(int i, AudioJukeboxEntry& out) {
    out = {};
    return AudioService<AudioFrontEndServices>().GetJukeboxEntry(i, out);
}

// The music collection of the sound system's collection, or an unbound instance.
Attrib::Instance MusicCollection() {
    const QZXSound* sound = QZXSound::Get();
    if (sound == nullptr || sound->mRootCollection == nullptr || !sound->mRootCollection->IsValid())
        return {};
    const auto* ref = static_cast<const Attrib::RefSpec*>(
        sound->mRootCollection->GetAttributePointer(kMusicCollectionKey, 0));
    if (ref == nullptr) return {};
    return Attrib::Instance(*ref);
}

// The sign is tested before the cast, since -1 as unsigned would be a huge index. The layout must
// hold at least 36 bytes, up to the end of the event code, which lets GetMusicTrack read both
// fields unchecked. On false, `out` may already have been replaced.
bool TrackCollection(int index, Attrib::Instance& out) {
    const Attrib::Instance music = MusicCollection();
    if (!music.IsValid() || index < 0 ||
        uint32_t(index) >= GameplayAttrib::ListLength(&music, kMusicTrackListKey))
        return false;
    const auto* ref =
        static_cast<const Attrib::RefSpec*>(music.GetAttributePointer(kMusicTrackListKey, uint32_t(index)));
    if (ref == nullptr) return false;
    out = Attrib::Instance(*ref);
    return out.IsValid() && Attrib::Gen::Fits(out.GetCollection(), 0, kTrackEventOffset + 4);
}

float CurrentVolume(const SFXObj_Music& music) {
    return music.VolumeOption();
}

} // namespace

GHub* CurrentMusicHub() {
    GKelmorathGame* game = GKelmorathGame::Get();
    return game != nullptr ? game->GetCurrentHub() : nullptr;
}

JukeboxSelection& TheJukeboxSelection() {
    return gSelection;
}

void ResetJukeboxSelection() {
    gSelection = JukeboxSelection();
}

// With `reset` a full cycle starts; without it, tracks already played stay out. For example,
// enabled {1,3,4} and remaining {3,7} give {3}: 7 is no longer enabled, and 4 waits for the next
// cycle.
void BuildJukeboxTrackMask(bool reset, int value) {
    JukeboxSelection& s = gSelection;
    s.lastValue = value;
    s.enabled = 0;
    s.enabledCount = 0;
    const int n = JukeboxCount();
    for (int i = 0; i < n; ++i) {
        AudioJukeboxEntry e;
        if (!JukeboxEntry(i, e) || !Enabled(e)) continue;
        // Counts every enabled entry, including one whose track number has no bit, so the count
        // can exceed the number of bits set.
        ++s.enabledCount;
        if (InSet(int(e.track))) s.enabled |= Bit(int(e.track));
    }
    s.remaining = reset ? s.enabled : (s.remaining & s.enabled);
    if (InSet(s.current)) s.remaining &= ~Bit(s.current);
}

// Returns the key of a random remaining track and stores its number in `chosen`. Callers detect an
// empty draw by `chosen` being -1, which is set before the first early return.
uint32_t PickJukeboxTrack(SFXObj_Music& music) {
    JukeboxSelection& s = gSelection;
    s.chosen = -1;
    if (music.mEnabledState == -1) return 0;
    // The second round exists only to draw again after the first found nothing left and refilled
    // the set.
    for (int round = 0; round < 2; ++round) {
        // In a speed race the excluded track leaves both sets.
        const GRaceStatus* race = GRaceStatus::Get();
        if (race != nullptr && race->IsRaceActive() && race->GetCurrentRaceMode() == 2) {
            const int n = JukeboxCount();
            for (int i = 0; i < n; ++i) {
                AudioJukeboxEntry e;
                if (!JukeboxEntry(i, e) || e.trackKey != kSpeedRaceExcludedTrack) continue;
                if (InSet(i)) {
                    s.enabled &= ~Bit(i);
                    s.remaining &= ~Bit(i);
                }
                break;
            }
        }
        // The draw never takes the track that just played while another
        // remains: a new cycle does not start with the last one's end.
        uint64_t pool = s.remaining;
        // With 5 current, a pool of {5,9} shrinks to {9}, while {5} alone stays, so a single
        // enabled track can repeat.
        if (InSet(s.current) && (pool & ~Bit(s.current)) != 0) pool &= ~Bit(s.current);
        int count = 0;
        for (int b = 0; b < 64; ++b)
            if ((pool & Bit(b)) != 0) ++count;
        TheAudioFrame.random = GetTicks();
        const int k = count > 0 ? int(RandomIntWithState(unsigned(count), TheAudioFrame.random)) : 0;
        if (count == 0 && s.enabledCount > 0 && s.enabled != 0 && round == 0) {
            // A new cycle.
            s.remaining = s.enabled;
            music.mFlags &= ~SFXObj_Music::kNoJukeboxTrack;
            continue;
        }
        // Finds the k-th set bit, counting from 0: pool {2,9} with k = 1 gives 9. An empty pool
        // leaves j at -1.
        int j = -1;
        for (int b = 0, seen = 0; b < 64; ++b)
            if ((pool & Bit(b)) != 0 && seen++ == k) {
                j = b;
                break;
            }
        if (j < 0) {
            music.mFlags |= SFXObj_Music::kNoJukeboxTrack;
            return 0;
        }
        s.chosen = j;
        s.remaining &= ~Bit(j);
        const int n = JukeboxCount();
        for (int i = 0; i < n; ++i) {
            AudioJukeboxEntry e;
            if (JukeboxEntry(i, e) && int64_t(e.track) == j) {
                music.mFlags &= ~SFXObj_Music::kNoJukeboxTrack;
                return e.trackKey;
            }
        }
        music.mFlags |= SFXObj_Music::kNoJukeboxTrack;
        return 0;
    }
    music.mFlags |= SFXObj_Music::kNoJukeboxTrack;
    return 0;
}

int MusicTrackCount() {
    const Attrib::Instance music = MusicCollection();
    return int(GameplayAttrib::ListLength(&music, kMusicTrackListKey));
}

// Each output pointer may be null, and none is written on false. The name is the pointer held in
// the collection's layout, not a copy of the text, so it depends on that data staying loaded.
bool GetMusicTrack(int index, int32_t* eventCode, const char** name, uint32_t* collectionKey) {
    Attrib::Instance track;
    if (!TrackCollection(index, track)) return false;
    // The fields are copied bytewise, which puts no alignment demand on their offsets.
    const auto* layout = static_cast<const uint8_t*>(track.GetLayoutPointer());
    if (eventCode != nullptr) std::memcpy(eventCode, layout + kTrackEventOffset, sizeof *eventCode);
    if (name != nullptr) {
        const char* text = nullptr;
        std::memcpy(&text, layout + kTrackNameOffset, sizeof text);
        *name = text != nullptr ? text : "";
    }
    if (collectionKey != nullptr) *collectionKey = track.GetCollectionKey();
    return true;
}

// Returns the first match in list order, or -1 when no track has the key.
int FindMusicTrackByKey(uint32_t key) {
    const int n = MusicTrackCount();
    for (int i = 0; i < n; ++i) {
        uint32_t k = 0;
        if (GetMusicTrack(i, nullptr, nullptr, &k) && k == key) return i;
    }
    return -1;
}

namespace {

// The event code of the track collection `key`, or -1 when the music
// collection does not list it.
int32_t EventCodeOfTrack(uint32_t key) {
    const int i = FindMusicTrackByKey(key);
    int32_t code = -1;
    if (i < 0 || !GetMusicTrack(i, &code, nullptr, nullptr)) return -1;
    return code;
}

} // namespace

// Code 0 asks for a random pick; any other code is returned as given, whether or not the
// collection lists it. A result of -1 means nothing to play. At zero volume it returns before
// touching any state.
int32_t ChooseTrack(SFXObj_Music& music, int32_t code) {
    JukeboxSelection& s = gSelection;
    if (CurrentVolume(music) == 0.0f) return -1;
    music.mFlags |= SFXObj_Music::kCollectionRead;
    const QZXSound* sound = QZXSound::Get();
    const int mode = sound != nullptr ? sound->mAudioMode : 0;
    if (mode != kAudioModeFrontEnd && mode != kAudioModeRace && mode != kAudioModeNoRace) return -1;
    MusicLibraryCalls& library = MusicLibrary();
    // A track about to play replaces the music's running events. With none
    // to play they stay: the front end asks every frame while its fallback
    // music plays, and clearing would cancel that music's starting event
    // before its first action ran.
    auto replaceEvents = [&] {
        music.mBlock.mBusy = 0;
        library.ClearAllEvents(kWayreaveAllMaps);
    };
    // Has to come before the pick, which resets `chosen` to -1 and relies on `current` to avoid
    // repeating the last track.
    if (s.chosen != -1) s.current = s.chosen;
    int32_t result = -1;
    if (code == 0) {
        const uint32_t key = PickJukeboxTrack(music);
        if (s.chosen == -1) return -1;
        replaceEvents();
        result = EventCodeOfTrack(key);
        music.mFlags &= ~SFXObj_Music::kInitialFlag;
        music.mPreviousEvent = 0;
    } else {
        replaceEvents();
        int found = -1;
        const int n = MusicTrackCount();
        for (int i = 0; i < n && found < 0; ++i) {
            int32_t c = -1;
            if (GetMusicTrack(i, &c, nullptr, nullptr) && c == code) found = i;
        }
        if (found >= 0) {
            s.chosen = found;
            music.mFlags &= ~SFXObj_Music::kInitialFlag;
            music.mPreviousEvent = 0;
        } else {
            s.remaining ^= uint64_t(1);
            s.chosen = 0;
        }
        result = code;
    }
    music.mTrackChanged = 1;
    if (music.mBlock.mStreamState == 3) library.Pause(music.mBlock.mStream, 0);
    // A pick or a listed code has just set mPreviousEvent to 0, so any nonzero current event
    // counts as a new track here.
    if (music.mCurrentEvent != music.mPreviousEvent) {
        music.mNewTrack[0] = 1;
        music.mNewTrack[1] = 0;
    }
    if (s.chosen != -1) s.current = s.chosen;
    return result;
}

// The id is the position in the table counted from 1, so 6111 gives 1 and 6080 gives 11.
// Reordering the table would change the ids; an unlisted number gives 0.
int TrackIdOfTrackNumber(int32_t trackNumber) {
    static const int32_t kTracks[] = {6111, 6140, 6170, 6150, 6000, 6100, 6071, 6050, 6131, 6090, 6080};
    for (int i = 0; i < int(sizeof kTracks / sizeof kTracks[0]); ++i)
        if (kTracks[i] == trackNumber) return i + 1;
    return 0;
}

int RaceTrackId() {
    GHub* hub = CurrentMusicHub();
    if (GRaceStatus::Get() == nullptr || hub == nullptr) return 0;
    // The whole flags value must match, so a hub with any additional flag also gives 0.
    if (GameplayAttrib::Read<int32_t>(hub, GHub::kFlags) != GHub::kCareerHubFlags) return 0;
    const Attrib::Gen::gameplay track(GameplayAttrib::Read<uint32_t>(hub, GHub::kTrack));
    return TrackIdOfTrackNumber(GameplayAttrib::Read<int32_t>(&track, kTrackNumberKey));
}

void UpdateNowPlaying(SFXObj_Music& music) {
    const JukeboxSelection& s = gSelection;
    const int n = JukeboxCount();
    // Leaves mNodeChanged as it was, whereas past this point it is cleared even if no entry
    // matches.
    if (s.chosen < 0 || s.chosen >= n) return;
    AudioFrontEndServices& fe = AudioService<AudioFrontEndServices>();
    for (int i = 0; i < n; ++i) {
        AudioJukeboxEntry e;
        if (!JukeboxEntry(i, e) || int64_t(e.track) != s.chosen) continue;
        fe.SetInt(kNowPlayingDataId, int(e.trackKey));
        const char* name = "";
        const int index = FindMusicTrackByKey(e.trackKey);
        if (index >= 0) GetMusicTrack(index, nullptr, &name, nullptr);
        // The hash of the track's name feeds the hash of each suffix, so one name yields three
        // separate text keys. Changing the name in the data changes all three.
        const uint32_t h = StringHash(name);
        const char* title = fe.LocalizedString(StringHash33("_TITLE", h));
        const char* artist = fe.LocalizedString(StringHash33("_ARTIST", h));
        const char* album = fe.LocalizedString(StringHash33("_ALBUM", h));
        fe.SetNowPlayingText(title != nullptr ? title : "", artist != nullptr ? artist : "",
                             album != nullptr ? album : "");
        break;
    }
    music.mBlock.mNodeChanged = 0;
}

// True unless a computer-controlled racer of the crew, still in the race, is placed ahead of
// `rank`. With rank 3, a member in place 2 gives false, while one in place 3 or 5 does not.
// Without a race status the answer is true.
bool CrewWin(int32_t crewKey, int32_t rank) {
    GRaceStatus* race = GRaceStatus::Get();
    if (race == nullptr) return true;
    for (int i = 0; i < race->GetRacerCount(); ++i) {
        GRacerInfo* info = race->GetRacerInfoByIndex(i);
        if (info == nullptr || info->GetIsHuman() || info->group != crewKey || info->opponent == nullptr)
            continue;
        if (!info->opponent->IsOut() && info->place < rank) return false;
    }
    return true;
}
