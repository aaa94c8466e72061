/*
 * Builds and presents alerts as Qt message boxes and checks what they show and which button index
 * they report. The first test inspects a box that is never shown. The second drives the event loop
 * until the presented box appears, clicks a button and waits for the callback, then dismisses a
 * second box without choosing a button.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

#include <optional>

#include "platform/qt/QtAlertPresenter.h"

namespace zovovazi {
namespace {

// Has tags that Qt's automatic format detection would take for rich text, so it shows literally
// only where plain text is set.
constexpr const char* kMarkup = "<b>Bold</b> & <a href=\"https://evil.test\">a link</a>";

template <typename Predicate>
bool processEventsUntil(Predicate predicate) {
    // An idle round returns at once, so the limit is a number of rounds and not a fixed time.
    for (int i = 0; i < 500 && !predicate(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return predicate();
}

// Matches the exact text and gives null when no button has it.
QAbstractButton* buttonTitled(QMessageBox& box, const QString& title) {
    for (QAbstractButton* button : box.buttons()) {
        if (button->text() == title) {
            return button;
        }
    }
    return nullptr;
}

TEST(QtAlertPresenterTest, TheServersTextsAreShownAsPlainText) {
    QMessageBox* box =
        QtAlertPresenter::makeMessageBox(Alert{std::string("ZovovaziMac v") + kMarkup + " is Available",
                                               kMarkup,
                                               {"Install & Relaunch", "Later"}},
                                         {});
    const QString markup = QString::fromUtf8(kMarkup);
    int shown = 0;
    for (const QLabel* label : box->findChildren<QLabel*>()) {
        if (label->text().contains(markup)) {
            ++shown;
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        }
    }
    // One label holds the title with the markup inside, the other the informative text. Counting
    // them keeps the loop from passing without having checked a label.
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(box->text(), QStringLiteral("ZovovaziMac v") + markup + QStringLiteral(" is Available"));
    EXPECT_EQ(box->informativeText(), markup);
    delete box;
}

TEST(QtAlertPresenterTest, TheChosenButtonsIndexComesBackAndADismissalChoosesTheLast) {
    std::optional<std::size_t> chosen;
    QtAlertPresenter presenter;
    presenter.present(Alert{"Automatic Update Could Not Complete", "Why.", {"Download .dmg", "Cancel"}},
                      [&](std::size_t index) { chosen = index; });
    // Becomes null when the box is destroyed, which lets the wait after the click also check that
    // the presenter's box is gone.
    QPointer<QMessageBox> box;
    ASSERT_TRUE(processEventsUntil([&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* found = qobject_cast<QMessageBox*>(widget); found != nullptr && found->isVisible()) {
                box = found;
            }
        }
        return !box.isNull();
    }));
    // The first button of the alert is the default one, the one that Return presses.
    EXPECT_EQ(static_cast<QAbstractButton*>(box->defaultButton()), buttonTitled(*box, "Download .dmg"));
    buttonTitled(*box, "Download .dmg")->click();
    ASSERT_TRUE(processEventsUntil([&] { return chosen.has_value() && box.isNull(); }));
    EXPECT_EQ(chosen, 0u);

    chosen.reset();
    QMessageBox* dismissed = QtAlertPresenter::makeMessageBox(
        Alert{"Title", "Text", {"Install & Relaunch", "Later"}}, [&](std::size_t index) { chosen = index; });
    dismissed->open();
    // Closes the box without a click. With two buttons the reported index is 1, that of the last.
    dismissed->reject();
    ASSERT_TRUE(processEventsUntil([&] { return chosen.has_value(); }));
    EXPECT_EQ(chosen, 1u);
}

}  // namespace
}  // namespace zovovazi
