#pragma once
// The animation library's start-up, once, from the program entry: the
// library's allocation hooks go to the game's pools, its memory pool and the
// "AnimationBank" fix-up are made, and the controllers' slot pool is created.
#include <cstdint>

void InstallAnimation();
// The library's free hook: the game's pools release the block.
void DeleteNamed(void* block, uint32_t size);
