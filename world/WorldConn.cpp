/*
 * Keeps the render side's copy of moving bodies: a matrix, velocity and acceleration per world id,
 * in render axes. Init makes the one Server, which owns reference-counted bodies; connections and
 * References take and release them by id, and ServiceAll pulls new motion into them once per call.
 * Each holder remembers the serial of the server its body came from, because Shutdown destroys
 * bodies that are still held. Bodies published outside the server sit in a separate list that a
 * Reference falls back to when unbound.
 */
#include "world/WorldConn.h"

#include "core/Console.h"
#include "core/FastMem.h"
#include "world/WorldConnPackets.h"
#include "world/WorldEffects.h"
#include "world/WorldServices.h"

#include <algorithm>
#include <new>
#include <vector>

namespace WorldConn {

namespace {

Server* gServer = nullptr;
// Counts the servers made, so that a holder can tell whether the body it
// took belongs to the server that exists now.
uint32_t gServerSerial = 0;
// Counts living Reference objects, bound to a body or not.
int gReferences = 0;
// The list is created on first use, so a body constructed during static initialisation already
// finds it ready.
std::vector<Body*>& Published() {
    static std::vector<Body*> bodies;
    return bodies;
}
std::vector<WorldBodyConn*>& BodyConnections() {
    static std::vector<WorldBodyConn*> connections;
    return connections;
}

// The null test matters on its own: Shutdown leaves the serial as it is, so after it an old
// holder's number still matches.
bool ServerIs(uint32_t serial) {
    return gServer != nullptr && serial == gServerSerial;
}

void SetVector(bVector3& out, float x, float y, float z) {
    out.x = x;
    out.y = y;
    out.z = z;
    out.w = 0.0f;
}

Sim::Connection* CreateWorldBodyConn(const Sim::ConnectionData& data) {
    // A body needs the server, and the open packet carries its id.
    if (gServer == nullptr || data.openPacket == nullptr ||
        !(data.openPacket->PacketName() == UCrc32("Pkt_Body_Open")))
        return nullptr;
    return new WorldBodyConn(data);
}

// The connection kind and the one-shot handler are registered when the
// first server is made: before that the factory could only refuse, and a
// test binary of a lower library keeps the stand-ins it registers itself.
void RegisterHandlers() {
    // Being function statics, both register once per process, even if Init runs again after a
    // Shutdown.
    static Sim::ConnectionFactory::Prototype sWorldBodyConn(UCrc32("WorldBodyConn"), &CreateWorldBodyConn);
    static Sim::OneShotHandler sUpdateBody(UCrc32("World_UpdateBody"), &UpdateBody);
}

} // namespace

// Renames the axes: render x is sim z, render y is minus sim x and render z is sim y. Rows and
// columns are both reordered, so a rotation stays a rotation and the identity stays the identity.
// A translation (1, 2, 3) in the last row becomes (3, -1, 2).
Matrix4 ToRenderMatrix(const Matrix4& s) {
    Matrix4 r;
    const float rows[4][4] = {{s.m[2][2], -s.m[2][0], s.m[2][1], s.m[2][3]},
                              {-s.m[0][2], s.m[0][0], -s.m[0][1], s.m[0][3]},
                              {s.m[1][2], -s.m[1][0], s.m[1][1], s.m[1][3]},
                              {s.m[3][2], -s.m[3][0], s.m[3][1], s.m[3][3]}};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = rows[i][j];
    return r;
}

bVector3 ToRenderVector(const Vector3& v) {
    return SimToRenderAxes(v);
}

// ---- bodies ------------------------------------------------------------------------------

Body::Body(uint32_t worldId) : mWorldId(worldId), mMatrix(Matrix4Identity()), mPublished(true) {
    Published().push_back(this);
}

// Made for the server's map only: it stays out of the published list, and FindPublished does not
// see it.
Body::Body(ServerMade, uint32_t worldId) : mWorldId(worldId), mMatrix(Matrix4Identity()) {}

Body::~Body() {
    if (mPublished) std::erase(Published(), this);
}

// Searches in order of publication, so of two bodies with the same id the older one answers. Id 0
// means no body.
const Body* Body::FindPublished(uint32_t worldId) {
    if (worldId == 0) return nullptr;
    for (const Body* body : Published())
        if (body->mWorldId == worldId) return body;
    return nullptr;
}

// ---- the server --------------------------------------------------------------------------

Server::~Server() {
    // Bodies go whatever their reference count. They were built with placement new in FastMem
    // blocks, so the destructor is called by hand before the block is given back with its size.
    for (auto& [id, body] : mBodies) {
        body->~Body();
        FastMemFree(body, sizeof(Body), "WorldConn::Body");
    }
    mBodies.clear();
}

uint32_t Server::GetFrameCounter() const {
    return WorldRenderer().RenderFrameNumber();
}

// Takes a reference, to be matched by one ReleaseBody. A new body is not incremented here: the
// count it starts with has to stand for this first caller.
Body* Server::GetBody(uint32_t worldId) {
    auto it = mBodies.find(worldId);
    if (it != mBodies.end()) {
        ++it->second->mReferences;
        return it->second;
    }
    void* block = FastMemAlloc(sizeof(Body), "WorldConn::Body");
    Body* body = new (block) Body(Body::ServerMade{}, worldId);
    mBodies.emplace(worldId, body);
    return body;
}

void Server::ReleaseBody(uint32_t worldId) {
    auto it = mBodies.find(worldId);
    if (it == mBodies.end()) {
        ConsolePrintf("WorldConn: release of world id 0x%08x, which has no body\n", worldId);
        return;
    }
    Body* body = it->second;
    if (--body->mReferences > 0) return;
    mBodies.erase(it);
    body->~Body();
    FastMemFree(body, sizeof(Body), "WorldConn::Body");
}

// Takes no reference, so the pointer is good only while someone else holds the body.
Body* Server::FindBody(uint32_t worldId) const {
    auto it = mBodies.find(worldId);
    return it != mBodies.end() ? it->second : nullptr;
}

Server* GetServer() {
    return gServer;
}

void Init() {
    if (gServer != nullptr) return;
    RegisterHandlers();
    BeginEffects();
    void* block = FastMemAlloc(sizeof(Server), "WorldConn::Server");
    gServer = new (block) Server();
    // Raised for every new server, so holders from an earlier one stop matching even if the new
    // server lands at the same address.
    ++gServerSerial;
}

void Shutdown() {
    if (gServer == nullptr) return;
    // Effects end while the server still exists, the reverse of the order in Init.
    EndEffects();
    gServer->~Server();
    FastMemFree(gServer, sizeof(Server), "WorldConn::Server");
    gServer = nullptr;
}

void ServiceAll(float dt) {
    // A service may open or close connections: the walk takes a copy and
    // skips the ones closed meanwhile.
    const std::vector<WorldBodyConn*> connections = BodyConnections();
    // The pointer is looked up in the live list before it is used, since it may be dangling by
    // now. Connections opened during the walk wait for the next call.
    for (WorldBodyConn* c : connections)
        if (std::find(BodyConnections().begin(), BodyConnections().end(), c) != BodyConnections().end())
            c->Service(dt);
    ServiceEffects(dt);
}

bool UpdateBody(UCrc32, const Sim::Packet& packet) {
    if (gServer == nullptr || !(packet.PacketName() == UCrc32("Pkt_Body_Send"))) return false;
    const auto& send = static_cast<const Pkt_Body_Send&>(packet);
    // Holds the body just for the update. If nobody else has it, it is created here and destroyed
    // again by the release below, and nothing remains.
    Body* body = gServer->GetBody(send.mWorldId);
    body->mMatrix = ToRenderMatrix(send.mMatrix);
    SetVector(body->mVelocity, 0.0f, 0.0f, 0.0f);
    SetVector(body->mAcceleration, 0.0f, 0.0f, 0.0f);
    // Age 0 keeps the next service from deriving an acceleration out of the jump to the new
    // velocity.
    body->mAge = 0.0f;
    gServer->ReleaseBody(send.mWorldId);
    return true;
}

// ---- references --------------------------------------------------------------------------

Reference::Reference(uint32_t worldId) : mWorldId(worldId) {
    ++gReferences;
    if (mWorldId != 0) Bind();
}

Reference::~Reference() {
    Release();
    --gReferences;
}

void Reference::Bind() {
    // Without a server the reference stays unbound but keeps its id, so a later Set with the same
    // id can try again.
    if (gServer == nullptr || mWorldId == 0) return;
    mBody = gServer->GetBody(mWorldId);
    mVelocity = &mBody->GetVelocity();
    mAcceleration = &mBody->GetAcceleration();
    mServerSerial = gServerSerial;
}

bool Reference::IsBound() const {
    return mBody != nullptr && ServerIs(mServerSerial);
}

// With the same id and a live server this does nothing. After a Shutdown and a new Init the same
// id binds again, and the old pointer is dropped without a release because its body went with the
// old server.
void Reference::Set(uint32_t worldId) {
    if (worldId != mWorldId) Release();
    mWorldId = worldId;
    if (!IsBound()) {
        mBody = nullptr;
        if (mWorldId != 0) Bind();
    }
}

void Reference::Release() {
    // A body of a server that has gone went with it.
    if (IsBound() && mWorldId != 0) gServer->ReleaseBody(mWorldId);
    mBody = nullptr;
    mVelocity = mAcceleration = nullptr;
}

// The published list is searched on every call while unbound, so a body published later is found
// without a new Set. The result is null if neither source has the id.
const Matrix4* Reference::GetMatrix() const {
    if (IsBound()) return &mBody->GetMatrix();
    const Body* published = Body::FindPublished(mWorldId);
    return published != nullptr ? &published->GetMatrix() : nullptr;
}

int Reference::Count() {
    return gReferences;
}

// ---- body connections --------------------------------------------------------------------

WorldBodyConn::WorldBodyConn(const Sim::ConnectionData& data)
    : Sim::Connection(data), mWorldId(static_cast<const Pkt_Body_Open*>(data.openPacket)->mWorldId),
      mBody(gServer->GetBody(mWorldId)), mServerSerial(gServerSerial) {
    // CreateWorldBodyConn has already checked the server and the packet's name, which the use of
    // gServer and the casts to Pkt_Body_Open rely on.
    BodyConnections().push_back(this);
    mBody->mMatrix = ToRenderMatrix(static_cast<const Pkt_Body_Open*>(data.openPacket)->mMatrix);
}

WorldBodyConn::~WorldBodyConn() {
    if (ServerIs(mServerSerial)) gServer->ReleaseBody(mWorldId);
    std::erase(BodyConnections(), this);
}

void WorldBodyConn::Service(float dt) {
    if (!ServerIs(mServerSerial)) return;
    Pkt_Body_Service packet;
    // With no new data the matrix and velocity stay as they were. Age returns to 0, so the first
    // packet after the gap sets no acceleration from a stale velocity.
    if (!Sim::Connection::Service(this, &packet)) {
        SetVector(mBody->mAcceleration, 0.0f, 0.0f, 0.0f);
        mBody->mAge = 0.0f;
        return;
    }
    // The old velocity is needed for the rate of change: from 10 to 12 within 0.5 s gives 4. On
    // the first packet age is still 0 and the acceleration is left alone.
    const bVector3 old = mBody->mVelocity;
    mBody->mMatrix = ToRenderMatrix(packet.mMatrix);
    mBody->mVelocity = ToRenderVector(packet.mVelocity);
    // A frame without time gives no rate of change.
    if (mBody->mAge > 0.0f && dt > 0.0f)
        SetVector(mBody->mAcceleration, (mBody->mVelocity.x - old.x) / dt, (mBody->mVelocity.y - old.y) / dt,
                  (mBody->mVelocity.z - old.z) / dt);
    mBody->mAge += dt;
}

unsigned WorldBodyConn::Count() {
    return unsigned(BodyConnections().size());
}

// An index past the end gives null. Indices shift down when an earlier connection closes, so they
// should not be kept.
WorldBodyConn* WorldBodyConn::Get(unsigned index) {
    return index < BodyConnections().size() ? BodyConnections()[index] : nullptr;
}

} // namespace WorldConn
