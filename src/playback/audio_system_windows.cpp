/*
 * Gives SDL the Windows driver table, and gives the closer thread a multithreaded COM apartment
 * that is released only if it was taken.
 */
#include "playback/audio_system.h"

#include <objbase.h>

// audio_system.h on Windows.

SdlDriverPlatform ThisDriverPlatform()
{
    return SdlDriverPlatform::Windows;
}

CloserThreadSetup::CloserThreadSetup() : held_(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}

CloserThreadSetup::~CloserThreadSetup()
{
    if (held_) {
        ::CoUninitialize();
    }
}
