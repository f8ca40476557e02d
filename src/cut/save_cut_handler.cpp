#include "cut/save_cut_handler.h"

#include "core/log.h"
#include "core/text_path.h"
#include "cut/byte_range.h"
#include "cut/text_to_number.h"
#include "cut/song_cut.h"

SaveCutHandler::SaveCutHandler(CutWindow& window, const PlayingSong& song, SongCut& cutBuffer)
    : window_(window), song_(song), cutBuffer_(cutBuffer)
{
}

void SaveCutHandler::OnSaveCutClick()
{
    const std::u16string songPath = window_.SongPathText();
    if (songPath.empty()) {
        window_.ShowMessage({u"请选择文件！"});
        return;
    }
    const double end = TextToNumber(window_.EndText());
    const double start = TextToNumber(window_.StartText());
    if (!TimesPassCheck(start, end)) {
        window_.ShowMessage({u"请正确填写待剪切时间！"});
        return;
    }

    // Of the song only the cut's place is taken now: the range at the same
    // proportion of the file's length as the times are of the song's, and
    // the file as it is. Its bytes are copied from the song when it is saved.
    // On a worker, as a slow or hung disk may keep even that waiting.
    const std::int32_t lengthMs = song_.GetLength();
    const std::filesystem::path song = PathFromText(songPath);
    SongCut cut;
    bool stopped = false;
    window_.Work().Run(u"正在读取剪切部分", [&](WorkProgress& progress) {
        cut = SongCut::Take(song, [&](std::int64_t fileBytes) { return CutRange(fileBytes, lengthMs, start, end); });
        stopped = progress.StopRequested();
    });
    if (stopped)
        return; // the user stopped it: nothing to say
    cutBuffer_ = std::move(cut);

    if (cutBuffer_.empty()) {
        window_.ShowMessage({u"请选择要剪切部分数据!", u"提示", MessageIcon::Warning});
        return;
    }
    FileDialog& dialog = window_.SongFileDialog();
    dialog.SetMode(FileDialogMode::Save);
    if (!dialog.Show())
        return;
    const std::filesystem::path target = PathFromText(dialog.GetFileName());
    // Saving over the song being played would destroy it.
    bool saved = false;
    if (song_.HoldsFile(target))
        LogFailure(LogArea::Cut, "refused: the target is the song being played");
    else {
        // The worker has a copy of its own: the window's thread may meanwhile
        // do as it likes with the buffer.
        const SongCut writing = cutBuffer_;
        window_.Work().Run(u"正在保存", [&](WorkProgress& progress) {
            saved = WriteCutToFile(target, writing, &progress);
            stopped = !saved && progress.StopRequested();
        });
    }
    if (stopped)
        return; // the old file stays as it was, the cut stays in the buffer, nothing to say
    if (saved)
        window_.ShowMessage({u"保存成功!", u"提示", MessageIcon::Information});
    else
        window_.ShowMessage({u"保存失败!", u"提示", MessageIcon::Warning});
}
