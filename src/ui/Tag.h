#pragma once

#include <QObject>
#include <QVariant>

namespace zel {

// Small per-control state kept on the control itself, as the layout does.
inline int tagOf(const QObject* object)
{
    return object ? object->property("Tag").toInt() : 0;
}

inline void setTag(QObject* object, int tag)
{
    object->setProperty("Tag", tag);
}

} // namespace zel
