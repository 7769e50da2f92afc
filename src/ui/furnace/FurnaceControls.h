#pragma once

#include "ui/furnace/FurnaceLayout.h"

#include <QColor>
#include <QPalette>
#include <QSize>

class QWidget;

namespace zel {

// Makes one row of the page tables into its widget in `host`, whose size at
// design is `hostDesignSize`: named for the furnace, sized, fonted, tagged
// and anchored as the row says.
QWidget* buildControl(const layout::ControlRow& control, const layout::FurnaceVariant& variant,
                      QWidget* host, QSize hostDesignSize);

void setColour(QWidget* widget, QPalette::ColorRole role, const QColor& colour);
// An opaque background of `colour`.
void fillWith(QWidget* widget, const QColor& colour);

} // namespace zel
