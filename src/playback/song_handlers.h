#pragma once

#include "core/long_work.h"
#include "core/user_dialogs.h"

#include <functional>
#include <string>
#include <string_view>

class PlaybackDevice;

// What the song handlers need from the window.
class SongWindow {
public:
    virtual ~SongWindow() = default;
    [[nodiscard]] virtual std::u16string SongPathText() const = 0;  // 编辑框1
    virtual void SetSongPathText(std::u16string_view text) = 0;
    virtual void SetTotalTimeText(std::u16string_view text) = 0;    // 标签1
    virtual void SetPositionText(std::u16string_view text) = 0;     // 标签4
    [[nodiscard]] virtual FileDialog& SongFileDialog() = 0;         // 通用对话框1
    virtual void ShowMessage(const Message& message) = 0;
    // Reading the song may take long: it runs here, off the window's thread.
    [[nodiscard]] virtual LongWork& Work() = 0;
};

// Ends the program with an exit code; in the program it never returns.
using EndProgramAction = std::function<void(int exitCode)>;

// Choosing and loading a song, the transport and the position display. Each
// handler asks the device for its state when it runs and acts on that answer
// alone: the program keeps no playback state of its own.
class SongHandlers {
public:
    SongHandlers(SongWindow& window, PlaybackDevice& device, EndProgramAction endProgram);

    void OnSelectSongClick();      // 按钮2
    void OnPlayClick();            // 按钮3
    void OnPauseClick();           // 按钮6
    void OnStopClick();            // 按钮5
    void OnPositionTimer();        // 时钟1
    void OnMainWindowDestroying(); // the window is going

private:
    void LoadSelectedSong();

    SongWindow& window_;
    PlaybackDevice& device_;
    EndProgramAction endProgram_;
};
