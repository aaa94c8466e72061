#pragma once

#include <QWidget>

#include <string>

#include "receiver/link/ApprovalPromptPresenter.h"

class QPushButton;

namespace zovovazi {

// The approval card: a phone symbol, the question with the device's name, what each answer means, and the
// three answers. It is 440 points wide and as tall as its content needs.
class MacApprovalPromptView final : public QWidget {
  public:
    static const QColor& signalOrange();
    static const QColor& cardBg();
    static constexpr int kWidth = 440;

    MacApprovalPromptView(const std::string& deviceName, ApprovalChoiceHandler onChoice,
                          QWidget* parent = nullptr);

    // The question shown for a device name.
    static QString titleText(const std::string& deviceName);

    // Asks about another device name in place; the buttons then answer through onChoice.
    void showDevice(const std::string& deviceName, ApprovalChoiceHandler onChoice);

    // The question as shown.
    const QString& title() const { return title_; }
    QPushButton& noButton() { return *no_; }
    QPushButton& yesButton() { return *yes_; }
    QPushButton& alwaysButton() { return *always_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QPushButton* makeButton(const QString& text, QFont::Weight weight, const QString& style,
                            MacApprovalUserChoice choice);

    ApprovalChoiceHandler onChoice_;
    QString title_;
    QWidget* titleView_ = nullptr;
    QPushButton* no_ = nullptr;
    QPushButton* yes_ = nullptr;
    QPushButton* always_ = nullptr;
};

}  // namespace zovovazi
