/*
 * Checks what the workspace reports about applications, windows and screens against a real X
 * server. A test client on a second connection creates windows and sets properties; the workspace
 * reads them through its X11EventConnection. Most tests run without a window manager, so the
 * client plays that part on the root window, and the last fixture runs a real one. Where answers
 * should come from memory, the test compares the connection's request number before and after. A
 * change has to reach the server, and its event the workspace's connection, before such a
 * comparison means anything.
 */
#include "platform/linux/X11Workspace.h"

// GoogleTest before Xlib, whose macros (None, Bool, ...) would rename its identifiers.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>

#include "tests/support/FakeClock.h"
#include "tests/support/ManualMainQueue.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/WindowManagerDisplay.h"
#include "tests/support/X11TestClient.h"
#include "tests/support/XvfbServer.h"

namespace zovovazi {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using zovovazi::testing::WindowManagerDisplay;
using zovovazi::testing::XvfbServer;

constexpr char kOwnIdentifier[] = "net.zovovazi.mac";
// Above the kernel's largest process identifier, so never a running process.
constexpr std::int32_t kEndedProcess = 0x7fffffff;

// A workspace and a test client on the display of the test's own, with a desktop entry for one application.
class WorkspaceFixture : public ::testing::Test {
  protected:
    // Called last in the SetUp of each derived fixture, which supplies the display. A failed
    // assertion leaves just this function, but GoogleTest then skips the test body as well.
    void connect(const std::string& displayName) {
        ASSERT_FALSE(displayName.empty()) << "no X server";
        client = std::make_unique<testing::X11TestClient>(displayName);
        ASSERT_NE(client->display, nullptr);
        ASSERT_FALSE(dataDirectory.path().empty());
        const fs::path applications = fs::path(dataDirectory.path()) / "applications";
        fs::create_directories(applications);
        // The temporary stream closes at the end of the statement, so the entry is complete on
        // disk before DesktopApplications gets the directory. The locale de_DE below selects
        // Name[de], and StartupWMClass ties the entry to windows of class "Evince".
        std::ofstream(applications / "org.gnome.Evince.desktop")
            << "[Desktop Entry]\nType=Application\nName=Document Viewer\nName[de]=Dokumentenbetrachter\n"
               "StartupWMClass=Evince\n";
        connection = std::make_unique<X11EventConnection>(queue, displayName);
        workspace = std::make_unique<X11Workspace>(
            kOwnIdentifier, DesktopApplications({dataDirectory.path()}, "de_DE.UTF-8"), *connection);
        ASSERT_TRUE(workspace->isConnected());
    }
    // The connections close before the server of the derived fixture stops.
    void TearDown() override {
        // The workspace uses the connection, so it goes first. Leaving this to the destructors
        // would be too late: a derived fixture's members, the server among them, are destroyed
        // before those of this base.
        workspace.reset();
        connection.reset();
        client.reset();
    }

    // The number the workspace's next request to the server will carry: it stays while nothing is asked.
    unsigned long nextRequest() const { return XNextRequest(connection->display()); }

    testing::TemporaryDirectory dataDirectory;
    testing::FakeClock clock;
    testing::ManualMainQueue queue{clock};
    std::unique_ptr<testing::X11TestClient> client;
    std::unique_ptr<X11EventConnection> connection;
    std::unique_ptr<X11Workspace> workspace;
};

// Without a window manager: the test client sets the root window's properties itself.
class X11WorkspaceTest : public WorkspaceFixture {
  protected:
    void SetUp() override { connect(server.displayName()); }

    XvfbServer server;
};

TEST_F(X11WorkspaceTest, FrontmostApplicationIsTheProcessOfTheActiveWindow) {
    // The parent process is one that is running and isn't this one, which the cases need for an
    // application that has not ended.
    const std::int32_t other = ::getppid();
    const std::int32_t self = ::getpid();
    struct Case {
        testing::X11TestWindow window;
        std::optional<RunningApplication> expected;
    };
    // With a desktop entry, the identifier and the localized name come from it; without one, the
    // window class serves as both. This process gets kOwnIdentifier whatever its class says. A
    // window without a class still names its process, but one without a process identifier gives
    // no application. The s literals keep the NUL between instance and class.
    const Case cases[] = {
        {{.pid = other, .wmClass = "evince\0Evince\0"s},
         RunningApplication{other, "org.gnome.Evince", "Dokumentenbetrachter", false}},
        {{.pid = other, .wmClass = "xterm\0XTerm\0"s}, RunningApplication{other, "XTerm", "XTerm", false}},
        {{.pid = self, .wmClass = "zovovazi-receiver\0Zovovazi-receiver\0"s},
         RunningApplication{self, kOwnIdentifier, "Zovovazi-receiver", false}},
        {{.pid = kEndedProcess, .wmClass = "viewer\0Viewer\0"s},
         RunningApplication{kEndedProcess, "Viewer", "Viewer", true}},
        {{.pid = other}, RunningApplication{other, std::nullopt, std::nullopt, false}},
        {{.wmClass = "xterm\0XTerm\0"s}, std::nullopt},  // names no process
    };
    // Nothing has been made active yet, which must give no answer.
    EXPECT_EQ(workspace->frontmostApplication(), std::nullopt);
    for (const Case& c : cases) {
        client->setActive(client->create(c.window));
        EXPECT_EQ(workspace->frontmostApplication(), c.expected)
            << ::testing::PrintToString(c.window.wmClass);
    }
    // The last application must not linger once no window is active.
    client->setActive(None);
    EXPECT_EQ(workspace->frontmostApplication(), std::nullopt);
}

TEST_F(X11WorkspaceTest, FrontWindowShowsTitleFullScreenStateAndFrame) {
    struct Case {
        testing::X11TestWindow window;
        ApplicationWindow expected;
    };
    // The rows walk down the sources of a title: _NET_WM_NAME wins over WM_NAME, a Latin-1 WM_NAME
    // is converted to UTF-8, bytes that are not UTF-8 fall back to WM_NAME, and with neither the
    // title is empty while the window is still reported. Each row has its own process identifier
    // because all the windows exist together and are looked up by it.
    const Case cases[] = {
        {{.netWmName = "Pr\u00e4sentation \u2013 Folie 3 von 12 \u2713", .wmName = "Legacy", .pid = 1001},
         {"Pr\u00e4sentation \u2013 Folie 3 von 12 \u2713", false, {10, 20, 640, 480}}},
        {{.wmName = "Caf\xe9 Deck", .pid = 1002}, {"Caf\u00e9 Deck", false, {10, 20, 640, 480}}},
        {{.netWmName = "\xff\xfe", .wmName = "Fallback", .pid = 1003},
         {"Fallback", false, {10, 20, 640, 480}}},
        {{.pid = 1004, .frame = {300, 200, 800, 600}}, {"", false, {300, 200, 800, 600}}},
        {{.netWmName = "Slide Show", .pid = 1005, .fullScreen = true, .frame = {0, 0, 1280, 800}},
         {"Slide Show", true, {0, 0, 1280, 800}}},
    };
    std::vector<unsigned long> windows;
    for (const Case& c : cases) {
        windows.push_back(client->create(c.window));
    }
    client->setClients(windows, windows);
    for (const Case& c : cases) {
        EXPECT_EQ(workspace->frontWindow(*c.window.pid), c.expected) << *c.window.pid;
    }
    // No window carries this identifier, so the answer is empty and not some other process's
    // window.
    EXPECT_EQ(workspace->frontWindow(1006), std::nullopt);
}

TEST_F(X11WorkspaceTest, FrontWindowIsTheActiveOneElseTheTopmost) {
    const Window first = client->create({.netWmName = "First", .pid = 2001});
    const Window second = client->create({.netWmName = "Second", .pid = 2001});
    const Window foreign = client->create({.netWmName = "Foreign", .pid = 2002});
    // "(none)" makes a missing window show up as a readable mismatch.
    const auto titleOf2001 = [&] {
        const auto window = workspace->frontWindow(2001);
        return window ? window->title : "(none)";
    };

    // The stacking order runs from bottom to top. "Foreign" is on top but belongs to 2002, so the
    // answer for 2001 is the next one down, "Second".
    client->setClients({first, second, foreign}, {first, second, foreign});
    EXPECT_EQ(titleOf2001(), "Second");
    client->setActive(first);
    EXPECT_EQ(titleOf2001(), "First");
    // The active window now belongs to another process and must not count for 2001, so the
    // stacking order decides again.
    client->setActive(foreign);
    EXPECT_EQ(titleOf2001(), "Second");
    // The two windows of 2001 change places, so the answer changes to "First" and shows that this
    // list is the one used.
    client->setClients({second, first, foreign}, {});  // no stacking order: the last mapped counts
    EXPECT_EQ(titleOf2001(), "First");
}

TEST_F(X11WorkspaceTest, RunningApplicationsListEachProcessOnce) {
    const std::int32_t other = ::getppid();
    const std::int32_t self = ::getpid();
    const Window viewer = client->create({.pid = other, .wmClass = "evince\0Evince\0"s});
    // It shares its process with the viewer and comes later in the list, so its class must not
    // replace the viewer's entry.
    const Window viewerDialog = client->create({.pid = other, .wmClass = "dialog\0Dialog\0"s});
    const Window nameless = client->create({.wmClass = "xterm\0XTerm\0"s});
    const Window own = client->create({.pid = self, .wmClass = "zovovazi\0Zovovazi\0"s});
    const Window ended = client->create({.pid = kEndedProcess, .wmClass = "viewer\0Viewer\0"s});
    // The windows exist, but no client list names them yet; the list decides, not the windows on
    // the server.
    EXPECT_TRUE(workspace->runningApplications().empty());

    client->setClients({viewer, viewerDialog, nameless, own, ended}, {});
    // The order is that of the client list. The window without a process identifier is left out,
    // and an ended process stays in the list, marked as such.
    EXPECT_EQ(workspace->runningApplications(),
              (std::vector<RunningApplication>{{other, "org.gnome.Evince", "Dokumentenbetrachter", false},
                                               {self, kOwnIdentifier, "Zovovazi", false},
                                               {kEndedProcess, "Viewer", "Viewer", true}}));
}

TEST_F(X11WorkspaceTest, WindowsDestroyedMeanwhileGiveEmptyAnswers) {
    const std::int32_t other = ::getppid();
    const Window gone = client->create({.netWmName = "Gone", .pid = 3001, .wmClass = "gone\0Gone\0"s});
    const Window stays = client->create({.netWmName = "Stays", .pid = other, .wmClass = "xterm\0XTerm\0"s});
    client->setClients({gone, stays}, {gone, stays});
    client->setActive(gone);
    // Proves that the window was found while it existed, so the empty answers below come from its
    // destruction.
    ASSERT_NE(workspace->frontmostApplication(), std::nullopt);

    // The test doesn't set the lists or the active window again, so the workspace can still be led
    // to a window that is gone. Xlib's default handler ends the process on an X error such as
    // BadWindow, so merely getting past the next calls is part of the test.
    client->destroy(gone);
    EXPECT_EQ(workspace->frontmostApplication(), std::nullopt);
    EXPECT_EQ(workspace->frontWindow(3001), std::nullopt);
    // One dead window in the lists must not hide the live one next to it.
    EXPECT_EQ(workspace->frontWindow(other), (ApplicationWindow{"Stays", false, {10, 20, 640, 480}}));
    EXPECT_EQ(workspace->runningApplications(),
              (std::vector<RunningApplication>{{other, "XTerm", "XTerm", false}}));
}

TEST_F(X11WorkspaceTest, ActiveWindowIsKeptFromItsEventsAndReadWithoutAskingTheServer) {
    const std::int32_t other = ::getppid();
    const Window first = client->create({.netWmName = "First", .pid = other, .wmClass = "xterm\0XTerm\0"s});
    // Process 1 is running on any Linux system, so its application is expected as not ended.
    const Window second =
        client->create({.netWmName = "Second", .pid = 1, .wmClass = "evince\0Evince\0"s, .fullScreen = true});
    client->setActive(first);
    ASSERT_EQ(workspace->frontmostApplication(), (RunningApplication{other, "XTerm", "XTerm", false}));

    // Another window comes to the front, and the front one changes its title: once the connection has taken
    // the events in, as its read source does, the answers come from memory.
    struct Change {
        const char* name;
        std::function<void()> make;
        RunningApplication front;
        const char* title;
        bool isFullScreen;
    };
    const Change changes[] = {
        {"second raised", [&] { client->setActive(second); },
         RunningApplication{1, "org.gnome.Evince", "Dokumentenbetrachter", false}, "Second", true},
        {"title", [&] { client->setTitle(second, "Second - Slide 4 of 9"); },
         RunningApplication{1, "org.gnome.Evince", "Dokumentenbetrachter", false}, "Second - Slide 4 of 9",
         true},
        {"first raised", [&] { client->setActive(first); }, RunningApplication{other, "XTerm", "XTerm", false},
         "First", false},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        change.make();
        // The setters act through the client's connection; this takes the resulting events into
        // the workspace's. The request number is read after it, so anything asked while handling
        // the events isn't counted, just what answering costs.
        connection->dispatchEvents();
        const unsigned long before = nextRequest();
        EXPECT_EQ(workspace->frontmostApplication(), change.front);
        EXPECT_EQ(nextRequest(), before);
        const std::optional<ApplicationWindow> window = workspace->frontWindow(change.front.processIdentifier);
        ASSERT_TRUE(window.has_value());
        EXPECT_EQ(window->title, change.title);
        EXPECT_EQ(window->isFullScreen, change.isFullScreen);
    }
}

// The active window's frame is read once; moves, resizes and border changes, in the root window or in another
// parent, and the desktop positions that window managers send, are then answered from memory. Only a new
// parent makes it read again.
TEST_F(X11WorkspaceTest, ActiveWindowFrameIsKeptFromItsConfigureEvents) {
    const std::int32_t other = ::getppid();
    const Window window = client->create({.netWmName = "Deck", .pid = other, .frame = {10, 20, 640, 480}});
    // Stands in for a window manager's frame. It has no border, so its own position, 300, 200, is
    // where its content starts.
    const Window container = XCreateSimpleWindow(client->display, client->root(), 300, 200, 1000, 800, 0, 0, 0);
    client->setActive(window);
    // This first answer is the one that may ask the server; the steps below build on the frame it
    // read.
    ASSERT_EQ(workspace->frontWindow(other), (ApplicationWindow{"Deck", false, {10, 20, 640, 480}}));

    // As ICCCM has it: the outer corner on the desktop, the size inside, and the border.
    const auto sendDesktopPlace = [&](int x, int y, int width, int height, int border) {
        XEvent event{};
        event.xconfigure.type = ConfigureNotify;
        event.xconfigure.event = window;
        event.xconfigure.window = window;
        event.xconfigure.x = x;
        event.xconfigure.y = y;
        event.xconfigure.width = width;
        event.xconfigure.height = height;
        event.xconfigure.border_width = border;
        XSendEvent(client->display, window, False, StructureNotifyMask, &event);
    };
    // `reads` marks a step in which the workspace may ask the server; for the others the request
    // number must not move.
    struct Step {
        const char* name;
        std::function<void()> make;
        Rect frame;
        bool reads;
    };
    // Frames are of the inside of the window, so the border is added to the outer corner: 100 + 3
    // = 103 and 50 + 3 = 53. In the container that is 300 + 10 + 3 = 313 and 200 + 10 + 3 = 213,
    // and after the move to 20, 30 it is 323, 233. With the container at 0, 0 the sent event gives
    // 20 + 3 = 23 and 30 + 3 = 33. The last step then needs the parent's new origin: 0 + 40 + 3 =
    // 43. The steps build on each other and can't be reordered.
    const Step steps[] = {
        {"moved and resized", [&] { XMoveResizeWindow(client->display, window, 100, 50, 800, 600); },
         {100, 50, 800, 600}, false},
        {"border", [&] { XSetWindowBorderWidth(client->display, window, 3); }, {103, 53, 800, 600}, false},
        {"new parent", [&] { XReparentWindow(client->display, window, container, 10, 10); },
         {313, 213, 800, 600}, true},
        {"moved in the parent", [&] { XMoveWindow(client->display, window, 20, 30); }, {323, 233, 800, 600},
         false},
        {"parent moved, as a window manager tells",
         [&] {
             // Moving the parent changes nothing in the window's position relative to it, so the
             // server sends the window no ConfigureNotify. The event sent next is the one source
             // for the new place.
             XMoveWindow(client->display, container, 0, 0);
             sendDesktopPlace(20, 30, 800, 600, 3);
         },
         {23, 33, 800, 600}, false},
        {"moved in the moved parent", [&] { XMoveWindow(client->display, window, 40, 30); }, {43, 33, 800, 600},
         false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.make();
        XSync(client->display, False);
        // Taken before the events are handled, so a request made while handling them counts too.
        const unsigned long before = nextRequest();
        EXPECT_TRUE(client->waitUntil([&] {
            connection->dispatchEvents();
            const std::optional<ApplicationWindow> front = workspace->frontWindow(other);
            return front && front->frame == step.frame;
        }));
        if (!step.reads) {
            EXPECT_EQ(nextRequest(), before);
        }
    }
}

TEST_F(X11WorkspaceTest, ScreenFramesFollowTheRandrMonitorsWithoutAskingTheServer) {
    const std::vector<Rect> screen{{0, 0, XvfbServer::kScreenWidth, XvfbServer::kScreenHeight}};
    EXPECT_EQ(workspace->screenFrames(), screen);

    // A monitor without outputs needs no hardware: it is just a named rectangle over part of the
    // virtual screen.
    XRRMonitorInfo* monitor = XRRAllocateMonitor(client->display, 0);
    monitor->name = client->atom("PROJECTOR");
    monitor->x = 640;
    monitor->y = 0;
    monitor->width = 640;
    monitor->height = 400;
    monitor->mwidth = 300;
    monitor->mheight = 200;
    XRRSetMonitor(client->display, client->root(), monitor);
    XFree(monitor);
    XSync(client->display, False);
    // Handling the change may cost requests, so it is done before the number is taken;
    // screenFrames() itself must then cost none.
    connection->dispatchEvents();
    const unsigned long before = nextRequest();
    std::vector<Rect> frames = workspace->screenFrames();
    EXPECT_EQ(nextRequest(), before);
    // Neither monitor is the primary one: they come in the server's order.
    std::ranges::sort(frames, {}, &Rect::x);
    // The new monitor overlaps the screen's own and is listed next to it, not in its place.
    EXPECT_EQ(frames, (std::vector<Rect>{screen.front(), {640, 0, 640, 400}}));

    XRRDeleteMonitor(client->display, client->root(), client->atom("PROJECTOR"));
    XSync(client->display, False);
    // No events are dispatched here, so screenFrames() has to notice the removal by itself.
    EXPECT_EQ(workspace->screenFrames(), screen);
}

TEST(X11WorkspaceWithoutDisplayTest, EveryAnswerIsEmpty) {
    const char* display = std::getenv("DISPLAY");
    // Copied, because unsetenv may make the pointer from getenv invalid.
    const std::optional<std::string> saved =
        display != nullptr ? std::optional<std::string>(display) : std::nullopt;
    ::unsetenv("DISPLAY");
    testing::FakeClock clock;
    testing::ManualMainQueue queue{clock};
    X11EventConnection connection(queue, "");
    X11Workspace workspace(kOwnIdentifier, DesktopApplications({}, "C"), connection);
    // Put back before the first expectation, so the tests that run later in this process find the
    // variable as it was.
    if (saved) {
        ::setenv("DISPLAY", saved->c_str(), 1);
    }
    EXPECT_FALSE(workspace.isConnected());
    EXPECT_EQ(workspace.frontmostApplication(), std::nullopt);
    EXPECT_TRUE(workspace.runningApplications().empty());
    EXPECT_EQ(workspace.frontWindow(::getpid()), std::nullopt);
    EXPECT_TRUE(workspace.screenFrames().empty());
}

// Uses a display with a real window manager, so the root window's lists and the full screen state
// are the manager's work and not the client's.
class X11WorkspaceWindowManagerTest : public WorkspaceFixture {
  protected:
    void SetUp() override {
        ASSERT_TRUE(display.isReady()) << "the window manager did not start";
        connect(display.name());
    }

    WindowManagerDisplay display;
};

TEST_F(X11WorkspaceWindowManagerTest, ManagedWindowOfThisProcessIsInFrontAndGoesFullScreen) {
    const std::int32_t self = ::getpid();
    const Window window = client->create({.netWmName = "Pr\u00e4sentation",
                                          .pid = self,
                                          .wmClass = "zovovazi\0Zovovazi\0"s,
                                          .frame = {50, 60, 400, 300}});
    // Tells the window manager that the window takes keyboard focus. It is set before the window
    // is mapped, since the manager reads the hints when it takes the window over.
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = True;
    XSetWMHints(client->display, window, &hints);
    // The window manager changes these windows from its own process; with these masks the client
    // is told of each change.
    XSelectInput(client->display, window, PropertyChangeMask | StructureNotifyMask);
    XSelectInput(client->display, client->root(), PropertyChangeMask);
    XMapWindow(client->display, window);
    XSync(client->display, False);

    const RunningApplication own{self, kOwnIdentifier, "Zovovazi", false};
    // Waits until the window is managed. Asking to activate it earlier could reach the manager
    // before it knows the window.
    ASSERT_TRUE(client->waitUntil([&] { return workspace->runningApplications() == std::vector{own}; }));
    // Under EWMH a client asks the manager for this by message and doesn't write the property
    // itself. The 2 names the sender as a pager, acting directly for the user.
    client->request(window, "_NET_ACTIVE_WINDOW", {2, CurrentTime, None});
    ASSERT_TRUE(client->waitUntil([&] { return workspace->frontmostApplication() == own; }));

    const long add = 1;
    client->request(window, "_NET_WM_STATE",
                    {add, static_cast<long>(client->atom("_NET_WM_STATE_FULLSCREEN")), 0, 2});
    const ApplicationWindow fullScreen{
        "Pr\u00e4sentation", true, {0, 0, XvfbServer::kScreenWidth, XvfbServer::kScreenHeight}};
    // The state, the size and the title can arrive at different times, so this waits until the
    // whole answer fits and not just the full screen flag.
    EXPECT_TRUE(client->waitUntil([&] { return workspace->frontWindow(self) == fullScreen; }))
        << ::testing::PrintToString(workspace->frontWindow(self).has_value());
}

}  // namespace
}  // namespace zovovazi
