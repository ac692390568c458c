#include "launcher.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace korrin {

// startDetached double-forks, so nothing started here is left as our zombie.

bool ProcessLauncher::start(const QString& program)
{
    if (program.isEmpty())
        return false;
    const QString found = QStandardPaths::findExecutable(program);
    if (found.isEmpty())
        return false;
    return QProcess::startDetached(found, {});
}

bool ProcessLauncher::open(const QString& path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return false;
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        return false;
    // An absolute path cannot be mistaken for one of the opener's options.
    return QProcess::startDetached(opener, {info.absoluteFilePath()});
}

} // namespace korrin
