// Module code run in place: a routine emitted here that misaligns the stack,
// calls a host function through a patched relative CALL and returns its
// result, as module code does.
#include "platform/code/CodeExecutor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <emmintrin.h>
#include <vector>

namespace {

using namespace platform::code;

uint32_t gAlignedLocals = 0;

// SSE locals on the stack: the compiler uses aligned moves for them, which
// fault unless the entry realigned the stack.
TARMAC_MODULE_ENTRY uint32_t HostSum(void* record) {
    alignas(16) volatile float lanes[4];
    const auto* values = static_cast<const float*>(record);
    __m128 v = _mm_loadu_ps(values);
    v = _mm_add_ps(v, _mm_set1_ps(1.0f));
    _mm_store_ps(const_cast<float*>(lanes), v);
    gAlignedLocals += (reinterpret_cast<uintptr_t>(lanes) & 15) == 0 ? 1 : 0;
    return uint32_t(lanes[0] + lanes[1] + lanes[2] + lanes[3]);
}

// entry(arg): push ebp; mov ebp, esp; push [ebp + 8]; call host; add esp, 4;
// pop ebp; ret. The pushes leave the host's stack 4 bytes off 16.
std::vector<uint8_t> Routine() {
    return {0x55, 0x89, 0xE5, 0xFF, 0x75, 0x08, 0xE8, 0, 0, 0, 0, 0x83, 0xC4, 0x04, 0x5D, 0xC3};
}
constexpr uint32_t kCallOperand = 7;

struct CodePage {
    CodePage() : data(static_cast<uint8_t*>(std::aligned_alloc(4096, 4096))) {
        std::memset(data, 0xCC, 4096);
    }
    ~CodePage() { std::free(data); }
    uint8_t* data;
};

TEST(CodeExecutor, NativeRoutineCallsTheHostThroughAPatchedCallWithTheStackRealigned) {
    ICodeExecutor& executor = DefaultCodeExecutor();
#if !defined(__i386__)
    GTEST_SKIP() << "module code runs on the i386 build only";
#endif
    ASSERT_TRUE(executor.RunsCode());
    CodePage page;
    const std::vector<uint8_t> code = Routine();
    std::memcpy(page.data, code.data(), code.size());
    const HostFunction host[] = {HostSum};
    uint32_t address = 0;
    executor.HostTable(host, 1, &address);
    const uint32_t base = uint32_t(reinterpret_cast<uintptr_t>(page.data));
    const uint32_t displacement = address - (base + kCallOperand) - 4;
    std::memcpy(page.data + kCallOperand, &displacement, 4);
    ASSERT_TRUE(executor.Map(page.data, 4096));
    ASSERT_TRUE(executor.MakeExecutable(page.data, uint32_t(code.size())));

    const float values[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    gAlignedLocals = 0;
    EXPECT_EQ(executor.Call(base, uint32_t(reinterpret_cast<uintptr_t>(values))), 14u);
    EXPECT_EQ(gAlignedLocals, 1u);
    // The pages stay writable: records beside the code can still change.
    page.data[100] = 0x90;
    EXPECT_EQ(page.data[100], 0x90);
}

TEST(CodeExecutor, NoExecutorLinksButRunsNothing) {
    NoExecutor executor;
    EXPECT_FALSE(executor.RunsCode());
    uint8_t image[64] = {0xCC};
    EXPECT_TRUE(executor.Map(image, sizeof(image)));
    EXPECT_FALSE(executor.Map(nullptr, 4));
    EXPECT_TRUE(executor.MakeExecutable(image, sizeof(image)));
    const HostFunction host[] = {HostSum, HostSum};
    uint32_t addresses[2] = {};
    executor.HostTable(host, 2, addresses);
    EXPECT_NE(addresses[0], 0u);
    EXPECT_EQ(addresses[0], addresses[1]);
    // The breakpoint byte is never run.
    EXPECT_EQ(executor.Call(uint32_t(reinterpret_cast<uintptr_t>(image)), 5), 0u);
}

} // namespace
