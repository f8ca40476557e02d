#include "running_mark.h"

#include <algorithm>
#include <string>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {

// The executable's full path; empty when the system does not give it.
std::wstring ExecutablePath()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0)
            return {};
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        if (path.size() >= 32768)
            return {};
        path.resize(path.size() * 2);
    }
}

} // namespace

RunningMark::RunningMark() noexcept
{
    try {
        std::wstring folder = ExecutablePath();
        const auto slash = folder.find_last_of(L'\\');
        if (slash == std::wstring::npos)
            return;
        folder.resize(slash);
        // The installer writes the same name from its install folder (packaging/windows/zembrot.nsi).
        ::CharLowerBuffW(folder.data(), static_cast<DWORD>(folder.size()));
        std::replace(folder.begin(), folder.end(), L'\\', L'/');
        mutex_ = ::CreateMutexW(nullptr, FALSE, (L"Zembrot " + folder).c_str());
    } catch (...) {
        mutex_ = nullptr; // no memory for the name: the program runs unmarked
    }
}

RunningMark::~RunningMark()
{
    if (mutex_)
        ::CloseHandle(mutex_);
}
