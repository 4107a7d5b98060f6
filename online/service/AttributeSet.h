#pragma once
// A set of named text values of bounded number and length: the game
// attributes, game details and player attributes a hosted game keeps for
// the lobby server. Every key of a set travels under one prefix ("B-U-",
// "R-U-", "D-", "P-"), and only changed keys are sent with an update.
#include <cstdint>

namespace Zorv {

class Packet;

// The set's codes.
constexpr int32_t kAttribLocked = -901;
constexpr int32_t kAttribFull = -902;
constexpr int32_t kAttribNameTooLong = -903;
constexpr int32_t kAttribValueTooLong = -904;
constexpr int32_t kAttribBadName = -905;
constexpr int32_t kAttribEmptyName = -906;

class AttributeSet {
public:
    static constexpr int32_t kNameLimit = 32;

    // Storage for maxCount entries with values shorter than maxValueLength;
    // a set that could not get its storage holds nothing and refuses
    // every name as full.
    AttributeSet(int32_t kind, int32_t maxCount, int32_t maxValueLength);
    ~AttributeSet();
    AttributeSet(const AttributeSet&) = delete;
    AttributeSet& operator=(const AttributeSet&) = delete;

    // 0, or the code of the name check, the lock, the length or the room.
    int32_t Set(const char* name, const char* value);
    // The value, or null.
    const char* Get(const char* name) const;
    int32_t Count() const { return count_; }
    const char* NameAt(int32_t i) const;
    const char* ValueAt(int32_t i) const;
    bool ChangedAt(int32_t i) const;
    bool Changed() const { return changed_; }
    void MarkClean();
    void Lock(bool locked) { locked_ = locked; }
    void Clear();
    int32_t Kind() const { return kind_; }

    // Every key (or only the changed ones) written under the prefix.
    void Write(Packet& packet, const char* prefix, bool changedOnly) const;
    // Every key of the packet that starts with the prefix, the rest of it
    // as the name; names and values that do not fit are skipped. The read
    // values count as changed.
    void Read(const Packet& packet, const char* prefix);

    // 0 for a usable name, else its code.
    static int32_t CheckName(const char* name);

private:
    struct Entry {
        char name[kNameLimit];
        bool changed;
    };
    char* ValueSlot(int32_t i) const;

    int32_t kind_;
    int32_t maxCount_;
    int32_t maxValue_;
    Entry* entries_ = nullptr;
    char* values_ = nullptr;
    int32_t count_ = 0;
    bool changed_ = false;
    bool locked_ = false;
};

} // namespace Zorv
