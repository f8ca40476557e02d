#include "ui/log_categories.h"

#include "core/log.h"

// Critical and above only by default: the warnings the program logs stay silent until enabled.
Q_LOGGING_CATEGORY(lcPlayback, "zembrot.playback", QtCriticalMsg)
Q_LOGGING_CATEGORY(lcCut, "zembrot.cut", QtCriticalMsg)
Q_LOGGING_CATEGORY(lcUi, "zembrot.ui", QtCriticalMsg)

namespace {

void ToCategory(LogArea area, std::string_view message)
{
    const QString text = QString::fromUtf8(message.data(), qsizetype(message.size()));
    switch (area) {
    case LogArea::Playback:
        qCWarning(lcPlayback).noquote() << text;
        break;
    case LogArea::Cut:
        qCWarning(lcCut).noquote() << text;
        break;
    case LogArea::Ui:
        qCWarning(lcUi).noquote() << text;
        break;
    }
}

} // namespace

void InstallLogCategories() noexcept
{
    SetLogSink(&ToCategory);
}
