#pragma once
// The common shape of every service object: its transactions, the
// transaction manager of its connection and the hub that owns it.
#include <cstdint>

namespace Zorv {

class Packet;
class ServiceHubImpl;
class TransactionManager;

// One transaction of a service: the service kind text, the name written as
// "TXN", and, for the lobby-server and messenger services, the message kind.
struct TransactionDescriptor {
    const char* kind;
    const char* name;
    uint32_t id;
};

// Equal kind texts, and equal ids when the id is set, else equal names.
bool DescriptorsEqual(const TransactionDescriptor& a, const TransactionDescriptor& b);

// Which of the hub's three connections a service talks over.
enum class HubConnection { Service, Messenger, Lobby };

class Service {
public:
    // Returns the object's memory to the layer's allocator.
    virtual void Destroy();
    virtual TransactionManager* GetTransactionManager();
    // The descriptor whose name equals the packet's "TXN" (at most 31
    // characters), or null.
    virtual const TransactionDescriptor* FindTransaction(const Packet& packet);
    ServiceHubImpl* GetHub() const { return hub_; }
    // The descriptor of the given name, or null.
    const TransactionDescriptor* Descriptor(const char* name) const;
    // How every request starts: the packet emptied (requiring a greeted
    // connection), the service kind set and "TXN" written.
    static void BeginRequest(Packet& packet, uint32_t kind, const char* name);

protected:
    // descriptors: a null-terminated list that outlives the service.
    Service(ServiceHubImpl* hub, HubConnection connection, const TransactionDescriptor* const* descriptors);
    virtual ~Service() = default;

    // Constructs a service of type T in memory from the layer's allocator;
    // null when memory is short.
    template <class T, class... Args> static T* Make(Args&&... args);

    const TransactionDescriptor* const* descriptors_;

private:
    ServiceHubImpl* hub_;
    HubConnection connection_;
};

// Services of the message-kind protocols find a packet's descriptor by its
// message kind.
class KindService : public Service {
public:
    const TransactionDescriptor* FindTransaction(const Packet& packet) override;

protected:
    using Service::Service;
};

} // namespace Zorv

#include "online/service/Allocator.h"

#include <new>
#include <utility>

namespace Zorv {

template <class T, class... Args> T* Service::Make(Args&&... args) {
    void* memory = Allocator::Alloc(sizeof(T));
    if (memory == nullptr) return nullptr;
    return new (memory) T(std::forward<Args>(args)...);
}

} // namespace Zorv
