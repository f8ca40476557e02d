#pragma once

// While the program runs, a named mutex says so to the installer and the
// uninstaller, which wait for the user to close it before they replace or
// remove its files. The name holds the executable's folder (lower case, '/'
// for '\', which names cannot hold), so that a copy in another folder, such
// as the portable zip's, stands in no one's way. Nothing else looks at it:
// any number of copies can run side by side.
class RunningMark {
public:
    RunningMark() noexcept;
    ~RunningMark();
    RunningMark(const RunningMark&) = delete;
    RunningMark& operator=(const RunningMark&) = delete;

private:
    void* mutex_ = nullptr; // a HANDLE; null when the name could not be made
};
