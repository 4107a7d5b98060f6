#pragma once
// How a driver races: its strategy (chosen by race mode) and the container of
// the mistakes it may make, both created by name through their families. A
// collision of the car stops the running mistake and keeps the next one
// away for a second.
class AIStrategy {
public:
    virtual ~AIStrategy() = default;
    virtual void Update(float dt) { (void)dt; }
};

class AIMistake {
public:
    virtual ~AIMistake() = default;
    // Ends the mistake at once.
    virtual void Stop() {}

    bool active = false;
};

class AIMistakeContainer {
public:
    virtual ~AIMistakeContainer() = default;
    virtual void Update(float dt) { (void)dt; }

    // The running mistake (not owned by the driver), and the simulation time
    // before which no new one starts.
    AIMistake* current = nullptr;
    float nextMistakeTime = 0.0f;
};
