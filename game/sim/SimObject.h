#pragma once
// The base of simulated objects and the records they are made from.
//
// Sim::Param is the typed creation record handed to the factories: {type key,
// pointer to the specific record}. A specific record either carries a Param
// as its header (pointing at itself) or is pointed at by one; it is
// identified by the UCrc32 of its type name.
//
// Sim::Object is a UCOM object with a service callback (Sim::IServiceable:
// fills a packet for one of its connections) and a per-step task
// (Sim::ITaskable). It counts the tasks it schedules and unschedules what is
// left of them when it is destroyed; the connections it is the source of
// learn that it is gone.
#include "core/Hash.h"
#include "core/UCOM.h"
#include "core/UtlVector.h"
#include "game/sim/Scheduler.h"

#include <cstdint>

namespace Sim {

class Connection;
class Packet;

class Param {
public:
    Param() = default;
    Param(UCrc32 type, const void* source) : mType(type), mSource(source) {}

    UCrc32 GetType() const { return mType; }
    const void* GetSource() const { return mSource; }

    // The specific record when the type key matches, else null.
    template <class T> const T* Fetch(UCrc32 type) const {
        return mType == type && mSource != nullptr ? static_cast<const T*>(mSource) : nullptr;
    }

private:
    UCrc32 mType;
    const void* mSource = nullptr;
};

class IServiceable {
public:
    virtual ~IServiceable() = default;
    // Fills `packet` for `connection`; false when it has nothing to serve.
    virtual bool OnService(Connection* connection, Packet* packet) = 0;
};

class Object : public UCOM::Object, public IServiceable, public ITaskable {
public:
    explicit Object(unsigned interfaceCapacity = 0);
    ~Object() override;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // Serves nothing by default.
    bool OnService(Connection* connection, Packet* packet) override;
    // Does nothing by default.
    void OnTask(HSIMTASK task, float dt) override;

    // Schedules this object's OnTask (see Sim::ScheduleTask) and counts it;
    // 0 when refused.
    HSIMTASK AddTask(unsigned list, float rate, float offset = 0.0f, TaskMode mode = TASK_MODE_RATE);
    // Unschedules one of this object's tasks and uncounts it; false for a task
    // that is not this object's.
    bool RemoveTask(HSIMTASK task);
    // Changes the rate of one of this object's tasks.
    bool SetTaskRate(HSIMTASK task, float rate);
    unsigned GetNumTasks() const { return mTasks.Size(); }

    // Opens a connection with this object as its source for the packet's
    // connection kind (see Connection::CreateForPacket); null when none is
    // registered or creation failed.
    Connection* OpenConnection(uint32_t kind, const Packet& packet);
    // Closes and deletes a connection (null does nothing).
    void CloseConnection(Connection* connection);

private:
    friend class Connection;
    UTL::Vector<HSIMTASK> mTasks;
    Connection* mConnections = nullptr; // connections whose source this is
};

} // namespace Sim
