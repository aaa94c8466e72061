/*
 * Draws the approval card and turns its three buttons into answers. The constructor lays out a
 * phone symbol, a wrapping title and an explanation above the buttons, while the card paints its
 * own rounded background. Each button carries a fixed choice but looks up the current handler when
 * clicked, so the same card can be reused for another device. Height follows from the wrapped text
 * at the fixed width, so a change of title must be followed by a new height measurement.
 */
#include "receiver/qt/MacApprovalPromptView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include <QPushButton>
#include <QTextLayout>
#include <QVBoxLayout>
#include <cmath>

namespace zovovazi {

namespace {

constexpr int kPadding = 18;
constexpr double kCornerRadius = 14.0;
constexpr double kBorderWidth = 1.2;

// A phone with radio waves on both sides, in the card's accent colour.
class PhoneSymbol final : public QWidget {
  public:
    explicit PhoneSymbol(QWidget* parent) : QWidget(parent) { setFixedSize(34, 28); }

  protected:
    // The body spans x 12 to 22 and is centred at (17, 14). The arcs are centred two units outside
    // its edges, at x 10 and 24, so the outer radius of 8.5 reaches x 1.5 and 32.5. With half the
    // 2.4 pen added, the drawing still fits the 34 by 28 widget.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(MacApprovalPromptView::signalOrange(), 2.4);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        const QRectF body(12, 3, 10, 22);
        painter.drawRoundedRect(body, 2.5, 2.5);
        painter.drawPoint(QPointF(17, 21.5));
        for (const double radius : {4.5, 8.5}) {
            const QRectF left(12 - radius - 2, 14 - radius, radius * 2, radius * 2);
            const QRectF right(22 - radius + 2, 14 - radius, radius * 2, radius * 2);
            // Qt measures arc angles in sixteenths of a degree, counter-clockwise from three
            // o'clock. This quarter circle runs from 135 to 225 degrees and faces left; the next
            // runs from -45 to 45 and faces right.
            painter.drawArc(left, 135 * 16, 90 * 16);
            painter.drawArc(right, -45 * 16, 90 * 16);
        }
    }
};

// Plain text that wraps at word boundaries and, for a word longer than the line, anywhere: a long device
// name wraps instead of running out of the card.
class WrappedText final : public QWidget {
  public:
    WrappedText(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
        : QWidget(parent), text_(text), color_(color) {
        setFont(font);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        // Makes the parent layout ask heightForWidth for the real width, rather than rely on the
        // size hint alone.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    void setText(const QString& text) {
        text_ = text;
        // A new text can need a different number of lines, so the layout must drop its cached
        // size; update alone would only repaint at the old height.
        updateGeometry();
        update();
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        // Rounded up so that a fractional line height does not cut off the last line.
        return static_cast<int>(std::ceil(layOut(width, nullptr)));
    }
    // 300 is only a nominal width for the hint; the layout gets the final height from
    // heightForWidth.
    QSize sizeHint() const override { return QSize(MacApprovalPromptView::kWidth, heightForWidth(300)); }
    QSize minimumSizeHint() const override { return QSize(0, heightForWidth(300)); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(color_);
        layOut(width(), &painter);
    }

  private:
    // Lays the text out in lines of the width; draws them when given a painter. Returns the height.
    double layOut(int width, QPainter* painter) const {
        // Measuring and painting share this one routine, so the reserved height matches the lines
        // drawn at the same width.
        QTextLayout layout(text_, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        double height = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            line.setPosition(QPointF(0, height));
            height += line.height();
        }
        layout.endLayout();
        if (painter != nullptr) {
            layout.draw(painter, QPointF(0, 0));
        }
        return height;
    }

    QString text_;
    QColor color_;
};

QLabel* makeText(const QString& text, double pointSize, QFont::Weight weight, const QColor& color,
                 QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPointSizeF(pointSize);
    font.setWeight(weight);
    label->setFont(font);
    label->setWordWrap(true);
    // Keeps Qt from detecting markup in the text and rendering it as rich text.
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    // Fixed vertically at the height its wrapped text needs.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    label->setSizePolicy(policy);
    return label;
}

// Writes a colour in style sheet form, with alpha as a fraction: opaque (10, 132, 255) becomes
// "rgba(10, 132, 255, 1)".
QString rgba(const QColor& color) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF());
}

// A bordered button tinted with the colour; a prominent one is filled with it.
QString buttonStyle(const QColor& tint, bool prominent) {
    QColor border = tint;
    border.setAlphaF(0.8);
    if (prominent) {
        return QStringLiteral(
                   "QPushButton { background: %1; color: white; border: none; border-radius: 6px;"
                   " padding: 6px 4px; } QPushButton:pressed { background: %2; }")
            .arg(rgba(tint), rgba(tint.darker(120)));
    }
    QColor fill = tint;
    fill.setAlphaF(0.18);
    // The border colour is used twice: pressing the button fills it with that stronger tint in
    // place of the faint one.
    return QStringLiteral(
               "QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 6px;"
               " padding: 6px 4px; } QPushButton:pressed { background: %3; }")
        .arg(rgba(fill), rgba(tint.lighter(130)), rgba(border));
}

}  // namespace

// Created on first use and shared by reference. Code that needs another alpha, such as paintEvent,
// changes its own copy.
const QColor& MacApprovalPromptView::signalOrange() {
    static const QColor color = QColor::fromRgbF(1.0f, 0.353f, 0.122f);
    return color;
}

const QColor& MacApprovalPromptView::cardBg() {
    static const QColor color = QColor::fromRgbF(0.08f, 0.09f, 0.12f);
    return color;
}

// Joined by concatenation rather than placeholders, so a name containing "%1" is shown as it is.
// The name is read as UTF-8.
QString MacApprovalPromptView::titleText(const std::string& deviceName) {
    return QStringLiteral("Device \"") + QString::fromStdString(deviceName) +
           QStringLiteral("\" wants to connect to Zovovazi");
}

MacApprovalPromptView::MacApprovalPromptView(const std::string& deviceName, ApprovalChoiceHandler onChoice,
                                             QWidget* parent)
    : QWidget(parent), onChoice_(std::move(onChoice)) {
    // Leaves the corners outside the rounded card see-through; paintEvent fills only the card's
    // path.
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedWidth(kWidth);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(14);

    auto* header = new QHBoxLayout();
    header->setSpacing(12);
    header->addWidget(new PhoneSymbol(this), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(3);
    title_ = titleText(deviceName);
    QFont titleFont = font();
    titleFont.setPointSizeF(14);
    titleFont.setWeight(QFont::Bold);
    QColor detailColor = Qt::white;
    detailColor.setAlphaF(0.72);
    // Held in the header as a plain QWidget pointer, because the wrapping text class exists only
    // in this file.
    titleView_ = new WrappedText(title_, titleFont, Qt::white, this);
    texts->addWidget(titleView_);
    texts->addWidget(
        makeText(QStringLiteral("Yes allows for 1 hour \u2022 Always remembers this device \u2022 No "
                                "blocks for 1 hour"),
                 11.5, QFont::Normal, detailColor, this));
    header->addLayout(texts, 1);
    column->addLayout(header);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(10);
    no_ = makeButton(QStringLiteral("No (1 Hour)"), QFont::DemiBold, buttonStyle(QColor(255, 59, 48), false),
                     MacApprovalUserChoice::noOneHour);
    yes_ = makeButton(QStringLiteral("Yes (1 Hour)"), QFont::Bold, buttonStyle(QColor(10, 132, 255), true),
                      MacApprovalUserChoice::yesOneHour);
    always_ = makeButton(QStringLiteral("Always"), QFont::Bold, buttonStyle(signalOrange(), true),
                         MacApprovalUserChoice::always);
    // Equal stretch shares the row: 440 less two paddings of 18 and two gaps of 10 leaves 384, or
    // 128 for each button.
    for (QPushButton* button : {no_, yes_, always_}) {
        buttons->addWidget(button, 1);
    }
    column->addLayout(buttons);
}

// The handler and the title change together, so a later click answers for the device being shown.
void MacApprovalPromptView::showDevice(const std::string& deviceName, ApprovalChoiceHandler onChoice) {
    onChoice_ = std::move(onChoice);
    title_ = titleText(deviceName);
    // The cast holds because the constructor stores a WrappedText here and nothing else assigns
    // the pointer.
    static_cast<WrappedText*>(titleView_)->setText(title_);
    // Applies the layout now instead of on a later event, since the panel measures the card's
    // height right after this call.
    layout()->activate();
}

QPushButton* MacApprovalPromptView::makeButton(const QString& text, QFont::Weight weight,
                                               const QString& style, MacApprovalUserChoice choice) {
    auto* button = new QPushButton(text, this);
    QFont font = button->font();
    font.setPointSizeF(12);
    font.setWeight(weight);
    button->setFont(font);
    button->setStyleSheet(style);
    // Clicking a button does not move keyboard focus to it.
    button->setFocusPolicy(Qt::NoFocus);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The choice is fixed per button, but onChoice_ is read at click time, which lets showDevice
    // replace it without reconnecting. An empty handler makes the click do nothing.
    connect(button, &QPushButton::clicked, this, [this, choice] {
        if (onChoice_) {
            onChoice_(choice);
        }
    });
    return button;
}

// A stroke is centred on its path, so the card is inset by half the 1.2 border. At a width of 440
// the path runs from 0.6 to 439.4 and the stroke's outer edge meets 0 and 440 without being
// clipped.
void MacApprovalPromptView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The border is drawn inside the card's edge.
    const QRectF card =
        QRectF(rect()).adjusted(kBorderWidth / 2, kBorderWidth / 2, -kBorderWidth / 2, -kBorderWidth / 2);
    QPainterPath path;
    path.addRoundedRect(card, kCornerRadius, kCornerRadius);
    // Filled before the outline is drawn, otherwise the fill would cover the inner half of the
    // border.
    painter.fillPath(path, cardBg());
    QColor border = signalOrange();
    border.setAlphaF(0.65);
    painter.setPen(QPen(border, kBorderWidth));
    painter.drawPath(path);
}

}  // namespace zovovazi
