#pragma once
// The AI's avoidance records: every object other drivers may have to steer
// around (a car, a standing prop) keeps one, which is in the global list
// from its construction to its destruction. The avoidance step (run four
// times a second by the avoidable manager) asks every record for its circle
// on the ground, keeps the squares around the circles in two sorted endpoint
// lists (x and z) repaired by insertion, and sweeps the axis along which
// fewer squares moved over others to rebuild every record's neighbour list:
// two records are neighbours when their squares overlap on both axes
// (touching edges count). Entries and list nodes come from FastMem. A leaf
// of the AI that the world's props use.
#include "core/Vector.h"

class IBody; // the simulated body an avoidable stands for
class AIAvoidable;
struct AIAvoidableEntry;

// Room for every prop of the world (2,048) and the cars.
constexpr unsigned kMaxAvoidables = 2304;

// One neighbour in a circular doubly linked list.
struct AIAvoidableNode {
    AIAvoidableNode* next;
    AIAvoidableNode* prev;
    AIAvoidable* avoidable;
};

// The records near one record, as of the last avoidance step.
class AIAvoidableList {
public:
    unsigned Size() const { return mCount; }
    const AIAvoidableNode* First() const { return mHead; }
    // The node after `node`; null after the last.
    const AIAvoidableNode* Next(const AIAvoidableNode* node) const {
        return node != nullptr && node->next != mHead ? node->next : nullptr;
    }
    bool Contains(const AIAvoidable* avoidable) const;

private:
    friend class AIAvoidable;
    void Append(AIAvoidable* avoidable);
    // Removes every node of `avoidable`.
    void Remove(const AIAvoidable* avoidable);
    void Clear();

    AIAvoidableNode* mHead = nullptr;
    unsigned mCount = 0;
};

class AIAvoidable {
public:
    explicit AIAvoidable(IBody* body = nullptr);
    virtual ~AIAvoidable();
    AIAvoidable(const AIAvoidable&) = delete;
    AIAvoidable& operator=(const AIAvoidable&) = delete;

    // False unless the object is avoidable; else the circle to keep out of.
    virtual bool GetAvoidShape(Vector3& position, float& radius) const = 0;

    IBody* GetAvoidableBody() const { return mAvoidableBody; }
    void SetAvoidableBody(IBody* body) { mAvoidableBody = body; }
    // Valid until the next avoidance step.
    const AIAvoidableList& GetNeighbours() const { return mNeighbours; }
    // Whether the record had a valid shape at the last step.
    bool HasAvoidEntry() const { return mEntry != nullptr; }

    // The live avoidables in the order they were made (a record made while
    // the list is full is left out, with a diagnostic).
    static unsigned CountAvoidables();
    static AIAvoidable* GetAvoidable(unsigned i);

    // The avoidance step over every record.
    static void UpdateAvoidance();

private:
    void DropEntry();

    IBody* mAvoidableBody;
    AIAvoidableEntry* mEntry = nullptr;
    AIAvoidableList mNeighbours;
};
