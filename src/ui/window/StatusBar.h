#pragma once

#include <QWidget>

class QLabel;

namespace zel {

// The window's status bar: eight text panels of fixed widths, the last one
// taking whatever width is left.
class StatusBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kPanelCount = 8;
    static constexpr int kHeight = 22;

    explicit StatusBar(QWidget* parent = nullptr);

    QString panelText(int panel) const;
    void setPanelText(int panel, const QString& text);
    QLabel* panel(int panel) const { return m_panels[panel]; }

private:
    QLabel* m_panels[kPanelCount];
};

} // namespace zel
