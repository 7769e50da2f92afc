#pragma once

#include <QObject>
#include <QVariant>

namespace zel {

// Small per-control state lives on the control itself: one handler serves
// all four furnaces and tells them apart by the sender's Tag.
inline int tagOf(const QObject* object)
{
    return object ? object->property("Tag").toInt() : 0;
}

inline void setTag(QObject* object, int tag)
{
    object->setProperty("Tag", tag);
}

} // namespace zel
