#pragma once
// The data values a screen-flow test serves: integers by id (selectors
// ignored), an unknown id not served, commands executed as they stand.
#include "frontend/dal/DALInterface.h"

#include <map>

namespace screentest {

class Values : public DALInterface {
public:
    bool GetInt(DALDataId id, int* out, int, int, int) override {
        auto it = values.find(id);
        if (it == values.end()) return false;
        *out = it->second;
        return true;
    }
    bool SetInt(DALDataId id, int value, int, int, int) override {
        values[id] = value;
        return true;
    }
    bool AddInt(DALDataId id, int delta, int, int, int) override {
        values[id] += delta;
        return true;
    }
    bool ExecuteCommand(DLCommandObject* command) override { return command->Execute(); }
    std::map<DALDataId, int> values;
};

} // namespace screentest
