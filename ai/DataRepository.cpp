/*
 * Keeps values in a vector that only grows, so an index stays valid once handed out.
 */
#include "ai/DataRepository.h"

uint32_t IDataRepositoryImpl::GetIndex(uint32_t key) {
    auto it = mIndexOf.find(key);
    // The map holds index + 1: the first key is stored as 1 and answers 0.
    if (it != mIndexOf.end()) return it->second - 1;
    mValues.push_back(0);
    const uint32_t index = static_cast<uint32_t>(mValues.size() - 1);
    mIndexOf.emplace(key, index + 1);
    return index;
}

uint32_t IDataRepositoryImpl::Get(uint32_t index) const {
    return index < mValues.size() ? mValues[index] : 0;
}

uint32_t IDataRepositoryImpl::Set(uint32_t key, uint32_t value) {
    const uint32_t index = GetIndex(key);
    mValues[index] = value;
    return index;
}
