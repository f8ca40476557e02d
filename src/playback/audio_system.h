#pragma once

#include "playback/sdl_drivers.h"

// What SDL's audio takes from the platform it runs on, one file each:
// audio_system_posix.cpp and audio_system_windows.cpp.

// The table of SDL's drivers this build tries.
[[nodiscard]] SdlDriverPlatform ThisDriverPlatform();

// Held by the thread that closes outputs for as long as it runs. On Windows it
// is COM, free-threaded since that thread pumps no messages: WASAPI releases
// its COM objects in SDL_CloseAudioDevice. Elsewhere it is nothing.
class CloserThreadSetup {
public:
    CloserThreadSetup();
    ~CloserThreadSetup();
    CloserThreadSetup(const CloserThreadSetup&) = delete;
    CloserThreadSetup& operator=(const CloserThreadSetup&) = delete;

private:
    bool held_ = false; // what the constructor took, the destructor gives back
};
