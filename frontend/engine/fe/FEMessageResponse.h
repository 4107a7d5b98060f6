#pragma once
// Responses: a little program of commands bound to one message hash.
#include "frontend/engine/fe/FEList.h"

#include <cstddef>
#include <cstdint>

struct FEResponseCommand {
    uint32_t opcode = 0;
    uintptr_t argument = 0; // an owned string for the string opcodes
    int32_t target = 0;

    // Opcodes whose argument is an owned string.
    static bool HasStringArgument(uint32_t opcode) {
        return opcode == 512 || opcode == 513 || opcode == 514 || opcode == 516;
    }
    const char* GetString() const { return reinterpret_cast<const char*>(argument); }
};
static_assert(sizeof(FEResponseCommand) == 12);

struct FEMessageResponse : FEMinNode {
    static void* operator new(size_t) = delete;
    static void operator delete(void* p);

    FEMessageResponse() = default;
    ~FEMessageResponse() override;
    FEMessageResponse(const FEMessageResponse&) = delete;
    FEMessageResponse& operator=(const FEMessageResponse&) = delete;

    // Resizes the command array, keeping existing commands.
    void SetCount(uint32_t count);
    // Replaces the commands with copies of the source's (strings duplicated).
    void CopyCommands(const FEMessageResponse& source);
    // Sets a command's string argument (copied; bounded by the caller).
    void SetString(uint32_t index, const char* text);
    void ClearCommands();

    uint32_t message = 0;
    uint32_t count = 0;
    FEResponseCommand* commands = nullptr;
};
static_assert(sizeof(FEMessageResponse) == 24);
