/*
 * Turns an alert into a parentless message box and reports which button ended it, as an index into
 * the alert's buttons. Presenting returns while the box is still open; the choice arrives later
 * through the box's finished signal, and the box deletes itself once closed.
 */
#include "platform/qt/QtAlertPresenter.h"

#include <QAbstractButton>
#include <QLabel>
#include <QList>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <memory>

namespace zovovazi {

namespace {

QString qtText(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

QMessageBox* QtAlertPresenter::makeMessageBox(const Alert& alert, ChoiceHandler onChoice) {
    auto* box = new QMessageBox();
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QStringLiteral("Zovovazi"));
    // The texts may come from a server: never read as markup.
    box->setTextFormat(Qt::PlainText);
    box->setText(qtText(alert.messageText));
    box->setInformativeText(qtText(alert.informativeText));
    // The informative text has a label of its own, created by setInformativeText() above, so this
    // loop must run after that call.
    const QList<QLabel*> labels = box->findChildren<QLabel*>();
    for (QLabel* label : labels) {
        label->setTextFormat(Qt::PlainText);
    }
    QList<QAbstractButton*> buttons;
    for (std::size_t index = 0; index < alert.buttons.size(); ++index) {
        const QMessageBox::ButtonRole role = index == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole;
        QPushButton* button = box->addButton(qtText(alert.buttons[index]), role);
        buttons.append(button);
        if (index == 0) {
            box->setDefaultButton(button);
        }
    }
    // Escape and the window's close button count as the last button. With a single button, it is
    // both default and escape button.
    if (!buttons.isEmpty()) {
        box->setEscapeButton(buttons.last());
    }
    auto handler = std::make_shared<ChoiceHandler>(std::move(onChoice));
    QObject::connect(box, &QMessageBox::finished, box, [box, buttons, handler](int) {
        // A box that ends without a click on a listed button reports the last index, so 2 of three
        // buttons. With no buttons, the maximum turns -1 into 0.
        const qsizetype clicked = buttons.indexOf(box->clickedButton());
        const std::size_t chosen = clicked >= 0
                                       ? static_cast<std::size_t>(clicked)
                                       : static_cast<std::size_t>(std::max<qsizetype>(buttons.size() - 1, 0));
        if (*handler) {
            (*handler)(chosen);
        }
    });
    return box;
}

void QtAlertPresenter::present(const Alert& alert, ChoiceHandler onChoice) {
    QMessageBox* box = makeMessageBox(alert, std::move(onChoice));
    box->open();
    box->raise();
    box->activateWindow();
}

}  // namespace zovovazi
