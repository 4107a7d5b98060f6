#pragma once
// The story movies of the career: a queue of names waiting for the front end
// (at most ten), the keys of the movies already shown (kept for the whole
// career and saved with it), and the question whether the career movie
// should play, which the career game answers.
#include <cstdint>
#include <list>

class GMoviePlayer {
public:
    static constexpr int kQueueSlots = 10;
    static constexpr uint32_t kNameSize = 32;
    static constexpr uint32_t kAlign = 16;

    // The first player made is the one Get gives while it lives.
    GMoviePlayer();
    ~GMoviePlayer();
    GMoviePlayer(const GMoviePlayer&) = delete;
    GMoviePlayer& operator=(const GMoviePlayer&) = delete;
    static GMoviePlayer* Get();

    // Queues a movie unless the name is null, empty or 32 characters or
    // longer, or the movie was already shown.
    void Queue(const char* name);
    // Into the first empty slot, unless the name is already queued (case
    // ignored) or all ten slots are used.
    void Enqueue(const char* name);
    bool IsQueued(const char* name) const;
    bool HasQueued() const { return mQueue[0][0] != '\0'; }
    // The name in a queue slot ("" for an empty slot or one outside 0..9).
    const char* GetQueued(int slot) const;
    // The first queued movie counts as shown and leaves the queue.
    void PopFront();
    // Copies the first queued name into out (kNameSize bytes) and pops it;
    // false, out empty, when nothing is queued.
    bool TakeNext(char* out);
    void ClearQueue();

    // Movies already shown, by the case-insensitive hash of their names.
    bool IsPlayed(uint32_t key) const;
    void MarkPlayed(uint32_t key);
    void EmptyPlayed() { mPlayed.clear(); }
    uint32_t GetPlayedCount() const { return static_cast<uint32_t>(mPlayed.size()); }

    // Plays a story movie now: it counts as shown and an EPlayRaceMovie has
    // the front end play it. A null or empty name, a movie already shown or
    // one that is queued (it is left for the front end) only posts
    // MNotifyMovieFinished on "Gameplay".
    void Play(const char* name);
    // Plays the first queued movie (so its script hears it finished), which
    // then counts as shown and leaves the queue; nothing when none is queued.
    void PlayAll();

    // The career game's answer whether the career movie should play; false
    // without one.
    using CareerMoviePredicate = bool (*)();
    static void SetCareerMoviePredicate(CareerMoviePredicate predicate);
    bool ShouldPlayCareerMovie() const;

    // The saved section at `offset` bytes from the save block's start: the
    // played count and keys, the ten queue slots, padding to 16.
    uint32_t SaveSize(uint32_t offset) const;
    void WriteSave(uint8_t* out, uint32_t offset) const;
    // Empties queue and played list, then reads a section of at most
    // `available` bytes; the bytes used, or -1 (nothing read) when it does
    // not fit.
    int32_t ReadSave(const uint8_t* in, uint32_t available, uint32_t offset);

private:
    std::list<uint32_t> mPlayed;
    char mQueue[kQueueSlots][kNameSize] = {};
};
