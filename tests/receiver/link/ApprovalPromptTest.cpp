/*
 * Runs a real approval store against the real Qt presenter, with a fake clock and a main queue
 * that moves only when told to. A prompt request opens a panel, a mouse click on the panel queues
 * the answer, and running the queue hands that answer to the store, which the tests then ask for
 * its decision. Panels are found through the application's global widget list, so panels left over
 * from one test would be counted by the next, and every test has to end with its panels gone. The
 * last test takes the same path through a started receiver and a UDP peer.
 */
#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include "platform/JsonUserDefaults.h"
#include "receiver/link/MacDeviceApprovalStore.h"
#include "receiver/qt/MacApprovalPromptView.h"
#include "receiver/qt/QtApprovalPromptPresenter.h"
#include "tests/support/FakeClock.h"
#include "tests/support/ManualMainQueue.h"
#include "tests/support/ReceiverHarness.h"
#include "tests/support/UdpPeer.h"

namespace zovovazi::testing {
namespace {

// The panels that are on screen now.
std::vector<QWidget*> visiblePanels() {
    std::vector<QWidget*> panels;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // Qt's list also holds hidden top-level widgets, such as a panel that is closed but not
        // yet deleted, so visibility is checked as well as the card inside.
        if (widget->isVisible() && widget->findChild<MacApprovalPromptView*>() != nullptr) {
            panels.push_back(widget);
        }
    }
    return panels;
}

// Gives null for a widget without a card. The callers pass panels from visiblePanels(), which has
// already checked for one.
MacApprovalPromptView* cardOf(QWidget* panel) {
    return panel->findChild<MacApprovalPromptView*>();
}

class ApprovalPromptTest : public ::testing::Test {
  protected:
    void TearDown() override {
        // The store goes while the presenter and queue it was given still exist. Deletions put off
        // with deleteLater() are then carried out by hand, because no event loop runs between
        // tests to do it.
        store.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Clicks a button and lets the answer's main-queue task run.
    void press(QPushButton& button) {
        QTest::mouseClick(&button, Qt::LeftButton);
        queue.runUntilIdle();
    }

    // The order of these members matters: the queue takes the clock, the presenter takes the queue
    // and counts into beeps, and the store takes them all. They are destroyed in the reverse
    // order.
    FakeClock clock;
    ManualMainQueue queue{clock};
    JsonUserDefaults defaults;
    int beeps = 0;
    QtApprovalPromptPresenter presenter{queue, [this] { ++beeps; }};
    std::unique_ptr<MacDeviceApprovalStore> store =
        std::make_unique<MacDeviceApprovalStore>(defaults, clock, queue, presenter);
};

TEST_F(ApprovalPromptTest, ShowsTheQuestionAndTheThreeAnswers) {
    // The name has quotes and an apostrophe of its own, to show that the title takes it over
    // unescaped inside its own quotes.
    ASSERT_EQ(store->evaluateAndPromptIfNeeded("phone-1", "Ana's \"Pixel\""), MacDeviceAuthDecision::pending);
    const auto panels = visiblePanels();
    ASSERT_EQ(panels.size(), 1u);
    EXPECT_TRUE(panels[0]->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(panels[0]->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(panels[0]->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(panels[0]->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(panels[0]->width(), 440);
    EXPECT_GE(panels[0]->height(), 132);

    MacApprovalPromptView* card = cardOf(panels[0]);
    EXPECT_EQ(card->title(), "Device \"Ana's \"Pixel\"\" wants to connect to Zovovazi");
    EXPECT_EQ(card->noButton().text(), "No (1 Hour)");
    EXPECT_EQ(card->yesButton().text(), "Yes (1 Hour)");
    EXPECT_EQ(card->alwaysButton().text(), "Always");
    EXPECT_EQ(beeps, 1);

    // Placed on the available area: centred, near its top.
    const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
    // 220 is half the panel's width of 440. On an area 1920 wide that starts at 0, the centre is
    // 959 and the panel's left edge is at 739.
    EXPECT_EQ(panels[0]->x(), visible.center().x() - 220);
    EXPECT_EQ(panels[0]->y(), visible.top() + 28);
}

TEST_F(ApprovalPromptTest, EachButtonAnswersWithItsChoiceOnALaterTurn) {
    struct Case {
        // A pointer to the accessor, not to a button, because each case gets a new card and the
        // button exists only once its panel is open.
        QPushButton& (MacApprovalPromptView::*button)();
        MacApprovalUserChoice choice;
        MacDeviceAuthDecision decision;
    };
    const Case cases[] = {
        {&MacApprovalPromptView::noButton, MacApprovalUserChoice::noOneHour, MacDeviceAuthDecision::denied},
        {&MacApprovalPromptView::yesButton, MacApprovalUserChoice::yesOneHour,
         MacDeviceAuthDecision::allowed},
        {&MacApprovalPromptView::alwaysButton, MacApprovalUserChoice::always, MacDeviceAuthDecision::allowed},
    };
    int index = 0;
    for (const Case& c : cases) {
        // A new device for each case, as the answer stored for the previous one would settle the
        // question without a panel.
        const std::string id = "phone-" + std::to_string(++index);
        std::optional<MacApprovalUserChoice> decided;
        // Set again on each pass, because it captures that pass's own `decided`.
        store->onDecisionMade = [&](const std::string&, const std::string&, MacApprovalUserChoice choice) {
            decided = choice;
        };
        store->evaluateAndPromptIfNeeded(id, "Phone");
        const auto panels = visiblePanels();
        // Exactly one also means that the previous case's panel has gone.
        ASSERT_EQ(panels.size(), 1u);
        QTest::mouseClick(&(cardOf(panels[0])->*c.button)(), Qt::LeftButton);
        EXPECT_FALSE(decided.has_value());  // Not from within the click.
        queue.runUntilIdle();
        EXPECT_EQ(decided, c.choice);
        EXPECT_TRUE(visiblePanels().empty());
        EXPECT_EQ(store->evaluateWithoutPrompt(id), c.decision);
    }
}

TEST_F(ApprovalPromptTest, OnePanelAndOneBeepPerDeviceAndARenameRefreshesInPlace) {
    store->evaluateAndPromptIfNeeded("phone-1", "Phone (10.0.0.2)");
    store->evaluateAndPromptIfNeeded("phone-1", "Phone (10.0.0.2)");
    EXPECT_EQ(visiblePanels().size(), 1u);
    EXPECT_EQ(beeps, 1);
    store->evaluateAndPromptIfNeeded("watch-1", "Watch");
    EXPECT_EQ(visiblePanels().size(), 2u);
    EXPECT_EQ(beeps, 2);

    // A handshake names the open prompt's device: the title changes, there is no beep, the answer names it.
    store->bindChannel("ip:10.0.0.2", "phone-1", "Ana's Phone");
    EXPECT_EQ(beeps, 2);
    std::string answeredName;
    store->onDecisionMade = [&](const std::string&, const std::string& name, MacApprovalUserChoice) {
        answeredName = name;
    };
    // Both panels are open here, and the title tells which one to answer. If the rename had not
    // reached the title, nothing would be pressed and answeredName would stay empty, so the last
    // check covers the title too.
    for (QWidget* panel : visiblePanels()) {
        if (cardOf(panel)->title().contains("Ana's Phone")) {
            press(cardOf(panel)->alwaysButton());
        }
    }
    EXPECT_EQ(answeredName, "Ana's Phone");
}

TEST_F(ApprovalPromptTest, ContentThatKeepsChangingIsShownAtMostTenTimesASecondAndAnswersForWhatIsShown) {
    // Ties the channel to the first device before the prompt opens, so that the later
    // announcements on this channel change the open question instead of asking a second one.
    store->bindChannel("ip:10.0.0.2", "phone-1", "Ana's Phone");
    store->evaluateAndPromptIfNeeded("phone-1", "Ana's Phone");
    // The channel announces one new device after the other: the one panel asks about each in place.
    store->bindChannel("ip:10.0.0.2", "phone-2", "Bo's Phone");
    store->bindChannel("ip:10.0.0.2", "phone-3", "Cy's Phone");
    const auto panels = visiblePanels();
    ASSERT_EQ(panels.size(), 1u);
    EXPECT_EQ(beeps, 1);
    MacApprovalPromptView* card = cardOf(panels[0]);
    // The first change shows at once. The second comes within the same tenth of a second and is
    // held back until the clock has moved on by 0.1.
    EXPECT_TRUE(card->title().contains("Bo's Phone"));
    queue.advance(0.1);
    EXPECT_TRUE(card->title().contains("Cy's Phone"));
    press(card->yesButton());
    // The click counts for phone-3, whose name was on the card. phone-2 was shown only in passing
    // and remains undecided.
    EXPECT_EQ(store->evaluateWithoutPrompt("phone-3"), MacDeviceAuthDecision::allowed);
    EXPECT_EQ(store->evaluateWithoutPrompt("phone-2"), MacDeviceAuthDecision::pending);
    EXPECT_TRUE(visiblePanels().empty());
}

TEST_F(ApprovalPromptTest, AnAnswerAfterTheStoreIsGoneDoesNothing) {
    store->evaluateAndPromptIfNeeded("phone-1", "Phone");
    MacApprovalPromptView* card = cardOf(visiblePanels().at(0));
    QTest::mouseClick(&card->yesButton(), Qt::LeftButton);
    // The click has queued its answer but the queue has not run, so the answer finds its store
    // already destroyed.
    store.reset();
    queue.runUntilIdle();  // Must neither crash nor write anything.
    EXPECT_FALSE(defaults.doubleMap(MacDeviceApprovalStore::tempApprovedKey).value.contains("phone-1"));
}

TEST_F(ApprovalPromptTest, ALongNameWrapsAndKeepsTheButtonsInside) {
    // Two words of 300 letters with one space between them, so breaking at the space alone would
    // still leave lines far wider than the panel.
    const std::string longName(300, 'W');
    store->evaluateAndPromptIfNeeded("phone-1", longName + " " + longName);
    QWidget* panel = visiblePanels().at(0);
    MacApprovalPromptView* card = cardOf(panel);
    // 132 is the least height that a short question gets.
    EXPECT_GT(panel->height(), 132);
    for (QPushButton* button : {&card->noButton(), &card->yesButton(), &card->alwaysButton()}) {
        // A button's own position is relative to its parent widget, so it is mapped to the panel
        // before the two rectangles are compared.
        const QRect inPanel(button->mapTo(panel, QPoint(0, 0)), button->size());
        EXPECT_TRUE(panel->rect().contains(inPanel)) << button->text().toStdString();
        EXPECT_GT(button->height(), 0);
    }
}

TEST(ApprovalPromptEndToEndTest, AnUnknownPhoneIsAdmittedByTheYesButton) {
    ReceiverHarness h;
    QtApprovalPromptPresenter panels(h.queue, [] {});
    // Real panels take the place of the harness's recorded prompts. This is set before the
    // receiver starts.
    h.approvalPromptService = &panels;
    MacBluetoothReceiver& receiver = h.start();
    UdpPeer phone("127.0.0.2");

    phone.send(receiver.udpLocalPort(), "HELLO:phone-1:Ana's Phone");
    EXPECT_EQ(phone.awaitDatagrams(h.queue, 1), std::vector<std::string>{"AUTH:PENDING"});

    const auto shown = visiblePanels();
    ASSERT_EQ(shown.size(), 1u);
    QTest::mouseClick(&cardOf(shown[0])->yesButton(), Qt::LeftButton);
    h.queue.runUntilIdle();
    const std::vector<std::string> lines = phone.fence(h.queue, receiver.udpLocalPort());
    // More lines may follow the handshake, so only the first three and their order are checked.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], receiver.hostBeaconPayload());
    EXPECT_EQ(lines[1], receiver.protoBeaconPayload());
    EXPECT_EQ(lines[2], "AUTH:OK");
    EXPECT_TRUE(visiblePanels().empty());
    // There is no fixture here whose TearDown would carry out the panel's deferred deletion.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
}  // namespace zovovazi::testing
