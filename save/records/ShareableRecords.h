#pragma once
// Items players share through the online service as key/value texts: the
// line writer every item uses, the interface of a shareable item and the
// custom race day's item (its text, its parser and its summary).
#include "frontend/dal/blueprint/FEBlueprint.h"
#include "gameplay/GRaceDayRecord.h"

#include <cstdint>
#include <string>
#include <vector>

// One item's text, built line by line.
class ShareTextWriter {
public:
    ShareTextWriter() = default;
    ShareTextWriter(const ShareTextWriter&) = delete;
    ShareTextWriter& operator=(const ShareTextWriter&) = delete;
    ~ShareTextWriter() { Clear(); }

    // "KEY:\t" and the value through `format` ("%d", "%s", "0x%X"), the two
    // cut together to 98 characters, then a line feed.
    void AddLine(const char* key, int32_t value, const char* format);
    void AddLine(const char* key, const char* value, const char* format);
    // The same for a float ("%.2f").
    void AddFloatLine(const char* key, float value, const char* format);
    // A copy of the text as it stands (no line feed added).
    void AddRawLine(const char* text);
    void Clear();
    // Every line joined; owned by the writer until the next BuildText or Clear.
    const char* BuildText();
    const std::vector<std::string>& Lines() const { return mLines; }

private:
    void AddFormatted(const char* key, const char* value);
    std::vector<std::string> mLines;
    std::string mJoined;
};

namespace Shareable {

// What the sharing service keeps of an item.
struct ShareDescriptor {
    char title[32] = {};
    char description[255] = {};
    uint64_t contentId = 0;
    char keyText[32] = {};
    char nameText[32] = {};
    uint32_t idWords[4] = {};
    int32_t shareKind = -1;
    int32_t shareCategory = 12;
};

class IShareable {
public:
    virtual ~IShareable() = default;
    // The item's text (owned by the item) and its length with the terminator.
    virtual bool WriteText(const char** text, uint32_t* length) = 0;
    // Parses a text into the item; true when the item may be used.
    virtual bool ReadText(const char* text, uint32_t length) = 0;
    void SetTitle(const char* text);
    const char* GetTitle() const { return mDescriptor.title; }
    void SetDescription(const char* text);
    const char* GetDescription() const { return mDescriptor.description; }
    void SetContentId(uint64_t id) { mDescriptor.contentId = id; }
    uint64_t GetContentId() const { return mDescriptor.contentId; }
    void SetNameText(const char* text);
    const char* GetNameText() const { return mDescriptor.nameText; }
    void SetKeyText(const char* text);
    void SetIdWords(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
    void SetId(uint32_t a, uint32_t b) { SetIdWords(a, b, 1, mDescriptor.idWords[3]); }
    const uint32_t* GetIdWords() const { return mDescriptor.idWords; }
    void SetShareKind(int32_t kind) { mDescriptor.shareKind = kind; }
    int32_t GetShareKind() const { return mDescriptor.shareKind; }
    void SetShareCategory(int32_t value) { mDescriptor.shareCategory = value; }
    int32_t GetShareCategory() const { return mDescriptor.shareCategory; }
    int32_t GetCreatorId() const { return mCreatorId; }
    const char* GetUserName() const { return mUserName; }

protected:
    int32_t mCreatorId = 0;
    char mUserName[32] = {};
    ShareDescriptor mDescriptor;
};

} // namespace Shareable

// A custom race day as a shared text. The text comes from other players:
// it includes no other file, a parse error rejects it (record cleared), and
// every text field is copied within its size.
class GHubRecordShareable : public Gameplay::GHubRecord, public Shareable::IShareable {
public:
    bool WriteText(const char** text, uint32_t* length) override;
    // The full check of the record decides; a count or index out of range, or
    // a text the reader cannot parse, clears the record and gives false.
    bool ReadText(const char* text, uint32_t length) override;
    // ReadText, then the record's quick check (whatever ReadText answered).
    bool ReadAndCheck(const char* text, uint32_t length);
    // The share screen's description: track, difficulty, repair markers, the
    // logged-in user's name, shared, number of events.
    void WriteSummary(char* buffer, int size);

private:
    bool Reject();
    ShareTextWriter mWriter;
};

// One blueprint of a car in the player car database as a shared text.
class BlueprintShareable : public Shareable::IShareable {
public:
    static constexpr int kNoSlot = 3;
    // The blueprint of the car's customisation record in the chosen slot;
    // false without a car handle, a slot, the database, the car or its
    // customisation record.
    bool WriteText(const char** text, uint32_t* length) override;
    // Fields out of range are ignored one by one; a text the reader cannot
    // parse (or one that asks to include a file) is refused: false, the
    // blueprint left empty.
    bool ReadText(const char* text, uint32_t length) override;
    // The text of a given blueprint of a car of that vehicle key.
    const char* WriteBlueprintText(const FEBlueprint& blueprint, int32_t vehicleKey, uint32_t* length);
    // Creator name, share number and blueprint type of the chosen blueprint
    // (the buffer is left alone when there is none).
    void WriteSummary(char* buffer, int size);

    void SetCar(uint32_t handle, int slot) {
        mCarHandle = handle;
        mSlot = slot;
    }
    const FEBlueprint& Blueprint() const { return mBlueprint; }
    int32_t CarKey() const { return mCarKey; }
    const char* CreatorName() const { return mCreatorName; }
    int32_t mStatHeaders[3] = {};
    int32_t mStatLevels[3] = {};
    float mStatBars[3] = {};

private:
    const FEBlueprint* ChosenBlueprint(int32_t* vehicleKey) const;
    FEBlueprint mBlueprint;
    ShareTextWriter mWriter;
    char mCreatorName[32] = {};
    uint32_t mCarHandle = 0;
    int32_t mCarKey = 0;
    int mSlot = kNoSlot;
};
