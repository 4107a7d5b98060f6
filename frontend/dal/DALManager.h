#pragma once
// The data-access manager: routes every get, set and add by data id to the
// sub-layer that owns the id's thousand, and hands commands to be run at once
// or to a queueing sub-layer.
//
// Sub-layers that live in higher subsystems join through RegisterSubLayer
// (usually from a static DALSubLayerRegistration); Init creates them all, in
// its fixed order, so this layer never depends on the code that serves ids.

#include "frontend/dal/DALInterface.h"

// Creates one sub-layer; null when it cannot be allocated.
using DALSubLayerCreate = DALInterface* (*)();

class DALManager : public DALInterface {
public:
    static constexpr int kNumSubLayers = 21;
    static constexpr DALDataId kIdsPerSubLayer = 1000;
    // The dalId for "run the command at once".
    static constexpr DALDataId kExecuteNow = -1;
    static constexpr DALDataId kAsyncQueueId = 15000;
    static constexpr DALDataId kMemcardTaskQueueId = 20000;

    // The process's manager. It lives until the process ends.
    static DALManager& Get();

    // Sets the creator used by Init for a sub-layer index; false for an index
    // that has no sub-layer (outside 0-20, or 7, 9, 10, 11, 13). The template, pause-state and queue layers
    // are preset; a registration replaces the preset one.
    static bool RegisterSubLayer(int index, DALSubLayerCreate create);
    static DALSubLayerCreate GetSubLayerCreator(int index);
    // A creator that gives way: it is kept only until another one registers
    // for the index, and it never replaces one (false then).
    static bool RegisterDefaultSubLayer(int index, DALSubLayerCreate create);

    DALManager();
    // Deletes the sub-layers this manager created (the process's manager is
    // never destroyed).
    ~DALManager() override;

    // Marks the manager ready, then creates the sub-layers in the fixed order.
    // Runs once; later calls do nothing.
    void Init();

    // The ready flag, whatever the id.
    bool IsAvailable(DALDataId id, int a, int b, int c) override;
    bool GetFloat(DALDataId id, float* out, int a, int b, int c) override;
    bool SetFloat(DALDataId id, float value, int a, int b, int c) override;
    bool AddFloat(DALDataId id, float delta, int a, int b, int c) override;
    bool FloatOp4(DALDataId id, float value, int a, int b, int c) override;
    bool GetInt(DALDataId id, int* out, int a, int b, int c) override;
    bool SetInt(DALDataId id, int value, int a, int b, int c) override;
    bool AddInt(DALDataId id, int delta, int a, int b, int c) override;
    bool IntOp4(DALDataId id, int value, int a, int b, int c) override;
    bool GetString(DALDataId id, char* buffer, int size, int a, int b, int c) override;
    bool SetString(DALDataId id, const char* text, int size, int a, int b, int c) override;
    bool GetDefaultInt(DALDataId id, int* out, int a, int b, int c) override;
    bool GetDefaultFloat(DALDataId id, float* out, int a, int b, int c) override;

    using DALInterface::ExecuteCommand;
    using DALInterface::FinishCommand;
    // dalId -1 runs the command at once and answers its result; any other id
    // hands it to the owning sub-layer (false when there is none).
    virtual bool ExecuteCommand(DLCommandObject* command, DALDataId dalId);
    // Nothing for -1 or an id without a sub-layer; otherwise the sub-layer's
    // FinishCommand.
    virtual void FinishCommand(DLCommandObject* command, DALDataId dalId);

    // The sub-layer owning the id (also for hot readers); null outside the
    // table or when the entry is empty.
    DALInterface* GetSubLayerForId(DALDataId id) const;
    DALInterface* GetSubLayer(int index) const;
    // Puts a sub-layer in place of the one at index (null empties the
    // entry) and returns the one it replaces, which the caller then owns;
    // tests stand a layer in for another this way. Null for an index outside
    // the table.
    DALInterface* SwapSubLayer(int index, DALInterface* layer);
    bool IsReady() const { return mReady; }

private:
    DALInterface* mSubLayers[kNumSubLayers] = {};
    bool mReady = false;
};

// Registers a sub-layer creator from a static initialiser. The data layer's
// own sub-layers register as defaults: a default fills an entry only while
// it is empty and never replaces another registration, so a sub-layer that
// another library (or a test) registers wins whatever the order of the
// static initialisers.
struct DALSubLayerRegistration {
    enum Kind { kReplace, kDefault };
    DALSubLayerRegistration(int index, DALSubLayerCreate create, Kind kind = kReplace) {
        if (kind == kReplace)
            DALManager::RegisterSubLayer(index, create);
        else
            DALManager::RegisterDefaultSubLayer(index, create);
    }
};
