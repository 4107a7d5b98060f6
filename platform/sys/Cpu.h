#pragma once
// The processors: their count, identification and feature flags, and the
// x87 precision guard. Tests inject the answers.
#include <cstdint>

namespace platform::sys {

// The number of processors online (at least 1).
int ProcessorCount();
// Test hook: a count above 0 replaces the real one; 0 restores it.
void SetProcessorCountOverride(int count);

struct CpuInfo {
    bool hasCpuid = false;
    char vendor[13] = {};       // the 12-character vendor string, terminated
    bool mmx = false;           // leaf 1 EDX bit 23
    bool sse = false;           // leaf 1 EDX bit 25
    bool sse2 = false;          // leaf 1 EDX bit 26
    bool extendedEdx31 = false; // leaf 0x80000001 EDX bit 31
};

// The processor's identification. Without the instruction every flag is
// false, so callers take their scalar paths.
CpuInfo GetCpuInfo();
// Test hook: non-null replaces the probed answer (copied); null restores it.
void SetCpuInfoOverride(const CpuInfo* info);

// For its scope, x87 arithmetic runs at 53-bit (double) precision; the
// previous control word is restored at the end.
class FpuPrecisionGuard {
public:
    FpuPrecisionGuard();
    ~FpuPrecisionGuard();
    FpuPrecisionGuard(const FpuPrecisionGuard&) = delete;
    FpuPrecisionGuard& operator=(const FpuPrecisionGuard&) = delete;

private:
    uint16_t saved_;
};

// The x87 control word (precision control in bits 8-9: 0 = 24-bit,
// 2 = 53-bit, 3 = 64-bit).
uint16_t GetFpuControlWord();
void SetFpuControlWord(uint16_t word);

} // namespace platform::sys
