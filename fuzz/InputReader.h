#pragma once
// A fuzz input read front to back: bytes, little-endian words and floats,
// and zeros once the input is used up, so a target never reads past it.
#include <cstddef>
#include <cstdint>
#include <cstring>

class InputReader {
public:
    InputReader(const uint8_t* data, size_t size) : mData(data), mSize(size) {}
    uint8_t Byte() { return mAt < mSize ? mData[mAt++] : 0; }
    uint32_t Word() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= uint32_t(Byte()) << (8 * i);
        return v;
    }
    // Any bit pattern: NaNs and infinities too.
    float Float() {
        const uint32_t v = Word();
        float f;
        std::memcpy(&f, &v, sizeof(f));
        return f;
    }
    void Bytes(void* out, size_t n) {
        auto* p = static_cast<uint8_t*>(out);
        for (size_t i = 0; i < n; ++i)
            p[i] = Byte();
    }
    bool Done() const { return mAt >= mSize; }

private:
    const uint8_t* mData;
    size_t mSize;
    size_t mAt = 0;
};
