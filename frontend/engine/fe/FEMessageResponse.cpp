/*
 * Manages a response's command array and the strings some commands own. The opcode alone decides
 * whether an argument is freed as a heap string, so it must be set before a string is stored and
 * must not change kind while one is held. Copying clears the array, resizes it, then duplicates
 * each string.
 */
#include "frontend/engine/fe/FEMessageResponse.h"

#include "frontend/engine/fe/FEUtil.h"

FEMessageResponse::~FEMessageResponse() {
    ClearCommands();
}

void FEMessageResponse::ClearCommands() {
    for (uint32_t i = 0; i < count; ++i)
        if (FEResponseCommand::HasStringArgument(commands[i].opcode))
            delete[] reinterpret_cast<char*>(commands[i].argument);
    delete[] commands;
    commands = nullptr;
    count = 0;
}

void FEMessageResponse::SetCount(uint32_t newCount) {
    if (newCount == count) return;
    auto* resized = newCount != 0 ? new FEResponseCommand[newCount] : nullptr;
    const uint32_t kept = newCount < count ? newCount : count;
    // Moved entries are blanked in the old array, which leaves one owner per string. Shrinking
    // from 5 commands to 3 moves 0 to 2, and the loop below frees the strings of 3 and 4.
    for (uint32_t i = 0; i < kept; ++i) {
        resized[i] = commands[i];
        commands[i] = FEResponseCommand{};
    }
    // Strings of dropped commands are freed with them.
    for (uint32_t i = kept; i < count; ++i)
        if (FEResponseCommand::HasStringArgument(commands[i].opcode))
            delete[] reinterpret_cast<char*>(commands[i].argument);
    delete[] commands;
    commands = resized;
    count = newCount;
}

void FEMessageResponse::SetString(uint32_t index, const char* text) {
    FEResponseCommand& c = commands[index];
    if (FEResponseCommand::HasStringArgument(c.opcode)) delete[] reinterpret_cast<char*>(c.argument);
    c.argument = reinterpret_cast<uintptr_t>(FEStrDup(text));
}

void FEMessageResponse::CopyCommands(const FEMessageResponse& source) {
    ClearCommands();
    SetCount(source.count);
    for (uint32_t i = 0; i < count; ++i) {
        commands[i] = source.commands[i];
        if (FEResponseCommand::HasStringArgument(commands[i].opcode))
            commands[i].argument = reinterpret_cast<uintptr_t>(FEStrDup(source.commands[i].GetString()));
    }
}
