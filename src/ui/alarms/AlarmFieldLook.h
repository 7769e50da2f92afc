#pragma once

#include "core/alarms/AlarmMachine.h"

#include <QColor>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QLineEdit;

namespace zel {

// A readout's alarm shown in its own field. Unacknowledged alarms blink
// between the alarm colours and the field's own look, all in step on one
// timer that runs only while a field blinks; acknowledged ones hold the
// alarm colours; an alarm that has returned but is not yet acknowledged
// holds a pale tint of its colour, so it reads apart from both. Back to
// Normal, a field gets back exactly the look the layout gave it.
class AlarmFieldLook : public QObject
{
    Q_OBJECT
public:
    // About once a second: on for half, off for half.
    static constexpr int kBlinkMs = 500;

    struct Colours
    {
        QColor text;
        QColor background;
    };
    // Active alarms: white on deep red for a limit passed, black on amber
    // for no reading; both well past 4.5:1 against their text.
    static Colours activeColours(AlarmCondition condition);
    // Returned, not yet acknowledged: black on a pale tint of the same.
    static Colours returnedColours(AlarmCondition condition);

    explicit AlarmFieldLook(QObject* parent = nullptr);

    void show(QLineEdit* field, AlarmState state, AlarmCondition condition);
    bool isBlinking() const { return m_blink.isActive(); }
    // Whether blinking fields show their alarm colours at the moment.
    bool isLit() const { return m_lit; }
    const QTimer& blinkTimer() const { return m_blink; }

private:
    struct Field
    {
        QPointer<QLineEdit> edit;
        QString original; // the layout's style sheet
        AlarmState state = AlarmState::Normal;
        AlarmCondition condition = AlarmCondition::High;
        QString shown; // the style sheet set last
    };
    void blink();
    void apply(Field& field);
    bool anyBlinking() const;

    QHash<QLineEdit*, Field> m_fields;
    QTimer m_blink;
    bool m_lit = true;
};

} // namespace zel
