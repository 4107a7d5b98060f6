#pragma once
// UPnP port mapping: finds the Internet gateway by SSDP, reads its device
// description and drives its WAN connection service by SOAP actions, above
// all to map the game's UDP port. One shared instance, reference counted,
// polled by its owner (UpnpUpdate).
#include "net/socket/Socket.h"

#include <cstdint>

struct WebClient;
struct UpnpReceiver;

constexpr int32_t kUpnpMaxServices = 4;

// Status bits.
constexpr uint32_t kUpnpDiscovered = 1;
constexpr uint32_t kUpnpDescribed = 2;
constexpr uint32_t kUpnpAddressKnown = 4;
constexpr uint32_t kUpnpMapped = 8;
constexpr uint32_t kUpnpDeleted = 16;

enum UpnpState : int32_t {
    kUpnpIdle = 0,
    kUpnpDiscovering = 1,
    kUpnpDescribing = 2,
    kUpnpServiceDescription = 3,
    kUpnpQueryVariable = 4,
    kUpnpGetAddress = 5,
    kUpnpGetMapping = 6,
    kUpnpDeleteMapping = 7,
    kUpnpAddMapping = 8,
};

// One step of a macro; a command of 0 ends it.
struct UpnpMacroStep {
    uint32_t command;
    uint32_t value;
    uint32_t value2;
    const void* pointer;
};

struct UpnpService {
    char type[64];
    char scpdUrl[128];
    char controlUrl[128];
};

struct UpnpMapping {
    uint32_t internalClient;
    uint16_t internalPort;
    int32_t enabled;
    char description[32];
};

struct Upnp {
    int32_t refs;
    UpnpReceiver* receiver; // SSDP answers: 4 slots of 1024 bytes
    WebClient* web;
    uint32_t localAddress;
    uint32_t ssdpAddress;
    uint16_t ssdpPort;
    uint32_t lastSearch;
    char location[128];
    char urlBase[65];
    char udn[64];
    char deviceName[128];
    UpnpService services[kUpnpMaxServices];
    int32_t serviceCount;
    int32_t serviceIndex;
    int32_t discovered;
    uint32_t status;
    uint32_t externalAddress;
    uint16_t externalPort;
    uint16_t internalPort;
    uint32_t leaseDuration;
    int32_t enabled;
    uint32_t remoteHost; // 0xFFFFFFFF: no value
    UpnpMapping mapping;
    int32_t mappingExists;
    int32_t state;
    uint32_t command;       // the action under way
    int32_t addAfterDelete; // an AddPortMapping follows the delete under way
    int32_t lastError;
    char action[64];
    char request[2048];
    int32_t requestLength;
    char response[16384];
    int32_t responseLength;
    const UpnpMacroStep* macro;
    int32_t spam;
};

// The shared client (one more reference when it exists), or null.
Upnp* UpnpCreate();
void UpnpDestroy(Upnp* client);
// Settings ('abrt', 'extp', 'intp', 'port', 'ldur', 'host', 'spam') are
// always taken; actions ('macr', 'disc', 'desc', 'sdsc', 'gvar', 'gadr',
// 'ggpt', 'gprt', 'dprt', 'aprt') answer -1 while another runs or before
// what they need is known.
int32_t UpnpControl(Upnp* client, uint32_t command, uint32_t value, uint32_t value2, const void* pointer);
int32_t UpnpStatus(Upnp* client, uint32_t selector, void* buffer, int32_t length);
void UpnpUpdate(Upnp* client);

// What the client reads from the gateway's answers, exposed for tests of
// hostile input. The SSDP answer: true when it names a WAN connection
// device (the client is then discovered).
bool UpnpParseSsdp(Upnp* client, const char* answer, int32_t length);
// The device description (zero-terminated): true when a connection service
// was found.
bool UpnpParseDescription(Upnp* client, const char* xml);
// A SOAP answer to the action under way; the client returns to idle (or
// goes on with the next request the answer calls for).
void UpnpCheckSoapResult(Upnp* client, int32_t status, const char* body);
