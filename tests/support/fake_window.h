#pragma once

// The window's services as a test supplies them: a file dialog that answers
// from a script and message boxes that are only recorded.

#include "core/user_dialogs.h"

#include <deque>
#include <optional>
#include <string>
#include <vector>

class ScriptedFileDialog final : public FileDialog {
public:
    // What the next Show answers: a confirmed path, or nothing (cancelled).
    std::deque<std::optional<std::u16string>> answers;
    std::vector<FileDialogMode> modesShown;

    void SetMode(FileDialogMode mode) override { mode_ = mode; }
    bool Show() override
    {
        modesShown.push_back(mode_);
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
