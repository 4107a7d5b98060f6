/*
 * Ties an object's lifetime to its tasks and connections: AddTask remembers each handle,
 * RemoveTask and SetTaskRate accept only remembered ones, and the destructor unschedules the rest
 * and detaches the connections.
 */
#include "game/sim/SimObject.h"

#include "game/sim/Connection.h"

namespace Sim {

Object::Object(unsigned interfaceCapacity) : UCOM::Object(interfaceCapacity) {}

Object::~Object() {
    // The scheduler holds a plain pointer to this object, so its tasks must be marked before the
    // object is gone; RunTaskList passes over marked tasks and does not call them.
    for (HSIMTASK task : mTasks)
        UnscheduleTask(task);
    mTasks.Clear();
    // Connections outlive their source: they serve nothing from now on.
    while (mConnections != nullptr)
        mConnections->DetachSource();
}

bool Object::OnService(Connection*, Packet*) {
    return false;
}

void Object::OnTask(HSIMTASK, float) {}

HSIMTASK Object::AddTask(unsigned list, float rate, float offset, TaskMode mode) {
    HSIMTASK task = ScheduleTask(this, list, rate, offset, mode);
    if (task != nullptr) mTasks.PushBack(task);
    return task;
}

bool Object::RemoveTask(HSIMTASK task) {
    for (unsigned i = 0; i < mTasks.Size(); ++i) {
        if (mTasks[i] == task) {
            mTasks.EraseAt(i);
            UnscheduleTask(task);
            return true;
        }
    }
    return false;
}

bool Object::SetTaskRate(HSIMTASK task, float rate) {
    for (HSIMTASK t : mTasks)
        if (t == task) return Sim::SetTaskRate(task, rate);
    return false;
}

Connection* Object::OpenConnection(uint32_t kind, const Packet& packet) {
    return Connection::CreateForPacket(this, packet, kind);
}

void Object::CloseConnection(Connection* connection) {
    delete connection;
}

} // namespace Sim
