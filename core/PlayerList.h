#pragma once
// The global player lists. List 0 holds every player, list 1 the local players
// and list 2 the remote online players; a local player joins lists 0 and 1, a
// remote one lists 0 and 2. The player interface of the simulation derives
// from PlayerListable<IPlayer>, which gives it IPlayer::GetFirst (list) and
// IPlayer::Next (player, list).
#include "core/Listable.h"

enum ePlayerList : unsigned {
    PLAYER_ALL = 0,
    PLAYER_LOCAL = 1,
    PLAYER_REMOTE = 2,
    NUM_PLAYER_LISTS = 3,
};

constexpr unsigned kMaxPlayersPerList = 12;

template <class T>
class PlayerListable : public UTL::ListableSet<T, kMaxPlayersPerList, ePlayerList, NUM_PLAYER_LISTS> {
    using Base = UTL::ListableSet<T, kMaxPlayersPerList, ePlayerList, NUM_PLAYER_LISTS>;

protected:
    explicit PlayerListable(bool local) {
        Base::AddToList(PLAYER_ALL);
        Base::AddToList(local ? PLAYER_LOCAL : PLAYER_REMOTE);
    }
};
