// The career's story movies as the race-flow scripts reach them: the global
// GMoviePlayer (the movie player that exists when the library is registered)
// with the methods of "GMoviePlayer", registered last with the closing
// functions.
#include "gameplay/GMoviePlayer.h"
#include "script/LuaLibrary.h"
#include "script/LuaRegister.h"

namespace {

constexpr const char* kMoviePlayer = "GMoviePlayer";

void RegisterMoviePlayer(lua_State* L) {
    LuaRegisterGlobalObject("GMoviePlayer", L, GMoviePlayer::Get(), kMoviePlayer);
    LuaRegisterMethod(kMoviePlayer, L, "Play", &GMoviePlayer::Play);
    LuaRegisterMethod(kMoviePlayer, L, "Queue", &GMoviePlayer::Queue);
    LuaRegisterMethod(kMoviePlayer, L, "PlayAll", &GMoviePlayer::PlayAll);
    LuaRegisterMethod(kMoviePlayer, L, "ShouldPlayCareerMovie", &GMoviePlayer::ShouldPlayCareerMovie);
}

const LuaLibraryRegistration gMoviePlayer(LuaLibraryBlock::Closing, RegisterMoviePlayer);

} // namespace
