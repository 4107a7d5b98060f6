/*
 * Loads the credits text for the current language and feeds it line by line into a running
 * package. The screen's constructor reads, checks and splits the file; once the flow has opened
 * the package, its OnActivate calls StartRoll, which finds the template that Spawn clones. After
 * that, messages drive the roll: each tick deletes the finished lines, adds up the time and may
 * spawn one more. In the end-game roll the screen calls the deepest flow's OnAccept when the
 * newest line is done, and that returns to the parent.
 */
#include "frontend/screens/shell/FECredits.h"

#include "frontend/engine/fe/FEObject.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/ScreenFactory.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/text/LanguageTable.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/engine/text/TextConversion.h"
#include "frontend/engine/text/UCS2TextFile.h"

#include "core/BuildRegion.h"
#include "core/Hash.h"
#include "core/MemoryPool.h"
#include "core/Timer.h"
#include "files/DataFileReport.h"
#include "files/bFile.h"

#include <cstdio>
#include <cstring>

namespace {

FeCreditsScreen* gScreen = nullptr;

// A stored credit line: at most 127 characters, the rest dropped.
void Store(std::vector<std::string>& out, std::string line) {
    if (line.size() >= size_t(Credits::kLineSize)) line.resize(Credits::kLineSize - 1);
    out.push_back(std::move(line));
}

// A piece of 80 characters or more cut at the last space before each
// multiple of 80; the space starts the next line.
void Cut(const std::string& piece, std::vector<std::string>& out) {
    if (piece.size() < size_t(Credits::kCutColumns)) {
        Store(out, piece);
        return;
    }
    size_t start = 0;
    long lastSpace = -1;
    for (size_t i = 0; i < piece.size(); ++i) {
        // With 100 characters and the last early space at index 70, index 80 stores characters 0
        // to 69 and the rest starts at 70. A piece of exactly 80 characters never reaches index 80
        // and is stored whole below. A line that starts at its space can't be taken for a "#"
        // header.
        if (i > 0 && i % Credits::kCutColumns == 0) {
            if (lastSpace >= 0) {
                Store(out, piece.substr(start, size_t(lastSpace) - start));
                start = size_t(lastSpace);
            } else {
                Store(out, std::string());
            }
            lastSpace = -1;
            continue;
        }
        if (piece[i] == ' ') lastSpace = long(i);
    }
    // A remainder of one character, such as a lone space after the final cut, gets no line of its
    // own.
    if (piece.size() - start > 1) Store(out, piece.substr(start));
}

// The entry value goes through to Start, where 1 picks the end-game roll.
FEStateManager* MakeCredits(const FEFlowRequest& request) {
    return new FECreditsStateManager(request.parent, request.entryValue);
}

MenuScreen* MakeCreditsScreen(const ScreenConstructorData& data) {
    return new FeCreditsScreen(data);
}

} // namespace

namespace Credits {

std::string FileName(int language, int region, bool european) {
    const char* prefix = "";
    const char* name = GetLanguageName(language);
    // Only language 0 depends on the region: region 0 reads the NA_ file, another European region
    // the UK_ one, and any other region the GERMAN file without a prefix. The other languages use
    // their own name as it is.
    if (language == 0) {
        if (region == 0)
            prefix = "NA_";
        else if (european)
            prefix = "UK_";
        else
            name = "GERMAN";
    }
    char file[32];
    std::snprintf(file, sizeof file, "CREDITS\\%s%s.TXT", prefix, name);
    return file;
}

void SplitLine(const uint16_t* line, std::vector<std::string>& out) {
    if (line == nullptr || line[0] == 0) return;
    char text[kTextSize];
    if (line[0] == '$') {
        char name[kTextSize];
        // The "$" is skipped, so only the name behind it is hashed to find the language string.
        // That string comes in after the file was wrapped at 45 columns, so it can be long enough
        // to need Cut.
        UCS2ToAscii(name, sizeof name, line + 1);
        // The language string is formatted without arguments, so a
        // placeholder in it inserts nothing.
        FELocalizedVsnprintf(text, sizeof text, FEHashUpper(name), FEFormatArgs{});
    } else {
        UCS2ToAscii(text, sizeof text, line);
    }
    const char* p = text;
    // Empty pieces are dropped, so "A^^B" gives two lines and not three. A "#" counts only for the
    // piece it starts: "#A^B" makes A a header and B an ordinary line.
    while (*p != '\0') {
        const char* caret = std::strchr(p, '^');
        const size_t n = caret != nullptr ? size_t(caret - p) : std::strlen(p);
        if (n > 0) Cut(std::string(p, n), out);
        p += n;
        if (*p == '^') ++p;
    }
}

bool CheckText(const char* name, const void* bytes, uint32_t size) {
    // Two bytes a character: an empty text, one cut inside a character or
    // one holding a zero character (no text does) is named once.
    constexpr const char* kWithout = "the credits roll without it";
    if (size == 0) {
        ReportDataFileFault(name, DataFileFault::Empty, nullptr, kWithout);
        return false;
    }
    const char* problem = nullptr;
    // The odd size is ruled out first, so the loop below sees whole pairs. A zero character is two
    // zero bytes in either byte order, so the test doesn't depend on the order.
    if (size % 2 != 0) {
        problem = "it ends inside a character";
    } else {
        const auto* b = static_cast<const uint8_t*>(bytes);
        for (uint32_t i = 0; i + 1 < size && problem == nullptr; i += 2)
            if (b[i] == 0 && b[i + 1] == 0) problem = "it holds zero characters where its text belongs";
    }
    if (problem == nullptr) return true;
    ReportDataFileFault(name, DataFileFault::Damaged, problem, kWithout);
    return false;
}

std::vector<std::string> LinesOf(const void* bytes, uint32_t size) {
    std::vector<std::string> lines;
    // FE FF is the byte order mark of big-endian text. It is only reported here; whether the text
    // loads is still up to LoadFromMemory.
    if (bytes != nullptr && size >= 2 && static_cast<const uint8_t*>(bytes)[0] == 0xFE &&
        static_cast<const uint8_t*>(bytes)[1] == 0xFF)
        std::fprintf(stderr, "Credits: the text file has the wrong byte order\n");
    UCS2TextFile file;
    if (!file.LoadFromMemory(bytes, size)) return lines;
    // Wrapping has to come before the walk, since FirstLine and NextLine are to hand out the
    // wrapped lines.
    file.Wrap(kWrapColumns);
    for (const uint16_t* line = file.FirstLine(); line != nullptr; line = file.NextLine())
        SplitLine(line, lines);
    return lines;
}

} // namespace Credits

// --- the screen ------------------------------------------------------------------

FeCreditsScreen::FeCreditsScreen(const ScreenConstructorData& data) : MenuScreen(data) {
    gScreen = this;
    const std::string name =
        Credits::FileName(GetCurrentLanguage(), GetBuildRegion(), IsEuropeanBuildRegion());
    int size = 0;
    void* bytes = bLoadFile(name.c_str(), &size, 0);
    // A file that is missing or fails the check leaves mLines empty, and the first Spawn then
    // stops the roll. A negative size is passed as 0 and so reported as empty.
    if (bytes != nullptr && Credits::CheckText(name.c_str(), bytes, size > 0 ? uint32_t(size) : 0))
        mLines = Credits::LinesOf(bytes, static_cast<uint32_t>(size));
    // The lines are strings of their own by now, so the file's bytes can go.
    PoolFree(bytes);
}

FeCreditsScreen::~FeCreditsScreen() {
    // A newer screen may already have put itself here; its pointer must survive the end of the
    // older one.
    if (gScreen == this) gScreen = nullptr;
}

FeCreditsScreen* FeCreditsScreen::Get() {
    return gScreen;
}

void FeCreditsScreen::StartRoll(bool endGame) {
    mEndGame = endGame;
    mNext = 0;
    mStopped = false;
    // The first line needs no message from the package; each later one waits for kSpawnAllowed.
    mSpawnAllowed = true;
    mAnySpawned = false;
    mLastSpawned = nullptr;
    QueueForPackage(endGame ? kEndGameStart : kOrdinaryStart);
    mTemplate = FEngFindObject(mPackageName, kTemplate);
    // Taking the time here keeps the time before the start out of the first tick's difference.
    mLastTick = RealTimeTicks;
}

void FeCreditsScreen::NotificationMessage(uint32_t message, FEObject* object, uint32_t mask,
                                          FEPackage* package) {
    MenuScreen::NotificationMessage(message, object, mask, package);
    if (message == kLineDone && object != nullptr) {
        // The object is only noted here and deleted on the next tick, not while its own message is
        // being delivered.
        mRemovals.push_back(object);
    } else if (message == kSpawnAllowed) {
        mSpawnAllowed = true;
    } else if (message == FEStateMessages::kTick) {
        for (FEObject* o : mRemovals) {
            // Compared before the delete, after which the pointer must not be used. mLive falls
            // only when the package really removed the object.
            const bool last = o == mLastSpawned;
            if (FEngDeleteObject(mPackageName, o)) --mLive;
            if (last) {
                mLastSpawned = nullptr;
                if (mEndGame)
                    if (FEStateManager* deepest = Deepest()) deepest->OnAccept();
            }
        }
        mRemovals.clear();
        const uint32_t now = RealTimeTicks;
        // Four ticks make a millisecond, so 1000 ticks add 250 ms. The unsigned difference stays
        // right when the tick counter wraps.
        mSinceSpawnMs += static_cast<float>(now - mLastTick) * 0.25f;
        mLastTick = now;
        // All three conditions must hold: 1000 ticks are exactly 250 ms and not yet enough, 1001
        // are. Time goes on adding up while a line is held back, but the surplus is dropped at the
        // spawn, so held lines don't come in a burst.
        if (mSpawnAllowed && mLive < kMaxLive && mSinceSpawnMs > kSpawnMs) {
            Spawn();
            mSinceSpawnMs = 0;
            mSpawnAllowed = false;
        }
    }
}

void FeCreditsScreen::Spawn() {
    if (mStopped) return;
    if (mNext >= mLines.size()) {
        // Past the last line: the end-game roll is over, the ordinary one
        // starts again (an empty roll never spawns).
        if (mLines.empty() || (mEndGame && mAnySpawned)) {
            mStopped = true;
            return;
        }
        mNext = 0;
    }
    const std::string& line = mLines[mNext++];
    const bool header = !line.empty() && line[0] == '#';
    std::string name = mEndGame ? "ROLLCREDIT_ENDGAME" : "ROLLCREDIT";
    if (header) name += "_HEADER";
    // The name picks the animation: a header in the end-game roll hashes
    // "ROLLCREDIT_ENDGAME_HEADER". Script and text are kept before cloning, so LastScript and
    // LastText describe the line even when no clone could be made.
    mLastScript = FEHashUpper(name.c_str());
    mLastText = header ? line.substr(1) : line;
    mAnySpawned = true;
    ++mLive;
    FEObject* clone = FEngCloneObjectAfter(mPackageName, mTemplate);
    if (clone == nullptr) {
        // No package to draw in: the line counts as shown at once.
        mLastSpawned = nullptr;
        --mLive;
        return;
    }
    // The cast is valid only for a string object, so a template of another type runs its script
    // without text.
    if (clone->type == FEObjType_String) static_cast<FEString*>(clone)->SetText(mLastText.c_str());
    FEngSetScript(clone, mLastScript, true);
    mLastSpawned = clone;
}

// --- the flow --------------------------------------------------------------------

void FECreditsStateManager::Start() {
    // Any entry value but kEndGame gives the ordinary roll. The choice is kept as the sub-state,
    // which the other callbacks read.
    SwitchToPackage(FeCreditsScreen::kPackage, GetEntryValue() == kEndGame ? kEndGame : kOrdinary);
}

void FECreditsStateManager::OnActivate() {
    if (FeCreditsScreen* screen = FeCreditsScreen::Get()) screen->StartRoll(GetSubState() == kEndGame);
}

void FECreditsStateManager::OnAccept() {
    // The screen calls this at the end of the end-game roll; the ordinary roll ignores accept and
    // leaves through OnBack, which the end-game roll ignores in turn.
    if (GetSubState() == kEndGame) ReturnToParent(true);
}

void FECreditsStateManager::OnBack() {
    if (GetSubState() == kOrdinary) ReturnToParent(true);
}

void FECreditsStateManager::ResumeAfterControllerError() {
    if (GetSubState() != kOrdinary) return;
    // Sends the package the ordinary start message again without StartRoll, so the next line and
    // the live count stay as they are. The -4 is a number in a pointer's place and must not be
    // dereferenced.
    if (cFEng* feng = cFEng::Get())
        feng->QueueMessage(FeCreditsScreen::kOrdinaryStart, FeCreditsScreen::kPackage,
                           reinterpret_cast<FEObject*>(intptr_t(-4)), 255);
}

void RegisterCredits() {
    FEFlows::Register("FECreditsStateManager", &MakeCredits);
    RegisterScreenFactory(FeCreditsScreen::kPackage, &MakeCreditsScreen);
}
