#pragma once
// The credits roll: "Credits.fng" spawns one copy of its template string per
// credit line, at most 30 alive and one every 250 ms once the last has moved
// far enough; the package's scripts move them across the screen. The lines
// come from the language's credits file (16-bit text, wrapped at 45
// columns): a "$" line names a language string, "^" splits a line, a piece
// of 80 characters or more is cut at its spaces, and a leading "#" makes a
// header. The ordinary roll starts again after its last line and ends on
// back; the end-game roll ends once its last line has finished. Game thread
// only.
#include "frontend/engine/framework/FEStateManager.h"
#include "frontend/engine/framework/MenuScreen.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Credits {
inline constexpr int kWrapColumns = 45;
inline constexpr int kCutColumns = 80;
inline constexpr int kLineSize = 128; // a stored line holds 127 characters
inline constexpr int kTextSize = 1024;

// "CREDITS\<prefix><language>.TXT" for the language and build region.
std::string FileName(int language, int region, bool european);
// The credit lines of one line of the file (its 16-bit text).
void SplitLine(const uint16_t* line, std::vector<std::string>& out);
// Every credit line of a file's bytes (none for an unreadable one).
std::vector<std::string> LinesOf(const void* bytes, uint32_t size);
// Whether a credits file read whole holds UCS-2 text; when it does not
// (empty, cut inside a character, a zero character) it is named once.
bool CheckText(const char* name, const void* bytes, uint32_t size);
} // namespace Credits

class FeCreditsScreen final : public MenuScreen {
public:
    static constexpr const char* kPackage = "Credits.fng";
    static constexpr int kMaxLive = 30;
    static constexpr float kSpawnMs = 250.0f;
    static constexpr uint32_t kLineDone = 0x29161540u, kSpawnAllowed = 0xE6E946B8u;
    static constexpr uint32_t kEndGameStart = 0xF653F1E9u, kOrdinaryStart = 0x8766253Au;
    static constexpr uint32_t kTemplate = 0xE6093486u;

    explicit FeCreditsScreen(const ScreenConstructorData& data);
    ~FeCreditsScreen() override;
    static FeCreditsScreen* Get();

    void NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                             FEPackage* package) override;
    // The roll starts (again): the end-game roll or the ordinary one.
    void StartRoll(bool endGame);
    // Lines taken from a file's bytes instead of the language's file (tests).
    void UseLines(std::vector<std::string> lines) { mLines = std::move(lines); }

    const std::vector<std::string>& Lines() const { return mLines; }
    int LiveCount() const { return mLive; }
    bool Stopped() const { return mStopped; }
    // The script of the last spawned line (0 before any).
    uint32_t LastScript() const { return mLastScript; }
    const char* LastText() const { return mLastText.c_str(); }

private:
    void Spawn();
    std::vector<std::string> mLines;
    size_t mNext = 0;
    bool mEndGame = false;
    bool mSpawnAllowed = true;
    bool mStopped = false;
    int mLive = 0;
    float mSinceSpawnMs = 0;
    uint32_t mLastTick = 0;
    FEObject* mTemplate = nullptr;
    FEObject* mLastSpawned = nullptr;
    bool mAnySpawned = false;
    std::vector<FEObject*> mRemovals;
    uint32_t mLastScript = 0;
    std::string mLastText;
};

class FECreditsStateManager final : public FEStateManager {
public:
    enum : int { kOrdinary = 0, kEndGame = 1 };
    FECreditsStateManager(FEStateManager* parent, int entry) : FEStateManager(parent, entry) {}
    void Start() override;
    void OnActivate() override;
    void OnAccept() override;
    void OnBack() override;
    void ResumeAfterControllerError() override;
};

// The flow's row and the screen's factory.
void RegisterCredits();
