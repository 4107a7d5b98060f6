/*
 * Finds a UPnP internet gateway and has it open, query or delete UDP port mappings. UpnpControl
 * starts an action or a macro of them, and UpnpUpdate must be called repeatedly to carry it on.
 * Search answers cross from Receive to the update through a locked ring and give the description
 * URL; the description gives the services that SOAP requests go to, so 'disc' and 'desc' come
 * before the rest. SOAP replies reach UpnpCheckSoapResult, which stores results and may start a
 * follow-up request. Callers share one reference-counted client, which runs one action at a time.
 */
#include "net/socket/Upnp.h"

#include "core/Console.h"
#include "net/socket/WebClient.h"
#include "net/socket/XmlReader.h"
#include "platform/net/Net.h"

#include <cstring>

namespace net = platform::net;

// The ring the SSDP answers land in: filled by the socket's callback on the
// receive thread, emptied by the owner's update.
struct UpnpReceiver {
    // A power of two, so that counter % kSlots keeps stepping through the slots in order when the
    // 32-bit counters wrap.
    static constexpr int32_t kSlots = 4;
    static constexpr int32_t kSlotSize = 1024;
    Socket* socket;
    // Guards lengths, data and both counters, which the receive thread and the updating thread
    // share.
    NetCriticalSection lock;
    int32_t lengths[kSlots];
    uint8_t data[kSlots][kSlotSize];
    // Free-running counts, reduced modulo kSlots only to pick a slot. Equal means empty, a
    // difference of 4 means full: with write 5 and read 3, two answers wait in slots 3 and 0.
    uint32_t write, read;
};

namespace {

// The one client that UpnpCreate hands out again while it lives; null before the first create and
// after the last destroy.
Upnp* gShared = nullptr;

// Well above the 3 seconds the request's MX header gives a gateway to answer in.
constexpr uint32_t kSearchPeriodMs = 15000;
constexpr uint32_t kDefaultPort = 3658;
// Seconds, so four hours. UpnpCheckSoapResult drops it to 0, a permanent lease, when the gateway
// refuses.
constexpr uint32_t kDefaultLease = 14400;
// Means that no remote host is set. FormatHost writes it as empty text, just as it does 0.
constexpr uint32_t kNoHost = 0xFFFFFFFFu;
constexpr char kMappingDescription[] = "QZ Tunnel";
// QueryStateVariable belongs to this control namespace and not to a service type, so StartSoap
// takes it as an override.
constexpr char kQueryNamespace[] = "urn:schemas-upnp-org:control-1-0";
// 131 characters and the terminating zero go out.
constexpr char kSearch[] =
    "M-SEARCH * HTTP/1.1\r\nHost:239.255.255.250:1900\r\nST:urn:schemas-upnp-org:device:"
    "WANConnectionDevice:1\r\nMan:\"ssdp:discover\"\r\nMX:3\r\n\r\n";
static_assert(sizeof(kSearch) == 132, "the M-SEARCH request is 132 bytes");

// The order matters: 'desc' needs the location from 'disc', 'gadr' may move on to another service,
// and 'gprt' finds out whether a mapping exists, which decides whether 'aprt' deletes before it
// adds. A zero command ends the list.
const UpnpMacroStep kAddMacro[] = {
    {uint32_t(NetCode("disc")), 0, 0, nullptr}, {uint32_t(NetCode("desc")), 0, 0, nullptr},
    {uint32_t(NetCode("gadr")), 0, 0, nullptr}, {uint32_t(NetCode("gprt")), 0, 0, nullptr},
    {uint32_t(NetCode("aprt")), 0, 0, nullptr}, {0, 0, 0, nullptr}};
// Goes through add, query and delete twice. The 'host' steps are settings, so RunMacro passes over
// them without waiting; the first sets the remote host to 0 and the last puts back kNoHost.
const UpnpMacroStep kTestMacro[] = {{uint32_t(NetCode("disc")), 0, 0, nullptr},
                                    {uint32_t(NetCode("desc")), 0, 0, nullptr},
                                    {uint32_t(NetCode("sdsc")), 0, 0, nullptr},
                                    {uint32_t(NetCode("gadr")), 0, 0, nullptr},
                                    {uint32_t(NetCode("gprt")), 0, 0, nullptr},
                                    {uint32_t(NetCode("aprt")), 0, 0, nullptr},
                                    {uint32_t(NetCode("dprt")), 0, 0, nullptr},
                                    {uint32_t(NetCode("host")), 0, 0, nullptr},
                                    {uint32_t(NetCode("aprt")), 0, 0, nullptr},
                                    {uint32_t(NetCode("gprt")), 0, 0, nullptr},
                                    {uint32_t(NetCode("dprt")), 0, 0, nullptr},
                                    {uint32_t(NetCode("host")), kNoHost, 0, nullptr},
                                    {0, 0, 0, nullptr}};

// Indexed by the client's state, so the order has to follow the state constants. UpnpStatus reads
// exactly four characters of a name.
const char* const kStateNames[] = {"idle", "disc", "desc", "sdsc", "gvar", "gadr", "gprt", "dprt", "aprt"};

void Log(Upnp* u, const char* text) {
    if (u->spam > 0) ConsolePrintf("upnp: %s\n", text);
}

// Runs on the receive thread and touches nothing but the ring; parsing is left to UpnpUpdate. The
// datagram is read before the ring is checked, so one that finds the ring full is taken off the
// socket and dropped.
int32_t Receive(Socket* socket, int32_t, void* context) {
    auto* r = static_cast<UpnpReceiver*>(context);
    uint8_t buffer[kSocketMaxDatagram];
    const int32_t n = SocketReceiveFrom(socket, buffer, sizeof(buffer), 0, nullptr, nullptr);
    if (n <= 0) return 0;
    EnterNetCriticalSection(&r->lock);
    if (r->write - r->read < uint32_t(UpnpReceiver::kSlots)) {
        const int32_t slot = int32_t(r->write % UpnpReceiver::kSlots);
        // A longer datagram is cut to the slot size; a Location header beyond the first 1024 bytes
        // is lost.
        const int32_t length = n < UpnpReceiver::kSlotSize ? n : UpnpReceiver::kSlotSize;
        std::memcpy(r->data[slot], buffer, size_t(length));
        r->lengths[slot] = length;
        ++r->write;
    }
    LeaveNetCriticalSection(&r->lock);
    return 0;
}

// The next SSDP answer into out (terminated): its length, or -1.
int32_t TakeAnswer(UpnpReceiver* r, char* out, int32_t size) {
    EnterNetCriticalSection(&r->lock);
    int32_t length = -1;
    if (r->read != r->write) {
        const int32_t slot = int32_t(r->read % UpnpReceiver::kSlots);
        // Leaves room for the terminator. UpnpUpdate passes 1025 bytes, so a full slot of 1024
        // comes through uncut.
        length = r->lengths[slot] < size - 1 ? r->lengths[slot] : size - 1;
        std::memcpy(out, r->data[slot], size_t(length));
        out[length] = 0;
        ++r->read;
    }
    LeaveNetCriticalSection(&r->lock);
    return length;
}

// Forgets the gateway but keeps the caller's settings: ports, lease, remote host and the enabled
// flag survive a new discovery.
void ClearDevice(Upnp* u) {
    u->location[0] = 0;
    u->urlBase[0] = 0;
    u->udn[0] = 0;
    u->deviceName[0] = 0;
    std::memset(u->services, 0, sizeof(u->services));
    u->serviceCount = 0;
    u->serviceIndex = 0;
    u->discovered = 0;
    u->status = 0;
    u->externalAddress = 0;
    u->mappingExists = 0;
}

// Sends one multicast request and notes the time, from which UpnpUpdate reckons the next one. The
// result of the send is not looked at: a lost request is made good by that repeat.
void Search(Upnp* u) {
    net::SockAddr4 to{};
    to.family = 2;
    to.port = SocketHtons(u->ssdpPort);
    to.address = SocketHtonl(u->ssdpAddress);
    // Sent from the receiver's own socket, because gateways answer to the port the request came
    // from.
    SocketSendTo(u->receiver->socket, kSearch, int32_t(sizeof(kSearch)), 0, &to, sizeof(to));
    u->lastSearch = NetTimeMs();
}

// base + url, unless the url is absolute: false when it does not fit.
bool Resolve(const Upnp* u, const char* url, char* out, int32_t size) {
    if (CompareTextNoCaseN(url, "http", 4) == 0) {
        if (int32_t(std::strlen(url)) >= size) return false;
        CopyTextBounded(out, url, size);
        return true;
    }
    const int32_t base = int32_t(std::strlen(u->urlBase));
    // One slash is put in when neither side brings one: a base without a final slash and the url
    // "ctl" are joined as base, "/", "ctl", while "/ctl" is appended as it is.
    const bool slash = (base > 0 && u->urlBase[base - 1] == '/') || url[0] == '/';
    if (BoundedFormat(out, size, "%s%s%s", u->urlBase, slash ? "" : "/", url) <= 0) return false;
    return true;
}

// Hands the buffer back so that a caller can fetch and test the text in one expression. The result
// lives as long as that buffer and is overwritten by the next call using it.
const char* Text(const char* element, char* buffer, int32_t size) {
    XmlGetText(element, buffer, size, "");
    return buffer;
}

// The first device, in document order, whose type names a WAN connection
// device.
const char* FindConnectionDevice(const char* device, int32_t depth) {
    // The depth limit here and the 64 children per device below bound the recursion, whatever the
    // gateway's document looks like. The root has depth 0, so nine levels are looked at.
    if (device == nullptr || depth > 8) return nullptr;
    char type[128];
    if (std::strstr(Text(XmlFind(device, ".deviceType"), type, sizeof(type)), "WANConnectionDevice") !=
        nullptr)
        return device;
    int32_t children = 0;
    for (const char* child = XmlFind(device, ".deviceList.device"); child != nullptr && children < 64;
         child = XmlNextSibling(child), ++children)
        if (const char* found = FindConnectionDevice(child, depth + 1)) return found;
    return nullptr;
}

// One SOAP argument. Both texts are borrowed and need to last just until StartSoap has formatted
// them into the request.
struct Argument {
    const char* name;
    const char* value;
};

// Ends the action but leaves the macro alone, so that the next RunMacro goes on with the following
// step. Code that still needs the command must copy it before calling this.
void Finish(Upnp* u) {
    u->state = kUpnpIdle;
    u->command = 0;
}

// A failed request ends just its own action. A running macro carries on, unlike after a step that
// Act refuses.
void Fail(Upnp* u, const char* why) {
    Log(u, why);
    Finish(u);
}

// Starts a plain GET. State and command change once the web client has accepted the request, so a
// refusal leaves the client idle and Act can report -1.
bool StartGet(Upnp* u, const char* url, int32_t state, uint32_t command) {
    // StartSoap puts its SOAP headers in through this same selector on the same web client, so a
    // GET has to set its own value first.
    WebClientControl(u->web, NetCode("apnd"), 0, 0, "");
    WebClientControl(u->web, NetCode("keep"), 0, 0, nullptr);
    u->responseLength = 0;
    u->response[0] = 0;
    if (WebClientGet(u->web, url, 0) < 0) return false;
    u->state = state;
    u->command = command;
    return true;
}

// Builds the envelope in the request buffer and posts it to the current service. It sets the
// command but not the state: the caller must set that after a true result, or UpnpUpdate would see
// an idle client and not fetch the reply.
bool StartSoap(Upnp* u, uint32_t command, const char* action, const Argument* args, int32_t count,
               const char* space = nullptr) {
    if (u->serviceIndex >= u->serviceCount) return false;
    const UpnpService& service = u->services[u->serviceIndex];
    const char* ns = space != nullptr ? space : service.type;
    // QueryStateVariable's arguments carry the action's prefix.
    const char* prefix = space != nullptr ? "u:" : "";
    // Kept because UpnpCheckSoapResult builds the name of the expected response element from it.
    CopyTextBounded(u->action, action, sizeof(u->action));
    int32_t n =
        BoundedFormat(u->request, sizeof(u->request),
                      "<s:Envelope s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\" "
                      "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">\r\n <s:Body>\r\n  <u:%s "
                      "xmlns:u=\"%s\">\r\n",
                      action, ns);
    // Here n is both the length so far and the failure mark: a piece that does not fit sets it to
    // 0, which stops the loop, skips the closing tags and makes the function return false before
    // anything is sent.
    for (int32_t i = 0; i < count && n > 0; ++i) {
        const int32_t m =
            BoundedFormat(u->request + n, int32_t(sizeof(u->request)) - n, "   <%s%s>%s</%s%s>\r\n", prefix,
                          args[i].name, args[i].value, prefix, args[i].name);
        n = m > 0 ? n + m : 0;
    }
    if (n > 0) {
        const int32_t m = BoundedFormat(u->request + n, int32_t(sizeof(u->request)) - n,
                                        "  </u:%s>\r\n </s:Body>\r\n</s:Envelope>\r\n\r\n", action);
        n = m > 0 ? n + m : 0;
    }
    if (n <= 0) return false;
    u->requestLength = n;
    char header[512];
    // The SOAPAction value is the namespace, '#' and the action in quotes; it has to name the same
    // pair as the envelope, hence ns and action in both places.
    BoundedFormat(header, sizeof(header),
                  "User-Agent: Custom/1.0\r\nContent-Type: text/xml; charset=\"utf-8\"\r\nSOAPAction: "
                  "\"%s#%s\"\r\nCache-Control: no-cache\r\n",
                  ns, action);
    WebClientControl(u->web, NetCode("apnd"), 0, 0, header);
    WebClientControl(u->web, NetCode("keep"), 0, 0, nullptr);
    u->responseLength = 0;
    u->response[0] = 0;
    if (WebClientPost(u->web, service.controlUrl, u->request, n, 0) < 0) return false;
    u->command = command;
    return true;
}

// An empty NewRemoteHost is UPnP's wildcard for any remote host, so both 0 and kNoHost come out as
// empty text.
void FormatHost(uint32_t host, char* out, int32_t size) {
    if (host == 0 || host == kNoHost)
        out[0] = 0;
    else
        CopyTextBounded(out, SocketAddressText(host), size);
}

// Query and delete identify a mapping by the same three arguments, so they share this. A command
// other than 'gprt' is sent as a delete.
bool MappingRequest(Upnp* u, uint32_t command) {
    // Room for the longest values: 15 characters of dotted address and the 5 digits of 65535, with
    // their terminators.
    char host[20], port[8];
    FormatHost(u->remoteHost, host, sizeof(host));
    BoundedFormat(port, sizeof(port), "%u", unsigned(u->externalPort));
    const Argument args[] = {{"NewRemoteHost", host}, {"NewExternalPort", port}, {"NewProtocol", "UDP"}};
    const bool get = command == uint32_t(NetCode("gprt"));
    if (!StartSoap(u, command, get ? "GetSpecificPortMappingEntry" : "DeletePortMapping", args, 3))
        return false;
    u->state = get ? kUpnpGetMapping : kUpnpDeleteMapping;
    return true;
}

bool AddRequest(Upnp* u) {
    if (u->mappingExists) {
        // The mapping is there already: delete it, then add it again.
        u->addAfterDelete = 1;
        return MappingRequest(u, uint32_t(NetCode("dprt")));
    }
    char host[20], external[8], internal[8], client[20], enabled[4], lease[12];
    FormatHost(u->remoteHost, host, sizeof(host));
    BoundedFormat(external, sizeof(external), "%u", unsigned(u->externalPort));
    BoundedFormat(internal, sizeof(internal), "%u", unsigned(u->internalPort));
    // The mapping points at this machine, with the address that was looked up at creation or at
    // the last 'disc'.
    CopyTextBounded(client, SocketAddressText(u->localAddress), sizeof(client));
    BoundedFormat(enabled, sizeof(enabled), "%d", u->enabled ? 1 : 0);
    BoundedFormat(lease, sizeof(lease), "%u", unsigned(u->leaseDuration));
    // The service description's order, which strict gateways insist on.
    const Argument args[] = {{"NewRemoteHost", host},
                             {"NewExternalPort", external},
                             {"NewProtocol", "UDP"},
                             {"NewInternalPort", internal},
                             {"NewInternalClient", client},
                             {"NewEnabled", enabled},
                             {"NewPortMappingDescription", kMappingDescription},
                             {"NewLeaseDuration", lease}};
    if (!StartSoap(u, uint32_t(NetCode("aprt")), "AddPortMapping", args, 8)) return false;
    u->state = kUpnpAddMapping;
    return true;
}

// Starts an action: -1 when refused.
int32_t Act(Upnp* u, uint32_t command, uint32_t value, const void* pointer) {
    if (command == uint32_t(NetCode("disc"))) {
        ClearDevice(u);
        // Looked up afresh at each discovery, as AddRequest sends it as the internal client. -1
        // means the status call has no address, and the fallback is used.
        const int32_t local = NetworkStatus(NetCode("addr"), 0, nullptr, 0);
        u->localAddress = local != -1 ? uint32_t(local) : NetworkLocalAddress();
        u->state = kUpnpDiscovering;
        u->command = command;
        Search(u);
        return 0;
    }
    if (command == uint32_t(NetCode("desc"))) {
        if (!u->discovered) return -1;
        return StartGet(u, u->location, kUpnpDescribing, command) ? 0 : -1;
    }
    const bool known = u->serviceCount > 0 && u->serviceIndex < u->serviceCount;
    if (command == uint32_t(NetCode("sdsc")))
        return known && StartGet(u, u->services[u->serviceIndex].scpdUrl, kUpnpServiceDescription, command)
                   ? 0
                   : -1;
    if (!known) return -1;
    if (command == uint32_t(NetCode("gvar"))) {
        // For 'gvar' the pointer is the name of the state variable, a zero-terminated text; null
        // asks with an empty name.
        const Argument args[] = {{"varName", pointer != nullptr ? static_cast<const char*>(pointer) : ""}};
        if (!StartSoap(u, command, "QueryStateVariable", args, 1, kQueryNamespace)) return -1;
        u->state = kUpnpQueryVariable;
        return 0;
    }
    if (command == uint32_t(NetCode("gadr"))) {
        if (!StartSoap(u, command, "GetExternalIPAddress", nullptr, 0)) return -1;
        u->state = kUpnpGetAddress;
        return 0;
    }
    // Reads a mapping by its index in the gateway's table instead of by port. It shares the state
    // of 'gprt', so 'ctrl' reports "gprt" for both; the command and the action name keep them
    // apart.
    if (command == uint32_t(NetCode("ggpt"))) {
        char index[12];
        BoundedFormat(index, sizeof(index), "%u", unsigned(value));
        const Argument args[] = {{"NewPortMappingIndex", index}};
        if (!StartSoap(u, command, "GetGenericPortMappingEntry", args, 1)) return -1;
        u->state = kUpnpGetMapping;
        return 0;
    }
    if (command == uint32_t(NetCode("gprt")) || command == uint32_t(NetCode("dprt"))) {
        // A delete asked for by itself must not be followed by an add that an earlier AddRequest
        // had pending.
        u->addAfterDelete = 0;
        return MappingRequest(u, command) ? 0 : -1;
    }
    if (command == uint32_t(NetCode("aprt"))) return AddRequest(u) ? 0 : -1;
    return -1;
}

// A setting: true when the command is one.
bool Setting(Upnp* u, uint32_t command, uint32_t value) {
    if (command == uint32_t(NetCode("abrt"))) {
        // Macro and pending add go first, so nothing starts again after the abort. What is known
        // about the gateway stays, and a new action can follow without another discovery.
        u->macro = nullptr;
        u->addAfterDelete = 0;
        WebClientControl(u->web, NetCode("disc"), 0, 0, nullptr);
        Finish(u);
    } else if (command == uint32_t(NetCode("extp"))) {
        u->externalPort = uint16_t(value);
    } else if (command == uint32_t(NetCode("intp"))) {
        u->internalPort = uint16_t(value);
    } else if (command == uint32_t(NetCode("port"))) {
        u->externalPort = u->internalPort = uint16_t(value);
    } else if (command == uint32_t(NetCode("ldur"))) {
        u->leaseDuration = value;
    } else if (command == uint32_t(NetCode("host"))) {
        u->remoteHost = value;
    } else if (command == uint32_t(NetCode("spam"))) {
        u->spam = int32_t(value);
        WebClientControl(u->web, NetCode("spam"), int32_t(value), 0, nullptr);
    } else {
        return false;
    }
    return true;
}

// Runs macro steps until one starts an action (or the macro ends).
void RunMacro(Upnp* u) {
    while (u->macro != nullptr && u->state == kUpnpIdle) {
        const UpnpMacroStep step = *u->macro;
        if (step.command == 0) {
            u->macro = nullptr;
            return;
        }
        // Moved on before the step runs, so that the next call resumes behind it and an 'abrt'
        // step can still clear the pointer.
        ++u->macro;
        if (Setting(u, step.command, step.value)) continue;
        // A refused step ends the whole macro: later steps build on earlier ones, as 'desc' does
        // on the location from 'disc'.
        if (Act(u, step.command, step.value, step.pointer) != 0) {
            Log(u, "macro step refused");
            u->macro = nullptr;
        }
        return;
    }
}

// Polls the running request: it fails on a receive result of -5 or a negative 'done', waits while
// the reply is incomplete, and otherwise hands the reply on by state.
void TakeHttp(Upnp* u) {
    int32_t got = WebClientRecvAll(u->web, u->response, sizeof(u->response));
    const int32_t done = WebClientStatus(u->web, NetCode("done"), nullptr, 0);
    if (got == -5 || done < 0) {
        Fail(u, "request failed");
        return;
    }
    if (done == 0 || got < 0) return;
    u->responseLength = got;
    const int32_t code = WebClientStatus(u->web, NetCode("code"), nullptr, 0);
    if (u->state == kUpnpDescribing) {
        // Finishes either way. If no service is listed afterwards, Act refuses the macro's next
        // service step and the macro ends there.
        if (code != 200 || !UpnpParseDescription(u, u->response)) Log(u, "no connection service described");
        Finish(u);
    } else if (u->state == kUpnpServiceDescription) {
        // The service description is not parsed; it stays in the response buffer, where 'body' can
        // read it.
        Finish(u);
    } else {
        UpnpCheckSoapResult(u, code, u->response);
    }
}

} // namespace

// ---------------------------------------------------------------- interface

Upnp* UpnpCreate() {
    // Further callers get the same client with its present settings and state; each create needs
    // its own UpnpDestroy.
    if (gShared != nullptr) {
        ++gShared->refs;
        return gShared;
    }
    auto* u = static_cast<Upnp*>(NetAlloc(sizeof(Upnp)));
    if (u == nullptr) return nullptr;
    std::memset(static_cast<void*>(u), 0, sizeof(*u));
    u->receiver = static_cast<UpnpReceiver*>(NetAlloc(sizeof(UpnpReceiver)));
    u->web = WebClientCreate(1024);
    if (u->receiver != nullptr) {
        std::memset(static_cast<void*>(u->receiver), 0, sizeof(UpnpReceiver));
        u->receiver->socket = SocketOpen(2, 2, 0);
    }
    net::SockAddr4 any{};
    // With address and port left at zero, the system picks a free port on all interfaces.
    any.family = 2;
    // The receiver is tested before its socket is read through it. The failure path releases
    // whichever of the parts were obtained, so a null result leaves nothing behind.
    if (u->receiver == nullptr || u->web == nullptr || u->receiver->socket == nullptr ||
        SocketBind(u->receiver->socket, &any, sizeof(any)) != 0) {
        if (u->receiver != nullptr && u->receiver->socket != nullptr) SocketClose(u->receiver->socket);
        if (u->receiver != nullptr) NetFree(u->receiver);
        if (u->web != nullptr) WebClientDestroy(u->web);
        NetFree(u);
        return nullptr;
    }
    // Must come before the callback is installed, since Receive enters this lock as soon as a
    // datagram arrives.
    InitNetCriticalSection(&u->receiver->lock, "protoudp");
    SocketSetCallback(u->receiver->socket, kSocketCallbackOnReceive, 0, u->receiver, Receive);
    WebClientControl(u->web, NetCode("spam"), 0, 0, nullptr);
    u->refs = 1;
    u->ssdpAddress = 0xEFFFFFFAu; // 239.255.255.250
    u->ssdpPort = 1900;
    u->externalPort = kDefaultPort;
    u->internalPort = kDefaultPort;
    u->leaseDuration = kDefaultLease;
    u->enabled = 1;
    u->remoteHost = kNoHost;
    const int32_t local = NetworkStatus(NetCode("addr"), 0, nullptr, 0);
    u->localAddress = local != -1 ? uint32_t(local) : NetworkLocalAddress();
    gShared = u;
    return u;
}

void UpnpDestroy(Upnp* client) {
    // Only the last reference tears the client down; until then the call just lowers the count.
    if (client == nullptr || --client->refs > 0) return;
    // Once closed, the socket's callback no longer runs.
    SocketClose(client->receiver->socket);
    DestroyNetCriticalSection(&client->receiver->lock);
    NetFree(client->receiver);
    WebClientDestroy(client->web);
    NetFree(client);
    if (gShared == client) gShared = nullptr;
}

// Settings are tried first so that they, and 'abrt' above all, work while the client is busy.
// Actions and macros are refused with -1 until the client is idle and no macro is left.
int32_t UpnpControl(Upnp* client, uint32_t command, uint32_t value, uint32_t value2, const void* pointer) {
    (void)value2;
    if (client == nullptr) return -1;
    if (Setting(client, command, value)) return 0;
    if (client->state != kUpnpIdle || client->macro != nullptr) return -1;
    if (command == uint32_t(NetCode("macr"))) {
        if (value == uint32_t(NetCode("addp")))
            client->macro = kAddMacro;
        else if (value == uint32_t(NetCode("test")))
            client->macro = kTestMacro;
        else
            client->macro = static_cast<const UpnpMacroStep*>(pointer);
        RunMacro(client);
        // Returned even if the first step was refused; 'idle' and 'stat' tell how the macro came
        // out.
        return 0;
    }
    return Act(client, command, value, pointer);
}

int32_t UpnpStatus(Upnp* client, uint32_t selector, void* buffer, int32_t length) {
    if (client == nullptr) return -1;
    // Returns 0 for text selectors, not a length, and copies nothing without a buffer.
    auto copy = [&](const char* text) {
        if (buffer != nullptr && length > 0) CopyTextBounded(static_cast<char*>(buffer), text, length);
        return 0;
    };
    if (selector == uint32_t(NetCode("body"))) return copy(client->response);
    if (selector == uint32_t(NetCode("ctrl"))) {
        const char* name = kStateNames[client->state];
        // Packs the four letters into a number with the first in the top byte: "idle" gives
        // 0x69646C65.
        return int32_t(uint32_t(uint8_t(name[0])) << 24 | uint32_t(uint8_t(name[1])) << 16 |
                       uint32_t(uint8_t(name[2])) << 8 | uint8_t(name[3]));
    }
    if (selector == uint32_t(NetCode("disc"))) return client->discovered;
    if (selector == uint32_t(NetCode("dnam"))) return copy(client->deviceName);
    if (selector == uint32_t(NetCode("durn"))) return copy(client->udn);
    if (selector == uint32_t(NetCode("idle")))
        return client->state == kUpnpIdle && client->macro == nullptr ? 1 : 0;
    if (selector == uint32_t(NetCode("macr"))) {
        // The name of the last SOAP action is copied even when nothing runs. 'disc', 'desc' and
        // 'sdsc' are no SOAP actions and leave it unchanged.
        copy(client->action);
        return client->macro != nullptr || client->state != kUpnpIdle ? int32_t(client->command) : 0;
    }
    if (selector == uint32_t(NetCode("rbdy"))) return copy(client->request);
    if (selector == uint32_t(NetCode("stat"))) return int32_t(client->status);
    return WebClientStatus(client->web, int32_t(selector), buffer, length);
}

void UpnpUpdate(Upnp* client) {
    if (client == nullptr) return;
    Upnp* u = client;
    if (u->state == kUpnpDiscovering) {
        // Searches again every 15 seconds with no limit on the number of tries; an accepted answer
        // or 'abrt' ends it.
        if (NetTimeMs() - u->lastSearch >= kSearchPeriodMs) Search(u);
        char answer[UpnpReceiver::kSlotSize + 1];
        // Answers that do not fit are skipped. The first one accepted makes the client idle, which
        // ends the loop and leaves later answers in the ring.
        while (u->state == kUpnpDiscovering && TakeAnswer(u->receiver, answer, sizeof(answer)) >= 0)
            UpnpParseSsdp(u, answer, int32_t(std::strlen(answer)));
    } else if (u->state != kUpnpIdle) {
        WebClientUpdate(u->web);
        TakeHttp(u);
    }
    // Run after the work above, so that the next macro step starts in the same update that
    // finished the last one, and the closing step is consumed there as well.
    if (u->state == kUpnpIdle) RunMacro(u);
}

// Makes its checks before it writes to the client, so a rejected answer changes nothing and the
// search goes on.
bool UpnpParseSsdp(Upnp* client, const char* answer, int32_t length) {
    if (client == nullptr || answer == nullptr || length <= 0) return false;
    char text[UpnpReceiver::kSlotSize + 1];
    if (length > UpnpReceiver::kSlotSize) length = UpnpReceiver::kSlotSize;
    std::memcpy(text, answer, size_t(length));
    text[length] = 0;
    if (std::strncmp(text, "HTTP", 4) != 0) return false;
    if (FindTextNoCase(text, "urn:schemas-upnp-org:device:wanconnectiondevice") == nullptr) return false;
    // Gateways write header names in any case ("LOCATION:").
    const char* at = FindTextNoCase(text, "\nLocation:");
    if (at == nullptr) return false;
    at += 10;
    while (*at == ' ' || *at == '\t')
        ++at;
    int32_t n = 0;
    while (at[n] != 0 && at[n] != '\r' && at[n] != '\n')
        ++n;
    while (n > 0 && (at[n - 1] == ' ' || at[n - 1] == '\t'))
        --n;
    // A location that is too long is refused rather than cut, as a shortened URL would lead
    // elsewhere.
    if (n == 0 || n >= int32_t(sizeof(client->location))) return false;
    const char* slashes = std::strstr(at, "//");
    if (slashes == nullptr || slashes >= at + n) return false;
    // The base ends at the first slash after the host. With "//" at offset 5 and 12 characters of
    // host and port, the search starts at 7, finds the slash at 19, and baseLength is 19. Without
    // such a slash the whole location is the base.
    const char* end = static_cast<const char*>(std::memchr(slashes + 2, '/', size_t(at + n - slashes - 2)));
    const int32_t baseLength = int32_t((end != nullptr ? end : at + n) - at);
    if (baseLength >= int32_t(sizeof(client->urlBase))) return false;
    CopyTextCount(client->location, sizeof(client->location), at, n);
    CopyTextCount(client->urlBase, sizeof(client->urlBase), at, baseLength);
    client->discovered = 1;
    client->status |= kUpnpDiscovered;
    Finish(client);
    return true;
}

bool UpnpParseDescription(Upnp* client, const char* xml) {
    if (client == nullptr || xml == nullptr) return false;
    Upnp* u = client;
    // Emptied first, so that a failed parse does not leave services of an earlier description in
    // use.
    u->serviceCount = 0;
    u->serviceIndex = 0;
    char text[128];
    // A URLBase in the document replaces the base taken from the location. It has to be read
    // before the services, whose relative URLs are resolved against it.
    if (const char* base = XmlFind(xml, "root.URLBase")) {
        if (Text(base, text, sizeof(text))[0] != 0 && std::strlen(text) < sizeof(u->urlBase))
            CopyTextBounded(u->urlBase, text, sizeof(u->urlBase));
    }
    const char* device = FindConnectionDevice(XmlFind(xml, "root.device"), 0);
    if (device == nullptr) return false;
    Text(XmlFind(device, ".UDN"), u->udn, sizeof(u->udn));
    char manufacturer[64], model[64], number[64];
    Text(XmlFind(device, ".manufacturer"), manufacturer, sizeof(manufacturer));
    Text(XmlFind(device, ".modelName"), model, sizeof(model));
    Text(XmlFind(device, ".modelNumber"), number, sizeof(number));
    // If the three parts do not fit together, the manufacturer alone is used.
    if (BoundedFormat(u->deviceName, sizeof(u->deviceName), "%s %s %s", manufacturer, model, number) <= 0)
        CopyTextBounded(u->deviceName, manufacturer, sizeof(u->deviceName));
    int32_t seen = 0;
    // Skipped services do not raise serviceCount, so seen is what bounds the loop for a long list
    // without usable entries.
    for (const char* s = XmlFind(device, ".serviceList.service");
         s != nullptr && u->serviceCount < kUpnpMaxServices && seen < 256; s = XmlNextSibling(s), ++seen) {
        char type[64];
        Text(XmlFind(s, ".serviceType"), type, sizeof(type));
        // Lets types such as WANIPConnection and WANPPPConnection through, the services that
        // handle port mappings.
        if (FindTextNoCase(type, "connection") == nullptr) continue;
        // The slot counts only once serviceCount is raised at the end; if a URL does not fit, the
        // next service overwrites it.
        UpnpService& service = u->services[u->serviceCount];
        char url[256];
        // Resolve would turn an empty path into the bare base URL, so a service without a control
        // URL is dropped here.
        if (Text(XmlFind(s, ".controlURL"), url, sizeof(url))[0] == 0) continue;
        if (!Resolve(u, Text(XmlFind(s, ".controlURL"), url, sizeof(url)), service.controlUrl,
                     sizeof(service.controlUrl)) ||
            !Resolve(u, Text(XmlFind(s, ".SCPDURL"), url, sizeof(url)), service.scpdUrl,
                     sizeof(service.scpdUrl)))
            continue;
        CopyTextBounded(service.type, type, sizeof(service.type));
        ++u->serviceCount;
    }
    if (u->serviceCount == 0) return false;
    u->status |= kUpnpDescribed;
    return true;
}

// Takes the outcome of a SOAP request and starts whatever has to follow it. For 'gvar' there is
// nothing to do beyond lastError; the answer stays in the response buffer.
void UpnpCheckSoapResult(Upnp* client, int32_t status, const char* body) {
    if (client == nullptr) return;
    Upnp* u = client;
    if (body == nullptr) body = "";
    const bool ok = status == 200;
    int32_t error = 0;
    // SOAP faults come with HTTP status 500. A fault without a readable code gives -1, and other
    // failing statuses leave the error at 0, so success must be judged by ok and not by error.
    if (status == 500) {
        const char* detail = XmlFind(body, "%*:Envelope.%*:Body.%*:Fault.detail.UPnPError");
        error = detail != nullptr ? XmlGetNumber(XmlFind(detail, ".errorCode"), -1) : -1;
    }
    u->lastError = error;
    // Saved before Finish clears it. Finish in turn has to come before the branches, since a
    // follow-up request sets a new state and command that it would wipe out.
    const uint32_t command = u->command;
    Finish(u);
    if (command == uint32_t(NetCode("gadr"))) {
        if (!ok) return;
        const char* answer = XmlFind(body, "%*:Envelope.%*:Body.%*:GetExternalIPAddressResponse");
        u->externalAddress =
            answer != nullptr ? XmlGetAddress(XmlFind(answer, ".NewExternalIPAddress"), 0) : 0;
        // No address may mean that this service is not the connected one, so the next is asked.
        // With two services, index 0 moves to 1 and asks again; at 1 the test 2 < 2 fails and it
        // stops. The index stays, so mappings then go to that service.
        if (u->externalAddress == 0 && u->serviceIndex + 1 < u->serviceCount) {
            ++u->serviceIndex;
            Act(u, command, 0, nullptr);
            return;
        }
        u->status |= kUpnpAddressKnown;
    } else if (command == uint32_t(NetCode("gprt")) || command == uint32_t(NetCode("ggpt"))) {
        if (ok) {
            char path[96];
            // "%%" yields one '%'. For the action GetExternalIPAddress the path would end in
            // ":GetExternalIPAddressResponse"; using the stored action lets both mapping queries
            // share this branch.
            BoundedFormat(path, sizeof(path), "%%*:Envelope.%%*:Body.%%*:%sResponse", u->action);
            const char* answer = XmlFind(body, path);
            char text[20];
            u->mapping.internalClient =
                answer != nullptr ? XmlGetAddress(XmlFind(answer, ".NewInternalClient"), 0) : 0;
            u->mapping.internalPort =
                uint16_t(answer != nullptr ? XmlGetNumber(XmlFind(answer, ".NewInternalPort"), 0) : 0);
            u->mapping.enabled = answer != nullptr ? XmlGetNumber(XmlFind(answer, ".NewEnabled"), 0) : 0;
            Text(answer != nullptr ? XmlFind(answer, ".NewPortMappingDescription") : nullptr, text,
                 sizeof(text));
            CopyTextBounded(u->mapping.description, text, sizeof(u->mapping.description));
            u->mappingExists = 1;
        } else if (error == 714 || error == 501) {
            u->mappingExists = 0;
        }
    } else if (command == uint32_t(NetCode("dprt"))) {
        if (ok) {
            u->status |= kUpnpDeleted;
            u->mappingExists = 0;
        } else if (error == 714) {
            u->mappingExists = 0;
        }
        const bool addNext = u->addAfterDelete != 0;
        // Cleared before the add is started, so the flag holds for one delete. If the delete
        // failed and the mapping is still there, the add is given up.
        u->addAfterDelete = 0;
        if (addNext && !u->mappingExists) AddRequest(u);
    } else if (command == uint32_t(NetCode("aprt"))) {
        if (ok) {
            u->status |= kUpnpMapped;
            return;
        }
        // A change that makes the request differ, or the end: a gateway
        // that repeats its refusal is not asked for ever.
        bool changed = false;
        // 725 says that only permanent leases are supported. The old value is tested before it is
        // cleared: 14400 gives a retry with 0, and a second 725 finds 0 and stops.
        if (error == 725) {
            changed = u->leaseDuration != 0;
            u->leaseDuration = 0;
        } else if (error == 726) {
            changed = u->remoteHost != 0;
            // Like the lease, this overwrites the caller's setting for later requests too.
            u->remoteHost = 0;
        } else if (error != 716) {
            if (u->leaseDuration != 0) {
                u->leaseDuration = 0;
                changed = true;
            } else if (u->remoteHost != 0) {
                u->remoteHost = 0;
                changed = true;
            }
        }
        if (changed) AddRequest(u);
    }
}
