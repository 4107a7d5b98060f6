/*
 * Loads a movie's subtitle records and plays them against a clock built from front-end ticks.
 * Setup reads the file, hands the parsed records to SetRecords, stores the package name and lets
 * the subclass prepare its text object through Attach. Tick then advances the clock and passes a
 * due line to ShowLine, which looks its objects up again in the stored package. Current returns
 * the subtitler constructed last, until that one is destroyed.
 */
#include "frontend/screens/shell/SubTitler.h"

#include "frontend/dal/DALInterface.h"
#include "frontend/engine/fe/FEObject.h"
#include "frontend/engine/framework/FENames.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/engine/text/LanguageTable.h"
#include "frontend/engine/text/Localizer.h"

#include "core/Hash.h"
#include "core/MemoryPool.h"
#include "files/DataFileReport.h"
#include "files/bFile.h"

#include <cstdio>
#include <cstring>

namespace {
SubTitler* gCurrent = nullptr;
constexpr uint32_t kWideLayout = 0x592C7DC8u, kStandardLayout = 0x620E4851u, kLayoutObject = 0xFFD5BCD1u;
constexpr uint32_t kShowSubs = FEHashUpper("SHOWSUBS");
// The background is hidden by moving its top to this y, with its left edge kept.
constexpr float kOffScreen = 6000.0f;
} // namespace

std::vector<SubtitleRecord> Subtitles::Parse(const uint8_t* data, size_t size) {
    std::vector<SubtitleRecord> records;
    if (data == nullptr) return records;
    // The bound asks for a whole record: 20 bytes give records at 0 and 8, and the last 4 bytes
    // are not read.
    for (size_t at = 0; at + sizeof(SubtitleRecord) <= size; at += sizeof(SubtitleRecord)) {
        SubtitleRecord r;
        std::memcpy(&r, data + at, sizeof r);
        if (r.time == kEnd) break;
        records.push_back(r);
    }
    return records;
}

bool Subtitles::HasEnd(const uint8_t* data, size_t size) {
    if (data == nullptr) return false;
    for (size_t at = 0; at + sizeof(SubtitleRecord) <= size; at += sizeof(SubtitleRecord)) {
        SubtitleRecord r;
        std::memcpy(&r, data + at, sizeof r);
        if (r.time == kEnd) return true;
    }
    return false;
}

SubTitler* SubTitler::Current() {
    return gCurrent;
}

SubTitler::SubTitler() {
    gCurrent = this;
}

SubTitler::~SubTitler() {
    // A newer subtitler may have taken the slot, and its registration must survive this
    // destructor.
    if (gCurrent == this) gCurrent = nullptr;
}

bool SubTitler::IsEnabled() {
    return GetCurrentLanguage() != 0;
}

void SubTitler::SetRecords(std::vector<SubtitleRecord> records) {
    mRecords = std::move(records);
    mNext = 0;
    mClock = 0.0f;
    // Zero means the clock has no reference yet: the next Tick only stores its time, so the time
    // spent loading is not counted.
    mLastTick = 0;
    mPaused = false;
}

void SubTitler::Setup(const char* movie, const char* package) {
    if (movie == nullptr) movie = "";
    if (IsEnabled()) {
        mRecords.clear();
        char path[64];
        std::snprintf(path, sizeof path, "SUBTITLES\\%s_%s.sub", movie,
                      GetLanguageName(GetCurrentLanguage()));
        if (!bFileExists(path)) std::snprintf(path, sizeof path, "SUBTITLES\\%s.sub", movie);
        int size = 0;
        void* block = bLoadFile(path, &size, 0);
        if (block != nullptr) {
            const auto* bytes = static_cast<const uint8_t*>(block);
            const size_t length = size > 0 ? size_t(size) : 0;
            // A file that is there but empty, without its end record, or of
            // nothing but zero bytes is named once; its lines up to the
            // damage are still shown.
            constexpr const char* kWithout = "the movie plays without its missing subtitles";
            if (length == 0)
                ReportDataFileFault(path, DataFileFault::Empty, nullptr, kWithout);
            else if (IsBlankData(bytes, length))
                ReportDataFileFault(path, DataFileFault::Damaged, "it holds nothing but zero bytes",
                                    kWithout);
            else if (!Subtitles::HasEnd(bytes, length))
                ReportDataFileFault(path, DataFileFault::Damaged, "it ends without its end record", kWithout);
            // Parse copies the records out, so the block can be freed straight afterwards.
            SetRecords(Subtitles::Parse(bytes, length));
            PoolFree(block);
            // Kept as a copy because later ticks look up their objects by this name; it must be
            // set before Attach is given it.
            std::snprintf(mPackage, sizeof mPackage, "%s", package != nullptr ? package : "");
            int wide = 0;
            ScreenDataAccess().GetInt(kWidescreenOptionId, &wide, -1, -1, -1);
            if (FEObject* layout = FEngFindObject(mPackage, kLayoutObject))
                FEngSetScript(layout, wide != 0 ? kWideLayout : kStandardLayout, true);
            Attach(mPackage);
        }
    }
    // Runs even when subtitles are disabled or no file was loaded.
    if (package != nullptr)
        if (FEObject* named = FEngFindObject(package, FEHashUpper(movie)))
            FEngSetScript(named, FENames::kShow, true);
}

void SubTitler::RestartClock(uint32_t nowTicks) {
    // Only the reference moves; the seconds already in mClock stay.
    mLastTick = nowTicks;
}

void SubTitler::Tick(uint32_t nowTicks) {
    if (mRecords.empty() || mLastTick == 0) {
        mLastTick = nowTicks;
        return;
    }
    // Milliseconds since the last tick, from the 1/4000 s clock.
    if (!mPaused) mClock += float(nowTicks - mLastTick) / 4.0f * 0.001f;
    // Moves on while paused too, so the paused span is not added on resuming.
    mLastTick = nowTicks;
    if (mNext >= mRecords.size()) return;
    const float tenths = mClock * 10.0f;
    // Clamped first because casting a float beyond the uint16_t range is undefined. The cast
    // truncates: 12.39 s is 123.9 tenths, so now is 123 and a record at 124 still waits.
    const uint16_t now = tenths >= 65535.0f ? uint16_t(0xFFFF) : uint16_t(tenths);
    // Records go strictly in file order, so times 10, 10 and 12 that are all due at 13 take three
    // ticks to show.
    if (now >= mRecords[mNext].time) ShowLine(mRecords[mNext++].line);
}

void GenericSubTitler::Attach(const char* package) {
    FEObject* text = FEngFindObject(package, kTextObject);
    if (text == nullptr || text->type != FEObjType_String) return;
    FEngSetString(text, nullptr);
    FEngSetVisible(text, false);
    FEngSetScript(text, kShowSubs, true);
}

void GenericSubTitler::ShowLine(uint32_t line) {
    mShown = line;
    FEObject* text = FEngFindObject(mPackage, kTextObject);
    FEObject* background = FEngFindObject(mPackage, kBackgroundObject);
    // The clear hash, a null string and an empty one all end in the hiding branch below.
    const char* localised = line != Subtitles::kClear ? GetLocalizedString(line) : nullptr;
    if (text == nullptr || text->type != FEObjType_String) return;
    if (localised != nullptr && localised[0] != '\0') {
        FEngSetLanguageHash(text, line);
        float x = 0, y = 0;
        FEngGetTopLeft(text, &x, &y);
        if (background != nullptr) FEngSetTopLeft(background, x, y);
        FEngSetVisible(text, true);
    } else {
        if (background != nullptr) FEngSetTopLeft(background, FEngGetLeft(background), kOffScreen);
        FEngSetString(text, nullptr);
        FEngSetVisible(text, false);
    }
}
