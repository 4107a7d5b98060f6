#pragma once
// The lobby-server (Tollbray) and messenger services: message kinds in
// place of transaction names, found by the packet's kind.
#include "online/service/LobbyService.h"
#include "online/service/Service.h"

#include <cstdint>

namespace Zorv {

// A voice clip attached to a roster message or a game invitation.
struct VoiceAttachment {
    int32_t duration = 0;
    int32_t length = 0;
    const void* data = nullptr;
};

// The messenger's own presence as PSET publishes it.
struct MessengerPresence {
    const char* resource = nullptr;
    // 1 "DISC", 2 "CHAT", 3 "AWAY", 4 "XA", 5 "DND", 6 "GAME"; other values
    // write no "SHOW".
    int32_t show = 0;
    const char* status = nullptr;
    const char* product = nullptr;
    // Bit 0 "V", bit 1 "J", bit 2 "P", bit 3 "D".
    int32_t attributes = 0;
    const char* session = nullptr;
    const char* title = nullptr;
    int32_t titleId = 0;
    const char* extra = nullptr;
};

class MessengerService : public KindService {
public:
    static MessengerService* Create(ServiceHubImpl* hub);

    // Every request leaves the packet requiring a connected (not greeted)
    // messenger connection. Texts given as null or empty are left out where
    // a tag is optional.
    void AuthByPassword(Packet& packet, const char* user, const char* password, const char* product,
                        const char* version, const char* presence, const char* resource);
    void AuthByKey(Packet& packet, const char* lkey, const char* product, const char* version,
                   const char* presence, const char* resource);
    void Disconnect(Packet& packet);
    void UserSearch(Packet& packet, const char* user, const char* domain, const char* resource, bool distinct,
                    int32_t maxResults);
    void PADD(Packet& packet, const char* user);
    void PDEL(Packet& packet, const char* user);
    void PSET(Packet& packet, const MessengerPresence& presence);
    // list 1 "B", 2 "I"; attribute 1 "A", 2 "M", 3 "I".
    void RADD(Packet& packet, int32_t list, const char* user, const char* group, const char* listResource,
              bool presence, int32_t attribute);
    void RADM(Packet& packet, const char* user, const char* group, const char* listResource, bool presence,
              const VoiceAttachment& voice);
    // answer 0 yes (with the presence flag), 1 no, 2 block.
    void RRSP(Packet& packet, const char* user, const char* listResource, int32_t answer, bool presence);
    void MLST(Packet& packet, const char* user, const char* group, const char* listResource);
    void TCKL(Packet& packet, const char* user);
    void RDEL(Packet& packet, int32_t list, const char* user, const char* group, const char* listResource,
              bool presence);
    void RDEM(Packet& packet, const char* user, const char* group, const char* listResource);
    void RGET(Packet& packet, int32_t list, const char* group, const char* listResource, bool presence,
              bool pending);
    void GINV(Packet& packet, const char* user, int32_t session, int32_t title, const char* resource,
              const char* gameText, const VoiceAttachment& voice);
    // answer 0 "Y", 1 "N", 2 "R".
    void GRSP(Packet& packet, const char* user, const char* resource, int32_t answer);
    void GRVK(Packet& packet, const char* user, const char* resource, int32_t session);
    // type 1 "C", 2 "A".
    void SEND(Packet& packet, int32_t type, const char* user, const char* subject, const char* body,
              int32_t seconds);
    void BRDC(Packet& packet, int32_t type, const char* user, const char* subject, const char* body,
              int32_t seconds);
    void EPST(Packet& packet, const char* address, bool enabled, bool separate);
    void EPGT(Packet& packet);
    // The bytes become the packet's body as they are.
    void PING(Packet& packet, const void* data, uint32_t length);

    // "VLEN", "VDUR" and the base64 clip as "VDAT" (left out when memory is
    // short).
    static void WriteVoiceAttachment(Packet& packet, const VoiceAttachment& voice);

protected:
    explicit MessengerService(ServiceHubImpl* hub);
    friend class Service;
};

} // namespace Zorv
