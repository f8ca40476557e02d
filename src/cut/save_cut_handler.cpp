#include "cut/save_cut_handler.h"

#include "core/log.h"
#include "core/text_path.h"
#include "cut/byte_range.h"
#include "cut/text_to_number.h"
#include "cut/whole_file.h"

SaveCutHandler::SaveCutHandler(CutWindow& window, const PlayingSong& song, ByteBuffer& cutBuffer)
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

    // The old cut goes first, so the new one never has to share memory with it;
    // given back on the worker, as a large one takes a while.
    ByteBuffer oldCut = std::move(cutBuffer_);
    // Of the song only the cut's bytes are read: the range lies at the same
    // proportion of the file's length as the times lie of the song's. The
    // reading and the writing run on a worker, the window alive meanwhile.
    const std::int32_t lengthMs = song_.GetLength();
    const std::filesystem::path song = PathFromText(songPath);
    ByteBuffer cut;
    bool stopped = false;
    window_.Work().Run(u"正在读取剪切部分", [&](WorkProgress& progress) {
        oldCut.Release();
        cut = ReadFileRange(song, [&](std::int64_t fileBytes) { return CutRange(fileBytes, lengthMs, start, end); },
                            &progress);
        stopped = cut.empty() && progress.StopRequested();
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
        // The cut is the write's own while it runs, so nothing can free or move
        // it under the worker; it is back in the buffer once the write has ended.
        ByteBuffer writing = std::move(cutBuffer_);
        window_.Work().Run(u"正在保存", [&](WorkProgress& progress) {
            saved = WriteBytesToFile(target, writing.bytes(), &progress);
            stopped = !saved && progress.StopRequested();
        });
        cutBuffer_ = std::move(writing);
    }
    if (stopped)
        return; // the old file stays as it was, the cut stays in the buffer, nothing to say
    if (saved)
        window_.ShowMessage({u"保存成功!", u"提示", MessageIcon::Information});
    else
        window_.ShowMessage({u"保存失败!", u"提示", MessageIcon::Warning});
}
