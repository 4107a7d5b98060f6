#pragma once
// The AI's list of avoidables: every object other drivers may have to steer
// around (a car, a standing prop) keeps one avoidance record, which is in the
// global list from its construction to its destruction and is read by the
// avoidance every step. A leaf of the AI that the world's props use.
#include "core/Vector.h"

class IBody; // the simulated body an avoidable stands for

// Room for every prop of the world (2,048) and the cars.
constexpr unsigned kMaxAvoidables = 2304;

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

    // The live avoidables in the order they were made (a record made while
    // the list is full is left out, with a diagnostic).
    static unsigned CountAvoidables();
    static AIAvoidable* GetAvoidable(unsigned i);

private:
    IBody* mAvoidableBody;
};
