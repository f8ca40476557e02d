#pragma once

// Stand-in programs for the desktop opener and the web browser, which record how they were called.

#include <QDir>
#include <QFile>
#include <QString>

namespace opener_stub {

// Writes an executable `name` into folder that records "<prefix>$1" in record. The line goes to a
// side file first and is renamed into place, so a poll that sees record exist also sees all of it.
// The path is absolute: the stub runs with PATH set to its own folder.
inline bool Write(const QDir& folder, const QString& name, const QString& prefix, const QString& record)
{
    QFile stub(folder.filePath(name));
    if (!stub.open(QIODevice::WriteOnly))
        return false;
    const QString part = record + QStringLiteral(".part");
    stub.write(QStringLiteral("#!/bin/sh\necho \"%1$1\" > '%2' && /bin/mv '%2' '%3'\n")
                   .arg(prefix, part, record)
                   .toUtf8());
    stub.close();
    return stub.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace opener_stub
