/*
 * Holds two process-wide tables in function-local statics, built on first use, so start-up code
 * can fill them in any order. The flow table maps a name to a factory, which Create looks up and
 * calls. The unplug list keeps plain pointers that Allowed asks in turn.
 */
#include "frontend/engine/framework/FERootServices.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

std::map<std::string, FEFlowCreate>& FlowRows() {
    static std::map<std::string, FEFlowCreate> rows;
    return rows;
}

std::vector<FEUnplugErrorAllowable*>& AllowList() {
    static std::vector<FEUnplugErrorAllowable*> list;
    return list;
}

} // namespace

// A null create removes the row, which is how ScopedRow restores a name that had none before.
FEFlowCreate FEFlows::Register(const char* name, FEFlowCreate create) {
    if (name == nullptr) return nullptr;
    auto& rows = FlowRows();
    auto it = rows.find(name);
    FEFlowCreate previous = it != rows.end() ? it->second : nullptr;
    if (create == nullptr) {
        if (it != rows.end()) rows.erase(it);
    } else {
        rows[name] = create;
    }
    return previous;
}

FEFlowCreate FEFlows::Find(const char* name) {
    if (name == nullptr) return nullptr;
    auto it = FlowRows().find(name);
    return it != FlowRows().end() ? it->second : nullptr;
}

FEStateManager* FEFlows::Create(const char* name, const FEFlowRequest& request) {
    FEFlowCreate create = Find(name);
    return create != nullptr ? create(request) : nullptr;
}

struct FEFlows::ScopedTable::Rows {
    std::map<std::string, FEFlowCreate> rows;
};

FEFlows::ScopedTable::ScopedTable() : mRows(new Rows{FlowRows()}) {}

FEFlows::ScopedTable::~ScopedTable() {
    FlowRows() = mRows->rows;
    delete mRows;
}

// Null and duplicates are ignored, so one Remove is enough. The list does not own its objects:
// each must be removed before it is destroyed, because Allowed calls through the pointer.
void FEUnplugAllowList::Add(FEUnplugErrorAllowable* object) {
    auto& list = AllowList();
    if (object != nullptr && std::find(list.begin(), list.end(), object) == list.end())
        list.push_back(object);
}

void FEUnplugAllowList::Remove(FEUnplugErrorAllowable* object) {
    auto& list = AllowList();
    list.erase(std::remove(list.begin(), list.end(), object), list.end());
}

bool FEUnplugAllowList::Allowed() {
    // An empty list allows the prompt.
    for (FEUnplugErrorAllowable* object : AllowList())
        if (!object->IsUnplugErrorAllowable()) return false;
    return true;
}

int FEUnplugAllowList::Count() {
    return static_cast<int>(AllowList().size());
}
