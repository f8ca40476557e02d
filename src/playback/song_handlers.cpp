#include "playback/song_handlers.h"

#include "core/text_path.h"
#include "playback/playback_device.h"
#include "playback/time_text.h"

#include <utility>

namespace {

std::u16string Caption(std::u16string_view prefix, std::int32_t ms)
{
    std::u16string caption(prefix);
    for (const char c : TimeText(ms))
        caption += static_cast<char16_t>(c);
    return caption;
}

} // namespace

SongHandlers::SongHandlers(SongWindow& window, PlaybackDevice& device, EndProgramAction endProgram)
    : window_(window), device_(device), endProgram_(std::move(endProgram))
{
}

void SongHandlers::OnSelectSongClick()
{
    FileDialog& dialog = window_.SongFileDialog();
    dialog.SetMode(FileDialogMode::Open);
    if (!dialog.Show())
        return;
    window_.SetSongPathText(dialog.GetFileName());
    LoadSelectedSong();
}

void SongHandlers::LoadSelectedSong()
{
    // Open in its two halves: the old song closes first, then the new one is
    // read and measured on a worker while the window stays alive; where the
    // old output, closing meanwhile, is in the new one's way, it is waited
    // for there too.
    const std::filesystem::path path = PathFromText(window_.SongPathText());
    device_.Close();
    PreparedSong song;
    window_.Work().Run(u"正在读取歌曲", [&](WorkProgress& progress) {
        song = PrepareSong(path, &progress);
        device_.WaitForFreeOutput();
    });
    if (!device_.Open(std::move(song))) {
        window_.ShowMessage({u"系统错误!无法进行转换!", u"提示", MessageIcon::Warning});
        endProgram_(0);
        return; // only where the end action returns (a test's)
    }
    // One reading for the whole caption, so its two fields always agree.
    window_.SetTotalTimeText(Caption(u"歌曲总时间:", device_.GetLength()));
    device_.Play(0);
}

void SongHandlers::OnPlayClick()
{
    if (device_.GetState() == PlaybackState::Stopped)
        device_.Play(0);
    if (device_.GetState() == PlaybackState::Paused)
        device_.Play(-1);
}

void SongHandlers::OnPauseClick()
{
    if (device_.GetState() == PlaybackState::Playing)
        device_.Pause();
}

void SongHandlers::OnStopClick()
{
    if (device_.GetState() != PlaybackState::Unavailable)
        device_.Stop();
}

void SongHandlers::OnPositionTimer()
{
    if (device_.GetState() != PlaybackState::Playing)
        return;
    window_.SetPositionText(Caption(u"当前:", device_.GetPosition()));
}

void SongHandlers::OnMainWindowDestroying()
{
    device_.Close();
}
