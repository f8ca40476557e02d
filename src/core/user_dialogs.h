#pragma once

#include <string>
#include <string_view>

// What the handlers ask of the user through the window: its one file dialog
// and its message boxes. The window supplies the real ones; a test its own.

enum class FileDialogMode { Open = 0, Save = 1 };

// The one file dialog, shared by choosing a song and saving a cut. It keeps
// the last confirmed full path and proposes it next time.
class FileDialog {
public:
    virtual ~FileDialog() = default;
    // The mode for the following Show; changes nothing else.
    virtual void SetMode(FileDialogMode mode) = 0;
    // Shows the dialog and waits; true when the user confirmed a file name.
    [[nodiscard]] virtual bool Show() = 0;
    // The last confirmed full path (empty before the first).
    [[nodiscard]] virtual std::u16string GetFileName() const = 0;
};

enum class MessageIcon { None, Information, Warning };

// A message box: one OK button, owned by no window, modal to the whole program.
struct Message {
    std::u16string_view text;
    std::u16string_view title = u"信息：";
    MessageIcon icon = MessageIcon::None;
};
