#pragma once
// Base of every data-access sub-layer and of the manager, and of every command
// object. A value is addressed by a numeric data id whose thousand names the
// sub-layer that owns it; selectors a, b and c belong to the id (-1 when the
// id does not use one).

#include <cstdint>

using DALDataId = int32_t;

// The memory-card sub-layer's data id of the car database's checksum: the
// car database sets it once built, the memory-card layer answers it.
constexpr DALDataId kDalIdCarDbChecksum = 19009;

// A unit of work handed to the data-access layer: built with its inputs, run
// by Execute, results read from its own fields afterwards.
class DLCommandObject {
public:
    // State word values in use.
    static constexpr int32_t kStateBuilt = 0;
    static constexpr int32_t kStateRunning = 1; // memory-card task in progress
    static constexpr int32_t kStateCancelled = 3;

    DLCommandObject() = default;
    virtual ~DLCommandObject() = default;

    DLCommandObject(const DLCommandObject&) = delete;
    DLCommandObject& operator=(const DLCommandObject&) = delete;

    // Stops work the command has outstanding; nothing by default.
    virtual void Cancel() {}
    // Performs the command; true on success.
    virtual bool Execute() = 0;

    int32_t GetState() const { return mState; }
    void SetState(int32_t state) { mState = state; }

protected:
    int32_t mState = kStateBuilt;
};

class DALInterface {
public:
    explicit DALInterface(int32_t index = -1) : mIndex(index) {}
    virtual ~DALInterface() = default;

    DALInterface(const DALInterface&) = delete;
    DALInterface& operator=(const DALInterface&) = delete;

    virtual bool IsAvailable(DALDataId id, int a, int b, int c);
    virtual bool GetFloat(DALDataId id, float* out, int a, int b, int c);
    virtual bool SetFloat(DALDataId id, float value, int a, int b, int c);
    virtual bool AddFloat(DALDataId id, float delta, int a, int b, int c);
    // Fourth float operation: no sub-layer serves it.
    virtual bool FloatOp4(DALDataId id, float value, int a, int b, int c);
    virtual bool GetInt(DALDataId id, int* out, int a, int b, int c);
    virtual bool SetInt(DALDataId id, int value, int a, int b, int c);
    virtual bool AddInt(DALDataId id, int delta, int a, int b, int c);
    // Fourth int operation: no sub-layer serves it.
    virtual bool IntOp4(DALDataId id, int value, int a, int b, int c);
    virtual bool GetString(DALDataId id, char* buffer, int size, int a, int b, int c);
    virtual bool SetString(DALDataId id, const char* text, int size, int a, int b, int c);
    virtual bool GetDefaultInt(DALDataId id, int* out, int a, int b, int c);
    virtual bool GetDefaultFloat(DALDataId id, float* out, int a, int b, int c);
    // Runs the command at once and answers its result (false for no command).
    virtual bool ExecuteCommand(DLCommandObject* command);
    // Nothing by default.
    virtual void FinishCommand(DLCommandObject* command);

    // The sub-layer's own table index; -1 for the manager.
    int32_t GetIndex() const { return mIndex; }
    void SetIndex(int32_t index) { mIndex = index; }

protected:
    int32_t mIndex;
};
