/*
 * Keeps the names of story movies waiting to be shown and the hashes of those already shown, and
 * writes both to the save and reads them back. A name enters through Queue, which refuses shown
 * movies, or straight through Enqueue, and leaves from the front through PopFront, which adds its
 * key to the played list. Play bypasses the queue and posts an event instead. Case never matters:
 * the queue compares with strncasecmp and the played list holds StringHashNoCase keys.
 */
#include "gameplay/GMoviePlayer.h"

#include "core/Hash.h"
#include "game/events/Events.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "gameplay/GCareer.h"

#include <cstring>
#include <strings.h>

namespace {

GMoviePlayer* gPlayer = nullptr;
GMoviePlayer::CareerMoviePredicate gCareerMovie = nullptr;

uint32_t AlignUp(uint32_t offset) {
    return (offset + GMoviePlayer::kAlign - 1) / GMoviePlayer::kAlign * GMoviePlayer::kAlign;
}

} // namespace

GMoviePlayer::GMoviePlayer() {
    if (!gPlayer) gPlayer = this;
}

GMoviePlayer::~GMoviePlayer() {
    if (gPlayer == this) gPlayer = nullptr;
}

GMoviePlayer* GMoviePlayer::Get() {
    return gPlayer;
}

void GMoviePlayer::Queue(const char* name) {
    if (!name || !*name || std::strlen(name) >= kNameSize) return;
    if (IsPlayed(StringHashNoCase(name))) return;
    Enqueue(name);
}

// The played list is not consulted, so a shown movie can be queued again here. An empty name gets
// no slot: while a slot is free, IsQueued finds the name equal to it, and in a full queue the loop
// finds none.
void GMoviePlayer::Enqueue(const char* name) {
    if (!name || std::strlen(name) >= kNameSize || IsQueued(name)) return;
    for (char* slot : mQueue)
        if (slot[0] == '\0') {
            std::memcpy(slot, name, std::strlen(name) + 1);
            return;
        }
}

bool GMoviePlayer::IsQueued(const char* name) const {
    if (!name) return false;
    for (const char* slot : mQueue)
        if (strncasecmp(slot, name, kNameSize) == 0) return true;
    return false;
}

const char* GMoviePlayer::GetQueued(int slot) const {
    return slot >= 0 && slot < kQueueSlots ? mQueue[slot] : "";
}

void GMoviePlayer::PopFront() {
    if (mQueue[0][0] == '\0') return;
    MarkPlayed(StringHashNoCase(mQueue[0]));
    // The nine later slots, 288 bytes, move up by one and the last is blanked, so the names stay
    // packed from slot 0, the one HasQueued tests.
    std::memmove(mQueue[0], mQueue[1], sizeof(mQueue) - kNameSize);
    std::memset(mQueue[kQueueSlots - 1], 0, kNameSize);
}

bool GMoviePlayer::TakeNext(char* out) {
    if (!out) return false;
    std::memcpy(out, mQueue[0], kNameSize);
    if (out[0] == '\0') return false;
    PopFront();
    return true;
}

void GMoviePlayer::Play(const char* name) {
    // A movie already shown, or one waiting for the front end, is reported
    // finished at once so that no script waits for it.
    if (!name || !*name || IsPlayed(StringHashNoCase(name)) || IsQueued(name)) {
        Hermes::MNotifyMovieFinished finished;
        finished.Post(Hermes::Ports::kGameplay);
        return;
    }
    MarkPlayed(StringHashNoCase(name));
    EPlayRaceMovie::Post(name);
}

void GMoviePlayer::PlayAll() {
    if (!HasQueued()) return;
    char name[kNameSize];
    std::memcpy(name, mQueue[0], kNameSize);
    // The name is still in the queue at this point, so Play takes its early branch and posts
    // MNotifyMovieFinished; PopFront then marks the movie shown.
    Play(name);
    PopFront();
}

void GMoviePlayer::ClearQueue() {
    std::memset(mQueue, 0, sizeof(mQueue));
}

bool GMoviePlayer::IsPlayed(uint32_t key) const {
    for (uint32_t k : mPlayed)
        if (k == key) return true;
    return false;
}

void GMoviePlayer::MarkPlayed(uint32_t key) {
    mPlayed.push_back(key);
}

void GMoviePlayer::SetCareerMoviePredicate(CareerMoviePredicate predicate) {
    gCareerMovie = predicate;
}

bool GMoviePlayer::ShouldPlayCareerMovie() const {
    return gCareerMovie != nullptr && gCareerMovie();
}

// The padding depends on the place in the save block: three keys need 4 + 12 + 320 = 336 bytes,
// which is the result at offset 0, while at offset 8 the end 344 rounds up to 352 and the result
// is 344.
uint32_t GMoviePlayer::SaveSize(uint32_t offset) const {
    return AlignUp(offset + 4 + 4 * GetPlayedCount() + sizeof(mQueue)) - offset;
}

void GMoviePlayer::WriteSave(uint8_t* out, uint32_t offset) const {
    std::memset(out, 0, SaveSize(offset));
    const uint32_t count = GetPlayedCount();
    std::memcpy(out, &count, 4);
    uint8_t* p = out + 4;
    for (uint32_t key : mPlayed) {
        std::memcpy(p, &key, 4);
        p += 4;
    }
    std::memcpy(p, mQueue, sizeof(mQueue));
}

int32_t GMoviePlayer::ReadSave(const uint8_t* in, uint32_t available, uint32_t offset) {
    // Emptied before the check, so a refused section leaves no old state behind.
    ClearQueue();
    EmptyPlayed();
    const int32_t used = in ? CareerMovieSectionBytes(in, available, offset) : -1;
    if (used < 0) return -1;
    uint32_t count;
    std::memcpy(&count, in, 4);
    const uint8_t* p = in + 4;
    for (uint32_t i = 0; i < count; ++i, p += 4) {
        uint32_t key;
        std::memcpy(&key, p, 4);
        mPlayed.push_back(key);
    }
    std::memcpy(mQueue, p, sizeof(mQueue));
    // A damaged slot keeps its first 31 characters.
    for (char* slot : mQueue)
        slot[kNameSize - 1] = '\0';
    return used;
}
