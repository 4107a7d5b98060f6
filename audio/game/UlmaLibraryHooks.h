#pragma once
// Connects the sound-module loader to the legacy library that runs it: the
// library's started state, its 100 Hz service list (the module updater) and
// its first shutdown hook.
void InstallUlmaLibraryHooks();
