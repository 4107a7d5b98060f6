#pragma once
// World connections: the meeting point between simulated bodies and what
// draws, sounds or looks at their place. A simulated object is known to the
// rest of the game by its 32-bit world id; the server keeps one shared body
// per world id (its transform already in the renderer's axes, its velocity
// and acceleration), counted by its holders. The simulation feeds bodies
// through one WorldBodyConn per object, serviced once per frame, or once
// through the one-shot packet "World_UpdateBody"; render connections, sound
// connections and cameras read them through References.
//
// Axes: the simulation is y up (x right, y up, z forward), the renderer z up.
// A simulation point (x, y, z) is (z, -x, y) in render space; a transform is
// converted on both sides, so render row 0 is the simulation's forward row,
// row 1 its negated right row and row 2 its up row.
//
// The server exists from Init to Shutdown (the track's load and unload).
// Game thread only.
#include "core/Matrix.h"
#include "core/Vector.h"
#include "game/sim/Connection.h"

#include <cstdint>
#include <map>

namespace WorldConn {

// The render-space form of a simulation transform and of a simulation vector.
Matrix4 ToRenderMatrix(const Matrix4& simulation);
bVector3 ToRenderVector(const Vector3& simulation);

bool UpdateBody(UCrc32 service, const Sim::Packet& packet);

// One world id's body.
class Body {
public:
    // A body its owner publishes itself, outside the server (the server makes
    // its own). A reference that finds no server reads the first published
    // body of its id.
    explicit Body(uint32_t worldId);
    ~Body();
    Body(const Body&) = delete;
    Body& operator=(const Body&) = delete;

    uint32_t GetWorldID() const { return mWorldId; }
    const Matrix4& GetMatrix() const { return mMatrix; }
    void SetMatrix(const Matrix4& matrix) { mMatrix = matrix; }
    const bVector3& GetVelocity() const { return mVelocity; }
    const bVector3& GetAcceleration() const { return mAcceleration; }
    float GetAge() const { return mAge; }
    int32_t GetReferences() const { return mReferences; }

    // The first published body of the id, or null (0 finds nothing).
    static const Body* FindPublished(uint32_t worldId);

private:
    friend class Server;
    friend class WorldBodyConn;
    friend bool UpdateBody(UCrc32 service, const Sim::Packet& packet);
    struct ServerMade {};
    Body(ServerMade, uint32_t worldId);

    uint32_t mWorldId;
    Matrix4 mMatrix;
    bVector3 mVelocity{0.0f, 0.0f, 0.0f, 0.0f};
    bVector3 mAcceleration{0.0f, 0.0f, 0.0f, 0.0f};
    float mAge = 0.0f;
    int32_t mReferences = 1;
    bool mPublished = false;
};

class Server {
public:
    Server() = default;
    // Frees every body.
    virtual ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // The renderer's current frame number.
    virtual uint32_t GetFrameCounter() const;

    // The body of the id with one more holder; made (identity, at rest, age
    // 0, one holder) when absent.
    Body* GetBody(uint32_t worldId);
    // One holder less; the body goes with its last holder. An id without a
    // body is a caller's error: it is ignored with a diagnostic.
    void ReleaseBody(uint32_t worldId);
    Body* FindBody(uint32_t worldId) const;
    size_t CountBodies() const { return mBodies.size(); }

private:
    std::map<uint32_t, Body*> mBodies;
};

// The server, or null outside Init..Shutdown.
Server* GetServer();
// Makes the server (nothing when it exists).
void Init();
// Deletes the server; references still bound to it read as unbound.
void Shutdown();

// Services every body connection in list order with the frame's simulated
// time (the world-update event), then every effect connection
// (world/WorldEffects.h).
void ServiceAll(float dt);

// The one-shot handler of "World_UpdateBody": places the body of the packet's
// id for this moment (at rest, age 0). The body outlives the call only when
// someone else holds it. False for another packet or without a server.
bool UpdateBody(UCrc32 service, const Sim::Packet& packet);

// A holder's handle on a world id's body, bound while it holds the body.
class Reference {
public:
    // Binds at once for a non-zero id while a server exists.
    explicit Reference(uint32_t worldId = 0);
    ~Reference();
    Reference(const Reference&) = delete;
    Reference& operator=(const Reference&) = delete;

    // A new id releases the old body; then an unbound reference with a
    // non-zero id binds (also again with the same id after Release).
    void Set(uint32_t worldId);
    // Lets the body go; the id stays.
    void Release();

    uint32_t GetWorldID() const { return mWorldId; }
    bool IsBound() const;
    const Body* GetBody() const { return IsBound() ? mBody : nullptr; }
    // The body's render-space matrix; unbound, that of a published body of
    // the id; null when there is neither.
    const Matrix4* GetMatrix() const;
    // The bound body's velocity and acceleration, or null.
    const bVector3* GetVelocity() const { return IsBound() ? mVelocity : nullptr; }
    const bVector3* GetAcceleration() const { return IsBound() ? mAcceleration : nullptr; }

    // Live references.
    static int Count();

private:
    void Bind();

    uint32_t mWorldId;
    Body* mBody = nullptr;
    const bVector3* mVelocity = nullptr;
    const bVector3* mAcceleration = nullptr;
    uint32_t mServerSerial = 0;
};

// The world's side of a simulated object's body: made by the connection
// factory "WorldBodyConn" from the object's Pkt_Body_Open, it holds the body
// of the packet's world id and fills it each frame from the object.
class WorldBodyConn : public Sim::Connection {
public:
    explicit WorldBodyConn(const Sim::ConnectionData& data);
    ~WorldBodyConn() override;

    // Asks the source for its transform and velocity: when it serves, the
    // body takes them (converted), with an acceleration from the change of
    // velocity once the body has an age; when it does not, the body keeps
    // its last transform and velocity with zero acceleration and age.
    void Service(float dt);
    uint32_t GetWorldID() const { return mWorldId; }
    Body* GetBody() const { return mBody; }

    // The live body connections in the order they were opened.
    static unsigned Count();
    static WorldBodyConn* Get(unsigned index);

private:
    uint32_t mWorldId;
    Body* mBody;
    uint32_t mServerSerial;
};

} // namespace WorldConn
