#include "receiver/qt/QtApprovalPromptPresenter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include "receiver/qt/MacApprovalPromptView.h"

namespace zovovazi {

namespace {

constexpr int kDesignHeight = 132;
constexpr int kOffsetFromCentre = 220;
constexpr int kOffsetFromTop = 160;
// A prompt whose content changes again and again, as when its channel keeps announcing new devices, is
// redrawn at most ten times a second: the last content wins.
constexpr double kContentRefreshSeconds = 0.1;

// The screen holding the focused window, else the primary one, else the first; none without screens.
QScreen* mainScreen() {
    if (const QWindow* focused = QGuiApplication::focusWindow(); focused != nullptr && focused->screen()) {
        return focused->screen();
    }
    if (QScreen* primary = QGuiApplication::primaryScreen()) {
        return primary;
    }
    const auto screens = QGuiApplication::screens();
    return screens.isEmpty() ? nullptr : screens.first();
}

// A floating panel that holds one prompt card; it can be dragged by its background.
class PromptPanel final : public QWidget {
  public:
    PromptPanel()
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::WindowDoesNotAcceptFocus) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
    }

    // Puts the card in, and makes the panel as tall as the card needs.
    void setCard(MacApprovalPromptView* card) {
        card_ = card;
        layout()->addWidget(card_);
        fitCard();
    }
    // As tall as the card's content needs, never less than 132 points.
    void fitCard() {
        const int height = std::max(kDesignHeight, card_->heightForWidth(MacApprovalPromptView::kWidth));
        card_->setFixedHeight(height);
        setFixedSize(MacApprovalPromptView::kWidth, height);
    }

    MacApprovalPromptView* card() const { return card_; }

  protected:
    void mousePressEvent(QMouseEvent* event) override {
        dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (event->buttons() & Qt::LeftButton) {
            move(event->globalPosition().toPoint() - dragOffset_);
        }
    }

  private:
    MacApprovalPromptView* card_ = nullptr;
    QPoint dragOffset_;
};

// A button never answers from within Qt's click handling: the answer runs on a later turn.
ApprovalChoiceHandler answerOnALaterTurn(MainQueue& queue, ApprovalChoiceHandler onChoice) {
    return [&queue, onChoice = std::move(onChoice)](MacApprovalUserChoice choice) {
        queue.post([onChoice, choice] { onChoice(choice); });
    };
}

class QtApprovalPrompt final : public ApprovalPrompt {
  public:
    QtApprovalPrompt(PromptPanel* panel, MainQueue& queue) : panel_(panel), queue_(queue) {}
    ~QtApprovalPrompt() override {
        if (panel_) {
            panel_->deleteLater();
        }
    }

    bool isVisible() const override { return panel_ && panel_->isVisible(); }

    void close() override {
        pendingContent_.cancel();
        if (panel_) {
            panel_->hide();
        }
    }

    // The card shows the new device at once, or a little later when it changed moments ago; what it shows,
    // its buttons answer for.
    void replaceContent(const std::string& deviceName, ApprovalChoiceHandler onChoice) override {
        nextName_ = deviceName;
        nextChoice_ = std::move(onChoice);
        if (pendingContent_.isActive()) {
            return;
        }
        const double wait =
            sinceContent_.isValid()
                ? kContentRefreshSeconds - static_cast<double>(sinceContent_.nsecsElapsed()) / 1e9
                : 0;
        if (wait <= 0) {
            showNextContent();
            return;
        }
        pendingContent_ = queue_.postAfter(wait, [this] { showNextContent(); });
    }

  private:
    void showNextContent() {
        sinceContent_.restart();
        if (panel_ && panel_->card() != nullptr) {
            panel_->card()->showDevice(nextName_, answerOnALaterTurn(queue_, std::move(nextChoice_)));
            panel_->fitCard();
        }
    }

    QPointer<PromptPanel> panel_;
    MainQueue& queue_;
    QElapsedTimer sinceContent_;  // since the last change of content, invalid before the first
    std::string nextName_;
    ApprovalChoiceHandler nextChoice_;
    TaskHandle pendingContent_;
};

}  // namespace

QtApprovalPromptPresenter::QtApprovalPromptPresenter(MainQueue& mainQueue, std::function<void()> beep)
    : mainQueue_(mainQueue), beep_(beep ? std::move(beep) : [] { QApplication::beep(); }) {}

std::unique_ptr<ApprovalPrompt> QtApprovalPromptPresenter::present(const std::string&,
                                                                   const std::string& deviceName,
                                                                   ApprovalChoiceHandler onChoice) {
    auto* panel = new PromptPanel();
    auto prompt = std::make_unique<QtApprovalPrompt>(panel, mainQueue_);
    panel->setCard(
        new MacApprovalPromptView(deviceName, answerOnALaterTurn(mainQueue_, std::move(onChoice))));
    if (QScreen* screen = mainScreen()) {
        // The bottom of a 132-point panel sits 160 points below the top of the visible area;
        // a taller panel keeps that top edge and grows downwards.
        const QRect visible = screen->availableGeometry();
        panel->move(visible.center().x() - kOffsetFromCentre, visible.top() + kOffsetFromTop - kDesignHeight);
    }
    // A newly shown window of its level goes in front of the others, without activating the application.
    panel->show();
    beep_();
    return prompt;
}

}  // namespace zovovazi
