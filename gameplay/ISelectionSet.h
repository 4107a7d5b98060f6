#pragma once
// Providers of world selection names (the scenery groups a hub or a race
// wants shown). Every provider registers itself in one global list; the
// presentation controller asks each to add its names to a consumer.
#include <vector>

class ISelectionConsumer {
public:
    virtual ~ISelectionConsumer() = default;
    virtual void AddSelection(const char* name) = 0;
};

class ISelectionSet {
public:
    virtual ~ISelectionSet() = default;
    // Adds the provider's names; the extras are left out when asked.
    virtual void AddSelectionSets(ISelectionConsumer& consumer, bool withoutExtras) = 0;

    // The global list (room for 5 at first; it grows).
    static void Register(ISelectionSet* set);
    static void Unregister(ISelectionSet* set);
    static const std::vector<ISelectionSet*>& All();
};
