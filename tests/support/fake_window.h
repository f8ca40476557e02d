#pragma once

// The window's services as a test supplies them: a file dialog that answers
// from a script and message boxes that are only recorded.

#include "core/long_work.h"
#include "core/user_dialogs.h"

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class ScriptedFileDialog final : public FileDialog {
public:
    // What the next Show answers: a confirmed path, or nothing (cancelled).
    std::deque<std::optional<std::u16string>> answers;
    std::vector<FileDialogMode> modesShown;
    // What happens elsewhere while the dialog waits for the user.
    std::function<void()> whileShown;

    void SetMode(FileDialogMode mode) override { mode_ = mode; }
    bool Show() override
    {
        modesShown.push_back(mode_);
        if (whileShown)
            whileShown();
        if (answers.empty() || !answers.front()) {
            if (!answers.empty())
                answers.pop_front();
            return false;
        }
        fileName_ = *answers.front();
        answers.pop_front();
        return true;
    }
    std::u16string GetFileName() const override { return fileName_; }

private:
    FileDialogMode mode_ = FileDialogMode::Open;
    std::u16string fileName_;
};

struct SeenMessage {
    std::u16string text;
    std::u16string title;
    MessageIcon icon;
    friend bool operator==(const SeenMessage&, const SeenMessage&) = default;
};

inline SeenMessage Seen(const Message& message)
{
    return {std::u16string(message.text), std::u16string(message.title), message.icon};
}

// Long work on a thread of its own, as the window runs it, waited for at once.
// stopRuns: the runs (counted from 0) that are asked to stop before they start.
class ThreadWork final : public LongWork {
public:
    std::vector<std::u16string> runs; // what each run said it does
    std::vector<std::size_t> stopRuns;

    bool Run(std::u16string_view what, const std::function<void(WorkProgress&)>& work) override
    {
        WorkProgress progress;
        for (const std::size_t run : stopRuns)
            if (run == runs.size())
                progress.RequestStop();
        runs.emplace_back(what);
        std::thread worker([&] { work(progress); });
        worker.join();
        return !progress.StopRequested();
    }
};
