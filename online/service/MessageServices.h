#pragma once
// The lobby-server (Tollbray) and messenger services: message kinds in
// place of transaction names, found by the packet's kind.
#include "online/service/Service.h"

namespace Zorv {

class MessengerService : public KindService {
public:
    static MessengerService* Create(ServiceHubImpl* hub);

protected:
    explicit MessengerService(ServiceHubImpl* hub);
    friend class Service;
};

class TollbrayService : public KindService {
public:
    static TollbrayService* Create(ServiceHubImpl* hub);

protected:
    explicit TollbrayService(ServiceHubImpl* hub);
    friend class Service;
};

} // namespace Zorv
