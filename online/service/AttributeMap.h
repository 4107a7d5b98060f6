#pragma once
// Attribute maps: short text keys with short text values ("titleid",
// "joinable" and the like) that games, players and presence carry to the
// lobby server, to peers and to the presence service. `AttributeMap` is the
// one interface for reading and writing such a set; the bounded maps keep
// their attributes sorted by key, refuse a change that breaks one of their
// three limits (count, key length, value length) with its own code, remember
// what changed since the last send, and write themselves into service
// packets and into the peer stream. `PacketAttributeView` is a read-only map
// over a received packet.
#include "online/service/PeerStream.h"

#include <cstdint>

namespace Zorv {

class Packet;
struct PacketChunk;

// The codes of a refused change.
constexpr int32_t kAttribLocked = -901;       // read-only
constexpr int32_t kAttribFull = -902;         // maximum count reached, new key
constexpr int32_t kAttribNameTooLong = -903;  // key not below the key limit
constexpr int32_t kAttribValueTooLong = -904; // value not below the value limit
constexpr int32_t kAttribBadName = -905;      // key holds a space, tab, newline, '}', '"' or '='
constexpr int32_t kAttribEmptyName = -906;    // key missing or empty

// Where a walk over a map's keys stands: an entry index for the bounded
// maps, a chunk and a position in its text for a packet view.
struct AttributeIterator {
    int32_t index = 0;
    const PacketChunk* chunk = nullptr;
    const char* position = nullptr;
};

class AttributeMap {
public:
    virtual ~AttributeMap() = default;
    // The count as a 16-bit number, then every key Begin and Next yield with
    // its value, each text as a 16-bit length and its bytes; the writer's
    // error.
    virtual int32_t WriteBinary(IPeerStreamWriter& stream) const;
    // A 16-bit count, then that many keys and values (each cut to the map's
    // limit) stored through SetText; a refused one is skipped. The reader's
    // error.
    virtual int32_t ReadBinary(IPeerStreamReader& stream);
    virtual bool IsReadOnly() const = 0;
    virtual int32_t Count() const = 0;
    virtual int32_t MaxCount() const = 0;
    virtual int32_t MaxKeyLength() const = 0;
    virtual int32_t MaxValueLength() const = 0;
    // Copies the value, cut to the buffer and terminated; a missing key
    // gives an empty buffer and false.
    virtual bool GetText(const char* key, char* buffer, int32_t size) const = 0;
    // 0, or the code of the refusal (the map is then unchanged).
    virtual int32_t SetText(const char* key, const char* value) = 0;
    virtual bool GetBool(const char* key, bool defaultValue) const;
    virtual int32_t SetBool(const char* key, bool flag);
    virtual int32_t GetInt(const char* key, int32_t defaultValue) const;
    virtual int32_t SetInt(const char* key, int32_t value);
    virtual int64_t GetInt64(const char* key, int64_t defaultValue) const;
    virtual int32_t SetInt64(const char* key, int64_t value);
    virtual float GetFloat(const char* key, float defaultValue) const;
    virtual int32_t SetFloat(const char* key, float value, int32_t decimals);
    virtual AttributeIterator Begin() const = 0;
    // Copies the next key into the buffer (cut and terminated) and moves on;
    // false at the end.
    virtual bool Next(AttributeIterator& at, char* key, int32_t size) const = 0;
    // Every key of the other map with its value stored here; stops at the
    // first refusal and returns it.
    virtual int32_t CopyAll(const AttributeMap& other);
    // For every entry with a value, in key order, with i counting from 0:
    // "<list>.<i>.<keyField>" = key and "<list>.<i>.<valueField>" = value;
    // then "<list>.[]" = the number written.
    virtual void WriteList(Packet& packet, const char* list, const char* keyField,
                           const char* valueField) const;
    // For every entry, in key order: "<prefix><key><suffix>" = value.
    virtual void WriteBraced(Packet& packet, const char* prefix, const char* suffix) const;
};

// The common base of the bounded maps: everything that does not depend on
// the capacities. Entries are kept in ascending key order (unsigned bytes, a
// prefix first) in storage reserved for the maximum count at creation.
class BoundedAttributeMap : public AttributeMap {
public:
    ~BoundedAttributeMap() override;
    BoundedAttributeMap(const BoundedAttributeMap&) = delete;
    BoundedAttributeMap& operator=(const BoundedAttributeMap&) = delete;

    bool IsReadOnly() const override { return readOnly_; }
    int32_t Count() const override { return count_; }
    int32_t MaxCount() const override { return maxCount_; }
    int32_t MaxKeyLength() const override { return keyLimit_; }
    int32_t MaxValueLength() const override { return valueLimit_; }
    bool GetText(const char* key, char* buffer, int32_t size) const override;
    int32_t SetText(const char* key, const char* value) override;
    AttributeIterator Begin() const override { return AttributeIterator{}; }
    bool Next(AttributeIterator& at, char* key, int32_t size) const override;
    void WriteList(Packet& packet, const char* list, const char* keyField,
                   const char* valueField) const override;
    void WriteBraced(Packet& packet, const char* prefix, const char* suffix) const override;

    // The value, or null.
    const char* Find(const char* key) const;
    // Every entry of the other map (only the changed ones when asked) stored
    // here; stops at the first refusal; then ClearChanged.
    int32_t CopyFrom(const BoundedAttributeMap& other, bool onlyChanged);
    // As Next, and whether the entry changed since the last ClearChanged.
    bool NextWithChanged(AttributeIterator& at, char* key, int32_t size, bool& changed) const;
    void ClearChanged();
    // Whether anything changed since the last ClearChanged.
    bool Changed() const { return changed_; }
    // Whether the entry storage could be had (a map without it holds
    // nothing).
    bool HasStorage() const { return entries_ != nullptr || maxCount_ == 0; }

protected:
    BoundedAttributeMap(int32_t maxCount, int32_t keyLimit, int32_t valueLimit);

private:
    // An entry: the key's characters, the value's, then the changed flag.
    char* Key(int32_t i) const { return entries_ + i * EntrySize(); }
    char* Value(int32_t i) const { return Key(i) + keyLimit_; }
    char& ChangedFlag(int32_t i) const { return Value(i)[valueLimit_]; }
    int32_t EntrySize() const { return keyLimit_ + valueLimit_ + 1; }
    // The first entry whose key is not below the key.
    int32_t LowerBound(const char* key) const;
    int32_t IndexOf(const char* key) const;

    int32_t maxCount_;
    int32_t keyLimit_;
    int32_t valueLimit_;
    char* entries_ = nullptr;
    int32_t count_ = 0;
    bool readOnly_ = false;
    bool changed_ = false;
};

// One class per pair of capacities: the class's capacities are the map's
// key and value limits (a key or value must stay below them).
class AttributeMap64 final : public BoundedAttributeMap {
public:
    explicit AttributeMap64(int32_t maxCount) : BoundedAttributeMap(maxCount, 64, 64) {}
};
class AttributeMap128 final : public BoundedAttributeMap {
public:
    explicit AttributeMap128(int32_t maxCount) : BoundedAttributeMap(maxCount, 128, 128) {}
};
class AttributeMap256 final : public BoundedAttributeMap {
public:
    explicit AttributeMap256(int32_t maxCount) : BoundedAttributeMap(maxCount, 256, 256) {}
};
class AttributeMap32x256 final : public BoundedAttributeMap {
public:
    explicit AttributeMap32x256(int32_t maxCount) : BoundedAttributeMap(maxCount, 32, 256) {}
};

// A new bounded map from the service layer's allocator, or null when memory
// is short. The requested lengths choose the class: both at most 64 a
// 64-map, neither above 128 a 128-map, else a 256-map.
BoundedAttributeMap* CreateAttributeMap(int32_t maxCount, int32_t keyLength, int32_t valueLength);
// A new map of the same limits holding the map's entries (only the changed
// ones when asked), none of them marked changed; null when memory is short.
BoundedAttributeMap* CloneAttributeMap(const BoundedAttributeMap& map, bool onlyChanged);
// Frees a map made by either.
void DestroyAttributeMap(BoundedAttributeMap* map);

// A read-only map over one received packet: its keys are the packet's tags,
// in body order, that begin with the prefix and (when a suffix is given)
// hold the suffix after it; the key is the text between the two (the whole
// rest without a suffix); a tag whose key would be empty is skipped. Every
// setter answers -901; both length limits are 128.
class PacketAttributeView final : public AttributeMap {
public:
    static constexpr int32_t kAffixSize = 32;
    static constexpr int32_t kLimit = 128;

    PacketAttributeView() = default;
    PacketAttributeView(const Packet& packet, const char* prefix, const char* suffix) {
        Load(packet, prefix, suffix);
    }
    // Stores the packet and the affixes (cut to 31 characters) and counts
    // the keys.
    void Load(const Packet& packet, const char* prefix, const char* suffix);

    bool IsReadOnly() const override { return true; }
    int32_t Count() const override { return count_; }
    int32_t MaxCount() const override { return count_; }
    int32_t MaxKeyLength() const override { return kLimit; }
    int32_t MaxValueLength() const override { return kLimit; }
    bool GetText(const char* key, char* buffer, int32_t size) const override {
        return GetText(key, buffer, size, false);
    }
    int32_t SetText(const char*, const char*) override { return kAttribLocked; }
    bool GetBool(const char* key, bool defaultValue) const override {
        return GetBool(key, defaultValue, false);
    }
    int32_t SetBool(const char*, bool) override { return kAttribLocked; }
    int32_t GetInt(const char* key, int32_t defaultValue) const override {
        return GetInt(key, defaultValue, false);
    }
    int32_t SetInt(const char*, int32_t) override { return kAttribLocked; }
    int64_t GetInt64(const char* key, int64_t defaultValue) const override {
        return GetInt64(key, defaultValue, false);
    }
    int32_t SetInt64(const char*, int64_t) override { return kAttribLocked; }
    float GetFloat(const char* key, float defaultValue) const override {
        return GetFloat(key, defaultValue, false);
    }
    int32_t SetFloat(const char*, float, int32_t) override { return kAttribLocked; }
    AttributeIterator Begin() const override;
    bool Next(AttributeIterator& at, char* key, int32_t size) const override;
    int32_t CopyAll(const AttributeMap&) override { return kAttribLocked; }
    void WriteList(Packet&, const char*, const char*, const char*) const override {}
    void WriteBraced(Packet&, const char*, const char*) const override {}

    // The getters with a raw-key flag: when set, the key is the whole tag,
    // without the prefix and suffix.
    bool GetText(const char* key, char* buffer, int32_t size, bool rawKey) const;
    bool GetBool(const char* key, bool defaultValue, bool rawKey) const;
    int32_t GetInt(const char* key, int32_t defaultValue, bool rawKey) const;
    int64_t GetInt64(const char* key, int64_t defaultValue, bool rawKey) const;
    float GetFloat(const char* key, float defaultValue, bool rawKey) const;

private:
    // The tag of a key (at most 127 characters); false when it does not fit.
    bool Tag(const char* key, bool rawKey, char (&tag)[kLimit]) const;
    const char* Value(const char* key, bool rawKey) const;

    const Packet* packet_ = nullptr;
    char prefix_[kAffixSize] = {};
    char suffix_[kAffixSize] = {};
    int32_t count_ = 0;
};

} // namespace Zorv
