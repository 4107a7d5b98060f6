/*
 * Keeps two parallel tables indexed by an id's thousand: creator functions, filled during static
 * initialisation, and the sub-layer objects that Init builds from them. Registration must
 * therefore come before Init, which reads each creator once. After that a data call finds its
 * layer by division and passes the id and selectors on unchanged; an empty entry or an id out of
 * range answers false. The creator table is shared by the process, while the layers and the ready
 * flag belong to one manager.
 */
#include "frontend/dal/DALManager.h"

#include <new>

#include "frontend/dal/DALSubLayers.h"

namespace {

// Creation order of the sub-layers.
constexpr int kCreationOrder[] = {0, 1, 2, 3, 4, 6, 5, 17, 8, 14, 16, 12, 15, 20, 19, 18};

template <typename T> DALInterface* CreateLayer() {
    return new (std::nothrow) T;
}

// Also serves as the bounds check: a negative or too large index is not in the list, so the
// registering functions may index the table after it.
bool HasSubLayerEntry(int index) {
    for (int entry : kCreationOrder) {
        if (entry == index) {
            return true;
        }
    }
    return false;
}

struct CreatorTable {
    // Presets leave their defaults flag false, so a default registration cannot displace them;
    // RegisterSubLayer can.
    CreatorTable() {
        entries[0] = CreateLayer<DALTemplate>;
        entries[8] = CreateLayer<DALPauseStates>;
        entries[15] = CreateLayer<DALAsyncInterface>;
        entries[20] = CreateLayer<DALMemcardTaskInterface>;
    }
    DALSubLayerCreate entries[DALManager::kNumSubLayers] = {};
    // Entries filled by a default registration, which the next registration
    // replaces.
    bool defaults[DALManager::kNumSubLayers] = {};
};

CreatorTable& Table() {
    static CreatorTable table;
    return table;
}

// Function-local so that registrations from static initialisers of other
// libraries always find it built.
DALSubLayerCreate* Creators() {
    return Table().entries;
}

} // namespace

DALManager& DALManager::Get() {
    // Never destroyed: sub-layers and queued commands stay as they are at exit.
    static DALManager* const manager = new DALManager;
    return *manager;
}

bool DALManager::RegisterSubLayer(int index, DALSubLayerCreate create) {
    if (!HasSubLayerEntry(index)) {
        return false;
    }
    Creators()[index] = create;
    // Clearing the flag makes the entry firm: later defaults are refused, though another call here
    // still replaces it.
    Table().defaults[index] = false;
    return true;
}

bool DALManager::RegisterDefaultSubLayer(int index, DALSubLayerCreate create) {
    if (!HasSubLayerEntry(index)) return false;
    CreatorTable& table = Table();
    // Empty entries and those held by an earlier default are filled; a firm one, such as preset 0,
    // is refused.
    if (table.entries[index] != nullptr && !table.defaults[index]) return false;
    table.entries[index] = create;
    table.defaults[index] = true;
    return true;
}

DALSubLayerCreate DALManager::GetSubLayerCreator(int index) {
    if (index < 0 || index >= kNumSubLayers) {
        return nullptr;
    }
    return Creators()[index];
}

DALManager::DALManager() : DALInterface(-1) {}

DALManager::~DALManager() {
    for (DALInterface*& layer : mSubLayers) {
        // A layer put in by SwapSubLayer is deleted too, so one the caller owns must be swapped
        // out first.
        delete layer;
        layer = nullptr;
    }
}

void DALManager::Init() {
    if (mReady) {
        return;
    }
    // Set before any creator runs, so a creator that calls Init again returns at once instead of
    // building the layers twice. Layers later in the order are still null at that point.
    mReady = true;
    for (int index : kCreationOrder) {
        DALSubLayerCreate create = Creators()[index];
        DALInterface* layer = create != nullptr ? create() : nullptr;
        if (layer != nullptr) {
            // Creators take no argument, so the layer learns its index here, after construction.
            layer->SetIndex(index);
        }
        mSubLayers[index] = layer;
    }
}

DALInterface* DALManager::GetSubLayer(int index) const {
    if (index < 0 || index >= kNumSubLayers) {
        return nullptr;
    }
    return mSubLayers[index];
}

DALInterface* DALManager::SwapSubLayer(int index, DALInterface* layer) {
    if (index < 0 || index >= kNumSubLayers) return nullptr;
    DALInterface* previous = mSubLayers[index];
    mSubLayers[index] = layer;
    if (layer != nullptr) layer->SetIndex(index);
    return previous;
}

DALInterface* DALManager::GetSubLayerForId(DALDataId id) const {
    // Range first: integer division would send small negative ids to entry 0.
    if (id < 0 || id >= kNumSubLayers * kIdsPerSubLayer) {
        return nullptr;
    }
    // Id 12008 goes to entry 12 and 20999 to entry 20, the last one.
    return mSubLayers[id / kIdsPerSubLayer];
}

bool DALManager::IsAvailable(DALDataId, int, int, int) {
    return mReady;
}

bool DALManager::GetFloat(DALDataId id, float* out, int a, int b, int c) {
    DALInterface* layer = GetSubLayerForId(id);
    // The whole id is passed, not its remainder, because layers switch on full ids; with no layer
    // *out stays untouched.
    return layer != nullptr && layer->GetFloat(id, out, a, b, c);
}

bool DALManager::SetFloat(DALDataId id, float value, int a, int b, int c) {
    DALInterface* layer = GetSubLayerForId(id);
    return layer != nullptr && layer->SetFloat(id, value, a, b, c);
}

bool DALManager::AddFloat(DALDataId id, float delta, int a, int b, int c) {
    DALInterface* layer = GetSubLayerForId(id);
    return layer != nullptr && layer->AddFloat(id, delta, a, b, c);
}

bool DALManager::FloatOp4(DALDataId id, float value, int a, int b, int c) {
    DALInterface* layer = GetSubLayerForId(id);
    return layer != nullptr && layer->FloatOp4(id, value, a, b, c);
}

bool DALManager::GetInt(DALDataId id, int* out, int a, int b, int c) {
    DALInterface* layer = GetSubLayerForId(id);
    return layer != nullptr && layer->GetInt(id, out, a, b, c);
}

bool DALManager::SetInt(DALDataId id, int value, int a, int b, int c) {
    DALInterface* layer = GetSubLayerForId(id);
    return layer != nullptr && layer->SetInt(id, value, a, b, c);
}

bool DALManager::AddInt(DALDataId id, int delta, int a, int b, int c) {
    DALInterface* layer = GetSubLayerForId(id);
    return layer != nullptr && layer->AddInt(id, delta, a, b, c);
}

bool DALManager::IntOp4(DALDataId id, int value, int a, int b, int c) {
    DALInterface* layer = GetSubLayerForId(id);
    return layer != nullptr && layer->IntOp4(id, value, a, b, c);
}

bool DALManager::GetString(DALDataId id, char* buffer, int size, int a, int b, int c) {
    DALInterface* layer = GetSubLayerForId(id);
    return layer != nullptr && layer->GetString(id, buffer, size, a, b, c);
}

bool DALManager::SetString(DALDataId id, const char* text, int size, int a, int b, int c) {
    DALInterface* layer = GetSubLayerForId(id);
    return layer != nullptr && layer->SetString(id, text, size, a, b, c);
}

bool DALManager::GetDefaultInt(DALDataId id, int* out, int a, int b, int c) {
    DALInterface* layer = GetSubLayerForId(id);
    return layer != nullptr && layer->GetDefaultInt(id, out, a, b, c);
}

bool DALManager::GetDefaultFloat(DALDataId id, float* out, int a, int b, int c) {
    DALInterface* layer = GetSubLayerForId(id);
    return layer != nullptr && layer->GetDefaultFloat(id, out, a, b, c);
}

bool DALManager::ExecuteCommand(DLCommandObject* command, DALDataId dalId) {
    // Tested before the lookup, since -1 is outside the table and would be refused. On the other
    // path the command is passed on without a null test, which is left to the layer.
    if (dalId == kExecuteNow) {
        return command != nullptr && command->Execute();
    }
    DALInterface* layer = GetSubLayerForId(dalId);
    return layer != nullptr && layer->ExecuteCommand(command);
}

void DALManager::FinishCommand(DLCommandObject* command, DALDataId dalId) {
    // A command run at once was handed to no layer, so there is none to tell.
    if (dalId == kExecuteNow) {
        return;
    }
    DALInterface* layer = GetSubLayerForId(dalId);
    if (layer != nullptr) {
        layer->FinishCommand(command);
    }
}
