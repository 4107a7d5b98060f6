/*
 * Keeps one list of provider pointers it does not own, built on first use so that registering
 * works even during static initialisation.
 */
#include "gameplay/ISelectionSet.h"

#include <algorithm>

namespace {

std::vector<ISelectionSet*>& List() {
    static std::vector<ISelectionSet*> list = [] {
        std::vector<ISelectionSet*> v;
        v.reserve(5);
        return v;
    }();
    return list;
}

} // namespace

void ISelectionSet::Register(ISelectionSet* set) {
    // Null and repeated pointers are ignored, so a provider is listed once.
    if (set && std::find(List().begin(), List().end(), set) == List().end()) List().push_back(set);
}

void ISelectionSet::Unregister(ISelectionSet* set) {
    auto& list = List();
    list.erase(std::remove(list.begin(), list.end(), set), list.end());
}

const std::vector<ISelectionSet*>& ISelectionSet::All() {
    return List();
}
