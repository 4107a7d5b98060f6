#pragma once
// A driver's store of 32-bit values under 32-bit keys: each key gets the next
// index the first time it is seen, and values are read back by index.
#include <cstdint>
#include <map>
#include <vector>

class IDataRepositoryImpl {
public:
    virtual ~IDataRepositoryImpl() = default;

    // The key's index; a new key gets the next index with the value 0.
    virtual uint32_t GetIndex(uint32_t key);
    // The value at the index; 0 for an index that was never handed out.
    virtual uint32_t Get(uint32_t index) const;
    // Stores the value under the key; answers the key's index.
    virtual uint32_t Set(uint32_t key, uint32_t value);

private:
    std::map<uint32_t, uint32_t> mIndexOf; // key -> index + 1
    std::vector<uint32_t> mValues;
};
