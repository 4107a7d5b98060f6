/*
 * Builds the session requests sent to the service, handles the ones the service sends, and reads
 * the answers to Hello and GetPingSites. The request methods only fill a packet that the caller
 * passes in. RegisterServerTransactions ties the object to the transaction manager: a new
 * connection then leads to a Hello, a server ping to a reply, and a server goodbye to a disconnect
 * of the framework. The chunk service follows the same request pattern without handlers. The
 * answer types keep a pointer to their packet, so it must stay alive while they use it.
 */
#include "online/service/FsysService.h"

#include "core/Format.h"
#include "net/socket/Socket.h"
#include "online/service/Debug.h"
#include "online/service/Packet.h"
#include "online/service/ServiceHub.h"
#include "online/service/TitleParameters.h"
#include "online/service/TransactionManager.h"
#include "online/service/framework/Framework.h"

namespace Zorv {

namespace {

constexpr uint32_t kFsys = uint32_t(NetCode("fsys"));
constexpr uint32_t kChnk = uint32_t(NetCode("chnk"));

const TransactionDescriptor kHello = {"fsys", "Hello", 0};
const TransactionDescriptor kPing = {"fsys", "Ping", 0};
const TransactionDescriptor kGoodbye = {"fsys", "Goodbye", 0};
const TransactionDescriptor kSuicide = {"fsys", "Suicide", 0};
const TransactionDescriptor kGetPingSites = {"fsys", "GetPingSites", 0};
// The list ends in a null pointer, since no count is passed along with it.
const TransactionDescriptor* const kFsysList[] = {&kHello,   &kPing,         &kGoodbye,
                                                  &kSuicide, &kGetPingSites, nullptr};

const TransactionDescriptor kGetNextChunk = {"chnk", "GetNextChunk", 0};
const TransactionDescriptor kExpireAllChunks = {"chnk", "ExpireAllChunks", 0};
const TransactionDescriptor* const kChunkList[] = {&kGetNextChunk, &kExpireAllChunks, nullptr};

} // namespace

// ------------------------------------------------------------------ fsys

FsysService::FsysService(ServiceHubImpl* hub) : Service(hub, HubConnection::Service, kFsysList) {}

FsysService* FsysService::Create(ServiceHubImpl* hub) {
    return Make<FsysService>(hub);
}

void FsysService::Destroy() {
    // The status object was given this object's address, so it is taken out there before
    // Service::Destroy runs.
    if (TransactionManager* manager = GetTransactionManager()) manager->Status()->RemoveMonitor(this);
    Service::Destroy();
}

void FsysService::RegisterServerTransactions() {
    TransactionManager* manager = GetTransactionManager();
    if (manager == nullptr) return;
    // Removing first keeps a repeated call from listing this object twice.
    manager->Status()->RemoveMonitor(this);
    manager->Status()->AddMonitor(this, manager);
    manager->RegisterHandlerFunction(kPing, OnServerPing, this);
    manager->RegisterHandlerFunction(kGoodbye, OnServerGoodbye, this);
}

void FsysService::Hello(Packet& packet, const char* clientString, const char* sku, const char* locale,
                        const char* clientVersion, const char* sdkVersion, const char* clientPlatform,
                        const char* clientType) {
    BeginRequest(packet, kFsys, "Hello");
    packet.SetString("clientString", clientString);
    packet.SetString("sku", sku);
    packet.SetString("locale", locale);
    packet.SetString("clientPlatform", clientPlatform);
    packet.SetString("clientVersion", clientVersion);
    packet.SetString("SDKVersion", sdkVersion);
    packet.SetString("protocolVersion", "2.0");
    packet.SetNumber("fragmentSize", int32_t(TitleParameters::PacketFragmentationSize()));
    if (clientType != nullptr && clientType[0] != 0) packet.SetString("clientType", clientType);
    packet.requiredState = kRequiresConnected;
}

void FsysService::Goodbye(Packet& packet, int32_t reason, const char* message) {
    BeginRequest(packet, kFsys, "Goodbye");
    packet.SetString("reason", reason == kGoodbyeClientNormal ? "GOODBYE_CLIENT_NORMAL" : "");
    packet.SetString("message", message != nullptr ? message : "");
}

void FsysService::Suicide(Packet& packet) {
    BeginRequest(packet, kFsys, "Suicide");
}

void FsysService::GetPingSites(Packet& packet) {
    BeginRequest(packet, kFsys, "GetPingSites");
}

void FsysService::Ping(Packet& packet) {
    BeginRequest(packet, kFsys, "Ping");
}

void FsysService::OnConnectionEvent(int32_t status, TransactionManager*, const int32_t*) {
    if (status != kStatusConnected) return;
    // Cleared before the Hello goes out, so that an answer from an earlier connection does not
    // count for this one.
    answered_ = false;
    if (ServiceHubImpl* hub = GetHub()) hub->SendHello();
}

// Maps the service's goodbye reasons to the layer's error codes; a reason other than 2 or 4, or a
// missing one read as 0, gives error 0.
int32_t FsysService::GoodbyeError(int32_t reason) {
    if (reason == 4) return kServerGoodbyeKicked;
    if (reason == 2) return kServerGoodbyeDuplicate;
    return 0;
}

void FsysService::OnServerPing(Packet&, void* userData) {
    // The handler is a plain function without an object, so it gets its service back through the
    // pointer given at registration.
    auto* self = static_cast<FsysService*>(userData);
    char buffer[32];
    Packet answer(buffer, sizeof(buffer));
    self->Ping(answer);
    // Set after Ping has started the packet, so that no value from there stays in tid.
    answer.tid = 0;
    if (TransactionManager* manager = self->GetTransactionManager()) manager->SendReply(answer);
}

void FsysService::OnServerGoodbye(Packet& packet, void*) {
    const int32_t reason = packet.GetNumber("reason", 0);
    const int32_t error = GoodbyeError(reason);
    char text[64];
    FormatStringN(text, sizeof(text), "Goodbye received - code %i, err %i", reason, error);
    if (Framework* framework = GetFramework())
        framework->DisconnectWithError(error, 4, kGoodbyeClientNormal, text);
}

// ------------------------------------------------------------------ chunks

ChunkService::ChunkService(ServiceHubImpl* hub) : Service(hub, HubConnection::Service, kChunkList) {}

ChunkService* ChunkService::Create(ServiceHubImpl* hub) {
    return Make<ChunkService>(hub);
}

void ChunkService::GetNextChunk(Packet& packet) {
    BeginRequest(packet, kChnk, "GetNextChunk");
}

void ChunkService::ExpireAllChunks(Packet& packet) {
    BeginRequest(packet, kChnk, "ExpireAllChunks");
}

// ------------------------------------------------------------------ answers

void HelloResponse::Decode(const Packet& answer) {
    packet = &answer;
    answer.GetString("tollbrayIp", tollbrayIp, sizeof(tollbrayIp));
    answer.GetString("messengerIp", messengerIp, sizeof(messengerIp));
    answer.GetString("addressRemapping", addressRemapping, sizeof(addressRemapping));
    tollbrayPort = answer.GetNumber("tollbrayPort", 0);
    messengerPort = answer.GetNumber("messengerPort", 0);
    activityTimeoutSecs = answer.GetNumber("activityTimeoutSecs", 200);
    char text[32];
    answer.GetString("curTime", text, sizeof(text));
    // Back to the default first, because FromText leaves the fields alone when it finds no month;
    // the time is then 1970-01-01 00:00:00.
    serverTime = ZorvDateTime();
    serverTime.FromText(text);
    DebugPrintf(128, "Current Time: %s\n", text);
}

uint32_t HelloResponse::ActivityTimeoutMs() const {
    // Zero or a negative value falls back to 200 seconds, the same as a missing one, which makes
    // 200000 ms. The product is made in 64 bits and capped, so 5000000 seconds gives 0xFFFFFFFF
    // instead of wrapping.
    const int64_t seconds = activityTimeoutSecs > 0 ? activityTimeoutSecs : 200;
    const int64_t ms = seconds * 1000;
    return ms > 0xFFFFFFFFll ? 0xFFFFFFFFu : uint32_t(ms);
}

void PingSiteList::Begin(const Packet& answer) {
    packet = &answer;
    // Begin must come before Next, and calling it again restarts the walk at site 0.
    index = 0;
    minPingSitesToPing = answer.GetNumber("minPingSitesToPing", 0);
    count = answer.GetNumber("pingSite.[]", 0);
}

// Reads one site for each call, from keys such as "pingSite.0.name". The walk ends at the first
// index without a name or address, not at count. size applies to both buffers, and type may be
// null.
bool PingSiteList::Next(char* name, char* addr, int32_t size, int32_t* type) {
    if (packet == nullptr || name == nullptr || addr == nullptr || size <= 0) return false;
    char key[48];
    FormatStringN(key, sizeof(key), "pingSite.%d.name", index);
    if (!packet->GetString(key, name, size)) return false;
    FormatStringN(key, sizeof(key), "pingSite.%d.addr", index);
    if (!packet->GetString(key, addr, size)) return false;
    FormatStringN(key, sizeof(key), "pingSite.%d.type", index);
    // A site without a type is reported as -1 and does not end the walk.
    if (type != nullptr) *type = packet->GetNumber(key, -1);
    // Moves on only after name and address were both read, so a failed call stays at the same
    // site, though name may already be overwritten.
    ++index;
    return true;
}

} // namespace Zorv
