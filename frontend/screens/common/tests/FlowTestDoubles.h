#pragma once
// Stand-ins the screen-flow tests attach their flows to: a parent that
// records its children's results, a child that only starts, and a
// memory-card flow row that records the modes it was asked for.
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/FEStateManager.h"

#include <vector>

namespace flowtest {

class Parent final : public FEStateManager {
public:
    Parent() : FEStateManager(nullptr) {}
    void Start() override {}
    void OnChildFinished(int result) override { results.push_back(result); }
    std::vector<int> results;
};

class Child final : public FEStateManager {
public:
    explicit Child(FEStateManager* parent) : FEStateManager(parent) {}
    void Start() override {}
};

// The memory-card modes asked for since the last clear.
inline std::vector<int>& CardModes() {
    static std::vector<int> modes;
    return modes;
}
inline FEStateManager* MakeCard(const FEFlowRequest& r) {
    CardModes().push_back(r.entryValue);
    return new Child(r.parent);
}

} // namespace flowtest
