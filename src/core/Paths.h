#pragma once

#include <QDir>
#include <QString>

namespace zel {

// `name` inside `folder`, the folder used exactly as given: the one way
// paths are put together, so that two places that build the same path
// compare equal. A folder that already ends in a separator (the root)
// gets no second one.
inline QString joinPath(const QString& folder, const QString& name)
{
    const QChar separator = QDir::separator();
    return folder.endsWith(separator) ? folder + name : folder + separator + name;
}

} // namespace zel
