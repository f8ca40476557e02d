#pragma once

#include "core/long_work.h"
#include "core/playing_song.h"
#include "core/user_dialogs.h"

#include <string>

class SongCut;

// What the save handler needs from the window.
class CutWindow {
public:
    virtual ~CutWindow() = default;
    [[nodiscard]] virtual std::u16string SongPathText() const = 0; // 编辑框1
    [[nodiscard]] virtual std::u16string StartText() const = 0;    // 编辑框2
    [[nodiscard]] virtual std::u16string EndText() const = 0;      // 编辑框3
    [[nodiscard]] virtual FileDialog& SongFileDialog() = 0;        // 通用对话框1
    virtual void ShowMessage(const Message& message) = 0;
    // Reading the song and writing the cut may take long: they run here, off the window's thread.
    [[nodiscard]] virtual LongWork& Work() = 0;
};

// Saving a cut (按钮1): the time check, the byte range in proportion to the
// song's length, and the save through the file dialog. The latest cut stays in
// cutBuffer, the program's one global buffer. Of playback it knows only the
// playing song's length and file.
class SaveCutHandler {
public:
    SaveCutHandler(CutWindow& window, const PlayingSong& song, SongCut& cutBuffer);

    void OnSaveCutClick();

private:
    CutWindow& window_;
    const PlayingSong& song_;
    SongCut& cutBuffer_;
};
