/*
 * Answers processor questions from the hardware unless an override is set, and controls x87
 * precision. The processor count override is one atomic, while the CpuInfo override is a flag and
 * a struct that must change together and so share gCpuLock.
 */
#include "platform/sys/Cpu.h"

#include <atomic>
#include <cpuid.h>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace platform::sys {

namespace {

std::atomic<int> gProcessorOverride{0};

std::mutex gCpuLock;
bool gCpuOverridden = false;
CpuInfo gCpuOverride;

CpuInfo ProbeCpu() {
    CpuInfo info;
    unsigned a = 0, b = 0, c = 0, d = 0;
    const unsigned maxLeaf = unsigned(__get_cpuid_max(0, nullptr));
    if (maxLeaf == 0) return info;
    info.hasCpuid = true;
    __cpuid(0, a, b, c, d);
    // Leaf 0 spreads the vendor string over EBX, EDX, ECX in that order, not alphabetically.
    std::memcpy(info.vendor + 0, &b, 4);
    std::memcpy(info.vendor + 4, &d, 4);
    std::memcpy(info.vendor + 8, &c, 4);
    info.vendor[12] = '\0';
    if (maxLeaf >= 1) {
        __cpuid(1, a, b, c, d);
        info.mmx = (d >> 23) & 1;
        info.sse = (d >> 25) & 1;
        info.sse2 = (d >> 26) & 1;
        // MMX counts only when leaving MMX state works.
        if (info.mmx) __asm__ volatile("emms");
    }
    // Extended leaves have their own maximum, which must be asked for before reading 0x80000001.
    if (unsigned(__get_cpuid_max(0x80000000u, nullptr)) >= 0x80000001u) {
        __cpuid(0x80000001u, a, b, c, d);
        info.extendedEdx31 = (d >> 31) & 1;
    }
    return info;
}

} // namespace

int ProcessorCount() {
    const int forced = gProcessorOverride.load();
    if (forced > 0) return forced;
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf returns -1 on failure, which becomes one processor.
    return n > 0 ? int(n) : 1;
}

void SetProcessorCountOverride(int count) {
    gProcessorOverride.store(count > 0 ? count : 0);
}

CpuInfo GetCpuInfo() {
    {
        std::lock_guard<std::mutex> lock(gCpuLock);
        if (gCpuOverridden) return gCpuOverride;
    }
    // Probed once, on the first call without an override; initialisation of a local static is
    // thread-safe, so gCpuLock is not needed here.
    static const CpuInfo probed = ProbeCpu();
    return probed;
}

void SetCpuInfoOverride(const CpuInfo* info) {
    std::lock_guard<std::mutex> lock(gCpuLock);
    gCpuOverridden = info != nullptr;
    if (info) gCpuOverride = *info;
}

uint16_t GetFpuControlWord() {
    uint16_t word = 0;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return word;
}

void SetFpuControlWord(uint16_t word) {
    __asm__ volatile("fldcw %0" : : "m"(word));
}

FpuPrecisionGuard::FpuPrecisionGuard() : saved_(GetFpuControlWord()) {
    // Clears precision bits 8-9, then sets them to 2: 0x037F becomes 0x027F. The control word
    // belongs to the thread, so the guard must end on the thread that created it.
    SetFpuControlWord(uint16_t((saved_ & ~0x0300u) | 0x0200u));
}

FpuPrecisionGuard::~FpuPrecisionGuard() {
    SetFpuControlWord(saved_);
}

} // namespace platform::sys
