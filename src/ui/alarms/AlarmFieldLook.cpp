/*
 * Shows alarm states in line edits by swapping their style sheets. show() keeps an entry for each
 * field in alarm, with the sheet it had before, and apply() works out the sheet for the state and
 * the blink phase. One timer flips m_lit for all entries, and blink() redraws just the
 * unacknowledged ones. An entry lives from a field's first alarm state until it is back to Normal.
 */
#include "AlarmFieldLook.h"

#include <QLineEdit>

#include <algorithm>

namespace zel {

namespace {

QString overridden(const QString& original, const AlarmFieldLook::Colours& colours)
{
    // A later rule of the same weight wins: the layout's border and padding
    // stay, only the colours change.
    return original +
           QStringLiteral(" QLineEdit { color: %1; background: %2; }")
               .arg(colours.text.name(QColor::HexRgb), colours.background.name(QColor::HexRgb));
}

} // namespace

AlarmFieldLook::Colours AlarmFieldLook::activeColours(AlarmCondition condition)
{
    if (condition == AlarmCondition::NoReading)
        return {QColor(0, 0, 0), QColor(255, 176, 0)};
    return {QColor(255, 255, 255), QColor(192, 0, 0)};
}

AlarmFieldLook::Colours AlarmFieldLook::returnedColours(AlarmCondition condition)
{
    if (condition == AlarmCondition::NoReading)
        return {QColor(0, 0, 0), QColor(255, 228, 168)};
    return {QColor(0, 0, 0), QColor(255, 196, 196)};
}

AlarmFieldLook::AlarmFieldLook(QObject* parent) : QObject(parent)
{
    m_blink.setObjectName(QStringLiteral("AlarmBlinkTimer"));
    m_blink.setInterval(kBlinkMs);
    connect(&m_blink, &QTimer::timeout, this, &AlarmFieldLook::blink);
}

void AlarmFieldLook::show(QLineEdit* edit, AlarmState state, AlarmCondition condition)
{
    auto found = m_fields.find(edit);
    if (found == m_fields.end()) {
        if (state == AlarmState::Normal)
            return;
        // The original sheet is read only when the entry is made. Read at a later change, it would
        // already hold alarm colours, and Normal would restore those.
        found = m_fields.insert(
            edit, Field{edit, edit->styleSheet(), state, condition, edit->styleSheet()});
    }
    found->state = state;
    found->condition = condition;
    // A field that joins while others blink takes their current phase, which may be the unlit one;
    // it lights up within one interval.
    if (state == AlarmState::Unacknowledged && !m_blink.isActive()) {
        // A first blinking field starts lit, so the alarm shows at once.
        m_lit = true;
        m_blink.start();
    }
    // The original sheet must be put back before the entry holding it is erased.
    apply(*found);
    if (state == AlarmState::Normal)
        m_fields.erase(found);
    // Any change may have ended the last blinking alarm, so this is checked after each one.
    if (m_blink.isActive() && !anyBlinking()) {
        m_blink.stop();
        m_lit = true;
    }
}

void AlarmFieldLook::blink()
{
    m_lit = !m_lit;
    for (Field& field : m_fields) {
        if (field.state == AlarmState::Unacknowledged)
            apply(field);
    }
}

void AlarmFieldLook::apply(Field& field)
{
    // The field may have been destroyed while its entry remained.
    if (!field.edit)
        return;
    QString sheet;
    switch (field.state) {
    case AlarmState::Normal:
        sheet = field.original;
        break;
    case AlarmState::Unacknowledged:
        sheet = m_lit ? overridden(field.original, activeColours(field.condition)) : field.original;
        break;
    case AlarmState::Acknowledged:
        sheet = overridden(field.original, activeColours(field.condition));
        break;
    case AlarmState::ReturnedUnacknowledged:
        sheet = overridden(field.original, returnedColours(field.condition));
        break;
    }
    // Setting a style sheet polishes the field anew: only when it changes.
    if (sheet == field.shown)
        return;
    field.shown = sheet;
    field.edit->setStyleSheet(sheet);
}

bool AlarmFieldLook::anyBlinking() const
{
    return std::any_of(m_fields.begin(), m_fields.end(), [](const Field& field) {
        return field.state == AlarmState::Unacknowledged;
    });
}

} // namespace zel
