#pragma once
// Movie subtitles: the lines of "SUBTITLES\<movie>_<language>.sub" (or
// "SUBTITLES\<movie>.sub"), 8-byte records {u16 time in tenths of a second,
// u16 unused, u32 language hash of the line}, ended by a time of 0xFFFF. The
// subtitler runs its own clock from the front-end ticks and shows at most
// one new line a tick; the hash of "NULL" clears the line.
//
// Records come from files: a record cut short at the end is ignored, and a
// list without its end record ends with the data. Game thread only.
#include <cstddef>
#include <cstdint>
#include <vector>

struct SubtitleRecord {
    uint16_t time; // tenths of a second since the movie started
    uint16_t unused;
    uint32_t line; // language hash
};
static_assert(sizeof(SubtitleRecord) == 8);

namespace Subtitles {
inline constexpr uint16_t kEnd = 0xFFFF;
inline constexpr uint32_t kClear = 0x001A20BAu; // FEHashUpper("NULL")
// The records of a file's bytes, up to the end record (not kept).
std::vector<SubtitleRecord> Parse(const uint8_t* data, size_t size);
// Whether the records reach their end record inside the data.
bool HasEnd(const uint8_t* data, size_t size);
} // namespace Subtitles

class SubTitler {
public:
    virtual ~SubTitler();
    virtual bool IsActive() { return false; }
    // Subtitles show for every language but language 0.
    virtual bool IsEnabled();
    virtual void Attach(const char*) {}
    virtual void ShowLine(uint32_t) {}

    // Loads the movie's subtitle file and attaches to the package (when
    // enabled), then shows the package's object named after the movie.
    void Setup(const char* movie, const char* package);
    // Takes the records as loaded (tests and the loader).
    void SetRecords(std::vector<SubtitleRecord> records);
    // The clock starts again from now.
    void RestartClock(uint32_t nowTicks);
    // One front-end tick at `nowTicks` (1/4000 s).
    void Tick(uint32_t nowTicks);
    void SetPaused(bool paused) { mPaused = paused; }

    float GetClockSeconds() const { return mClock; }
    size_t GetNextRecord() const { return mNext; }
    bool HasRecords() const { return !mRecords.empty(); }

    static SubTitler* Current();

protected:
    SubTitler();
    char mPackage[64] = {};

private:
    std::vector<SubtitleRecord> mRecords;
    size_t mNext = 0;
    float mClock = 0.0f;
    uint32_t mLastTick = 0;
    bool mPaused = false;
};

// The subtitler of a movie package: the text object 0x599B8442 (a String)
// over the background object 0x8BD49BCC.
class GenericSubTitler final : public SubTitler {
public:
    static constexpr uint32_t kTextObject = 0x599B8442u;
    static constexpr uint32_t kBackgroundObject = 0x8BD49BCCu;

    void Attach(const char* package) override;
    void ShowLine(uint32_t line) override;
    uint32_t GetShownLine() const { return mShown; }

private:
    uint32_t mShown = 0;
};
