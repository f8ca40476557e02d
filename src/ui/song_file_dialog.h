#pragma once

#include "core/user_dialogs.h"

#include <QPointer>
#include <QString>
#include <QStringList>

class QCompleter;
class QFileDialog;
class QWidget;

// The window's one file dialog (通用对话框1), shared by choosing a song (open
// mode) and saving a cut (save mode). It remembers the last confirmed full
// path and proposes it next time; a cancelled dialog changes nothing.
// Made once (Prepare, or the first Show) and kept until the window goes: Qt's
// dialog, as it goes, closes its folder watch (a wait on the kernel) and
// writes its own state to disk with an fsync, which the window's thread would
// otherwise pay at every choice and every save, behind a save's writing as well.
class SongFileDialog final : public FileDialog {
public:
    static inline const QString FilterText = QStringLiteral(u"mp3音乐文件|*.mp3");

    // The dialog is shown modal to owner, which outlives it.
    explicit SongFileDialog(QWidget* owner) : owner_(owner) {}

    void SetMode(FileDialogMode mode) override { mode_ = mode; }
    [[nodiscard]] FileDialogMode Mode() const { return mode_; }
    [[nodiscard]] bool Show() override;
    // Builds Qt's dialog ahead of its first Show and reads its first folder:
    // building it (its widgets, icons and model) keeps the window's thread
    // some 20-30 ms.
    void Prepare();
    [[nodiscard]] std::u16string GetFileName() const override { return fileName_.toStdU16String(); }

    // "description|pattern|…" as the dialog's name filters, "description (pattern)".
    [[nodiscard]] static QStringList ParseFilter(const QString& filterText);
    // The folder a dialog starts in when no full path is proposed.
    [[nodiscard]] static QString InitialFolder();

private:
    QWidget* owner_;
    QPointer<QFileDialog> dialog_; // a child of owner_
    QPointer<QCompleter> completer_; // the dialog's own, its name box's while it shows
    FileDialogMode mode_ = FileDialogMode::Open;
    QString fileName_;
};
