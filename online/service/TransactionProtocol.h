#pragma once
// Adapts the transaction manager to its connection's protocol: the service
// protocol carries transaction ids in the code word, the messenger and
// lobby-server protocols in the body.
#include <cstdint>

namespace Zorv {

class Packet;
class Service;
class ServiceHubImpl;

class TransactionProtocol {
public:
    virtual void Destroy();
    virtual void SetTid(Packet& packet, uint32_t tid) = 0;
    virtual uint32_t GetTid(const Packet& packet) = 0;
    virtual int32_t GetErrorCode(const Packet& packet) = 0;
    virtual bool GetLocalizedMessage(const Packet& packet, char* text, int32_t size) = 0;
    virtual Service* ServiceFor(ServiceHubImpl* hub, const Packet& packet) = 0;
    virtual uint32_t MakeCodeWord(const Packet& packet, bool request, bool chunk) = 0;
    virtual bool IsServerRequest(const Packet& packet) = 0;
    virtual bool IsChunked(const Packet& packet) = 0;
    virtual int32_t GetDecodedSize(const Packet& packet) = 0;
    virtual bool NeedsChunking(const Packet& packet) = 0;

protected:
    virtual ~TransactionProtocol() = default;
};

// Each allocated through the layer's allocator; null when memory is short.
TransactionProtocol* CreateServiceProtocol();
TransactionProtocol* CreateMessengerProtocol();
TransactionProtocol* CreateLobbyProtocol();

} // namespace Zorv
