#include "playback/audio_system.h"

// audio_system.h on POSIX systems, where Linux's table serves.

SdlDriverPlatform ThisDriverPlatform()
{
    return SdlDriverPlatform::Linux;
}

CloserThreadSetup::CloserThreadSetup() = default;

CloserThreadSetup::~CloserThreadSetup() = default;
