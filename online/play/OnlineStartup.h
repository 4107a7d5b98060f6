#pragma once
// The online layer's entry into the game: start-up once, the per-frame
// update, and the objects that live only while the player is logged in.
#include <cstdint>

constexpr int32_t kOnlinePoolSize = 0x178000;

// Once during the game's initialisation: the "Online" pool, the service
// layer's allocation, the connection controller and the process-long online
// objects. The game plays offline when the service layer cannot start.
void InitOnline();
// Once later in start-up: the peer message machinery and the online start
// tick.
void InitOnlineRuntime();
// Once per frame.
void UpdateOnline();
// Installed into the connection controller by InitOnline.
void OnOnlineLoggedIn();
void OnOnlineLoggedOut();
// Undoes InitOnline, the game manager first (tests; the game keeps the
// online layer to the end).
void ShutdownOnline();

// The service layer's allocation hooks: blocks of the "Online" pool, from its
// top end for the layer's scratch blocks.
void* OnlineServiceAlloc(uint32_t size, const char* name, int32_t flags);
void OnlineServiceFree(void* block, int32_t flags);

// An online object made and destroyed by the start-up and the login hooks.
class OnlineObject {
public:
    virtual ~OnlineObject() = default;
    virtual void Create() = 0;
    virtual void Destroy() {}
    // The per-frame work of the objects the update runs.
    virtual void Update() {}
};

// Where each object sits in the orders of start-up, login, logout and frame.
enum class OnlineObjectSlot : int32_t {
    // Made by InitOnline, in this order, for the whole process.
    GameManager,
    AchievementManager,
    StatUpdateList,
    OnlineDataRecord,
    SharingInventory,
    HubAlert,
    // Made at login, in this order.
    Monitor,
    Matchmaking,
    GameFinder,
    HubMaps,
    ActiveGameManager,
    Hub,
    NewsText,
    Messenger,
    LoginFlowReady,
    AchievementStatistics,
    // Emptied first at logout.
    PeerMessageQueues,
    // Run every frame after the active game.
    RaceState,
    Count
};

// Puts an object into its slot (null empties it); returns the one before.
OnlineObject* RegisterOnlineObject(OnlineObjectSlot slot, OnlineObject* object);

// Puts the online start-up into the game's initialisation step and the
// online update into its frame, and the game manager into its slot when the
// slot is empty.
void InstallOnline();
