// A presentation application of another process for the accessibility tests: Qt widgets whose accessibility
// bridge (on with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1) puts them on the accessibility bus. The first argument
// names what it shows:
//   deck             a main window titled without a counter: a menu bar of many items first, then a hidden
//                    panel holding the decoy "Slide 9 of 9", then a status bar whose read-only field holds
//                    "Slide 3 of 12" as its text contents with an empty name, as presentation programs do
//   two-windows      a window holding "Slide 1 of 2", then the active one holding "Slide 2 of 2"
//   labels N K       a window of N visible labels, the one at index K holding "Slide 2 of 7"
//   texts            a window of one element for each kind of text an element has
// It runs until it is killed.

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QSlider>
#include <QStatusBar>
#include <QVBoxLayout>

#include <charconv>
#include <memory>
#include <string_view>
#include <vector>

namespace {

// More menu items than an element search visits in all.
constexpr int kMenuItems = 600;

std::unique_ptr<QWidget> deck() {
    auto window = std::make_unique<QMainWindow>();
    window->setWindowTitle(QStringLiteral("Quarterly Review"));
    for (int item = 0; item < kMenuItems; ++item) {
        window->menuBar()->addAction(QStringLiteral("Item %1").arg(item));
    }
    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    auto* hidden = new QWidget;
    (new QVBoxLayout(hidden))->addWidget(new QLabel(QStringLiteral("Slide 9 of 9")));
    layout->addWidget(hidden);
    hidden->hide();
    layout->addWidget(new QLabel(QStringLiteral("Speaker view")));
    window->setCentralWidget(central);
    auto* counter = new QLineEdit(QStringLiteral("Slide 3 of 12"));
    counter->setReadOnly(true);
    window->statusBar()->addWidget(counter);
    window->resize(800, 600);
    return window;
}

std::unique_ptr<QWidget> windowHolding(const QString& text) {
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle(QStringLiteral("Deck"));
    (new QVBoxLayout(window.get()))->addWidget(new QLabel(text));
    window->resize(400, 300);
    return window;
}

std::unique_ptr<QWidget> labels(int count, int counterIndex) {
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle(QStringLiteral("Deck"));
    constexpr int kColumns = 20;
    for (int index = 0; index < count; ++index) {
        auto* label = new QLabel(
            index == counterIndex ? QStringLiteral("Slide 2 of 7") : QStringLiteral("Label %1").arg(index),
            window.get());
        label->setGeometry((index % kColumns) * 60, (index / kColumns) * 4, 60, 4);
    }
    window->resize(1200, 700);
    return window;
}

std::unique_ptr<QWidget> texts() {
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle(QStringLiteral("Texts"));
    auto* layout = new QVBoxLayout(window.get());
    auto* field = new QLineEdit(QStringLiteral("Page 5 of 8"));
    field->setReadOnly(true);
    layout->addWidget(field);
    auto* described = new QLabel(QStringLiteral("Heading"));
    described->setAccessibleDescription(QStringLiteral("Slide 4 of 6"));
    layout->addWidget(described);
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setRange(0, 20);
    slider->setValue(7);
    layout->addWidget(slider);
    window->resize(400, 300);
    return window;
}

int number(const char* text) {
    int value = -1;
    const std::string_view digits(text);
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const std::string_view scene = argc > 1 ? argv[1] : "";
    std::vector<std::unique_ptr<QWidget>> windows;
    if (scene == "deck") {
        windows.push_back(deck());
    } else if (scene == "two-windows") {
        windows.push_back(windowHolding(QStringLiteral("Slide 1 of 2")));
        windows.push_back(windowHolding(QStringLiteral("Slide 2 of 2")));
    } else if (scene == "labels" && argc > 3) {
        windows.push_back(labels(number(argv[2]), number(argv[3])));
    } else if (scene == "texts") {
        windows.push_back(texts());
    } else {
        return 2;
    }
    for (const std::unique_ptr<QWidget>& window : windows) {
        window->show();
    }
    windows.back()->activateWindow();
    return QApplication::exec();
}
