#pragma once
// The game attributes a lobby game carries, each with a value text of up to
// 127 characters (empty at first). Keys are compared without regard to case.
#include <cstdint>

class GameAttributeInterface {
public:
    static constexpr int kCount = 20;
    static constexpr int kValueSize = 128;

    GameAttributeInterface();

    // The key of slot i ("version", "matchmaking_state", ...); null past
    // the end.
    static const char* KeyAt(int i);
    // The slot of a key; -1 when it is none of the twenty.
    static int Find(const char* key);

    // False for an unknown key; a longer value is cut to 127 characters.
    bool Set(const char* key, const char* value);
    // The value of the key; null for an unknown key.
    const char* Get(const char* key) const;

private:
    char values_[kCount][kValueSize];
};

// The one instance, made by the online runtime's start.
GameAttributeInterface* GetGameAttributeInterface();
void CreateGameAttributeInterface();
