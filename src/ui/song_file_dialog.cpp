#include "ui/song_file_dialog.h"

#include "ui/window_system.h"

#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QStandardPaths>

namespace {

// Qt's file list works out each file's type on the window's thread, and by
// default reads the first bytes of every file whose name says nothing: a
// folder of many such files on a cold or slow disk held the window for over
// 100 ms. The type by name alone costs no read.
class TypeByNameProvider : public QFileIconProvider {
public:
    QString type(const QFileInfo& info) const override
    {
        if (!info.isFile())
            return QFileIconProvider::type(info);
        const QMimeType mime = types_.mimeTypeForFile(info, QMimeDatabase::MatchExtension);
        return mime.comment().isEmpty() ? mime.name() : mime.comment();
    }

private:
    QMimeDatabase types_;
};

// Qt's own dialog accepts a name in a folder that does not exist; refuse it
// with a warning and stay open, as the system dialogs do.
class PathCheckingFileDialog : public QFileDialog {
public:
    explicit PathCheckingFileDialog(QWidget* parent) : QFileDialog(parent)
    {
        // Only the window's thread asks the provider, so it may go with the dialog.
        setIconProvider(&types_);
    }

    void accept() override
    {
        const QStringList files = selectedFiles();
        if (!files.isEmpty()) {
            const QFileInfo chosen(files.constFirst());
            if (!chosen.isDir() && !chosen.absoluteDir().exists()) {
                // The sentence of Qt's own dialog, so that Qt's catalogue gives
                // it in the session's language like the rest of the dialog.
                QMessageBox::warning(this, windowTitle(),
                                     QFileDialog::tr("%1\nDirectory not found.\n"
                                                     "Please verify the correct directory name was given.")
                                         .arg(QDir::toNativeSeparators(chosen.absolutePath())));
                return;
            }
        }
        QFileDialog::accept();
    }

private:
    TypeByNameProvider types_;
};

} // namespace

QStringList SongFileDialog::ParseFilter(const QString& filterText)
{
    QString text = filterText;
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    if (!text.endsWith(QLatin1String("||")))
        text += QLatin1String("||");
    const QStringList parts = text.split(QLatin1Char('|'));
    QStringList filters;
    // Pairs of description and pattern, ended by the first empty description.
    for (qsizetype i = 0; i + 1 < parts.size() && !parts.at(i).isEmpty(); i += 2)
        filters << parts.at(i) + QLatin1String(" (") + parts.at(i + 1) + QLatin1Char(')');
    return filters;
}

QString SongFileDialog::InitialFolder()
{
    if (const QString own = OwnSongFolder(); !own.isEmpty())
        return own;
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    const QString songs = QDir(music).filePath(QStringLiteral(u"声音"));
    if (!music.isEmpty() && QFileInfo(songs).isDir())
        return songs;
    if (!music.isEmpty() && QFileInfo(music).isDir())
        return music;
    return QDir::homePath();
}

void SongFileDialog::Prepare()
{
    if (dialog_)
        return;
    dialog_ = new PathCheckingFileDialog(owner_);
    // Its first folder is read now as well: the names, types and icons.
    dialog_->setDirectory(InitialFolder());
}

bool SongFileDialog::Show()
{
    Prepare();
    QFileDialog& dialog = *dialog_;
    dialog.setAcceptMode(mode_ == FileDialogMode::Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Any name is accepted in either mode; only the folder must exist.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setDefaultSuffix(QString());
    const QStringList filters = ParseFilter(FilterText);
    dialog.setNameFilters(filters);
    if (!filters.isEmpty())
        dialog.selectNameFilter(filters.constFirst());

    const QFileInfo proposed(fileName_);
    if (!fileName_.isEmpty() && proposed.isAbsolute() && proposed.absoluteDir().exists())
        dialog.setDirectory(proposed.absolutePath());
    else
        dialog.setDirectory(InitialFolder());
    // Qt's own dialog (not a system's): its name box completes what is typed.
    QLineEdit* nameBox = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (nameBox && completer_)
        nameBox->setCompleter(completer_);
    if (!fileName_.isEmpty())
        dialog.selectFile(proposed.isAbsolute() ? proposed.absoluteFilePath() : fileName_);
    else if (nameBox)
        nameBox->clear(); // what was typed into a cancelled dialog is not proposed

    dialog.setWindowModality(Qt::WindowModal);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    // The completion list would come back by itself once a folder typed into
    // the box has been read, over the window with the dialog gone: it goes
    // with the dialog and comes back with it.
    if (nameBox && nameBox->completer()) {
        completer_ = nameBox->completer();
        nameBox->setCompleter(nullptr);
    }
    if (!accepted)
        return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return false;
    fileName_ = QDir::toNativeSeparators(chosen.constFirst());
    return true;
}
