#pragma once

#include "ui/export/SaveDialog.h"
#include "ui/window/DataModule.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace zel::test {

// Types a name into the dialog's name field and confirms, as an operator does.
inline void typeName(QFileDialog* dialog, const QString& fileName)
{
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(field);
    field->setText(fileName);
    static_cast<QDialog*>(dialog)->accept();
}

// Calls `answer` with the first visible top-level widget that `find` picks,
// once it is up, until it has gone. Modal dialogs run their own event loop,
// so the answer has to come from a timer of the console's.
inline void whenShown(QObject* owner, std::function<QWidget*()> find,
                      std::function<void(QWidget*)> answer)
{
    auto* poll = new QTimer(owner); // goes with the console it answers for
    auto seen = std::make_shared<bool>(false);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, find, answer, seen] {
        QWidget* widget = find();
        if (!widget || !widget->isVisible()) {
            if (*seen)
                poll->deleteLater();
            return;
        }
        *seen = true;
        answer(widget);
        if (!widget->isVisible())
            poll->deleteLater();
    });
    poll->start(20);
}

// Answers the save dialog's window once it is up: with a name, or by
// cancelling.
// The answer is repeated until the dialog closes, as the dialog may still be
// reading its folder and drop a name given too early.
inline void answerDialog(TDModule* module, std::function<void(QFileDialog*)> answer)
{
    whenShown(
        module, [module] { return static_cast<QWidget*>(module->SaveDialog1->builtWindow()); },
        [answer](QWidget* dialog) { answer(static_cast<QFileDialog*>(dialog)); });
}

inline void chooseName(TDModule* module, const QString& fileName)
{
    answerDialog(module, [fileName](QFileDialog* dialog) { typeName(dialog, fileName); });
}

inline QMessageBox* closeQuestion()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("CloseQuestion") && widget->isVisible())
            return static_cast<QMessageBox*>(widget);
    }
    return nullptr;
}

// The button's text as shown, without its shortcut marker.
inline QString shownText(const QAbstractButton* button)
{
    return QString(button->text()).remove(u'&');
}

// Clicks the close question's button with this text once the question is
// up; `text` receives the question as it was asked.
inline void answerCloseQuestion(QObject* owner, const QString& buttonText,
                                std::shared_ptr<QString> asked = {})
{
    whenShown(
        owner, [] { return static_cast<QWidget*>(closeQuestion()); },
        [buttonText, asked](QWidget* widget) {
            auto* box = static_cast<QMessageBox*>(widget);
            if (asked)
                *asked = box->text();
            for (QAbstractButton* button : box->buttons()) {
                if (shownText(button) == buttonText) {
                    button->click();
                    return;
                }
            }
            QFAIL(qPrintable(QStringLiteral("no button \"%1\"").arg(buttonText)));
        });
}

} // namespace zel::test
