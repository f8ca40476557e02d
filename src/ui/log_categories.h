#pragma once

#include <QLoggingCategory>

// Why something failed, one category a room. Off unless enabled, e.g.
// QT_LOGGING_RULES="zembrot.*=true"; the user only ever sees the program's messages.
Q_DECLARE_LOGGING_CATEGORY(lcPlayback)
Q_DECLARE_LOGGING_CATEGORY(lcCut)
Q_DECLARE_LOGGING_CATEGORY(lcUi)

// Sends what the layers below log (core/log.h) to these categories.
void InstallLogCategories() noexcept;
