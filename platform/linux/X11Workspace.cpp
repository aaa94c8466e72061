/*
 * Keeps the active window and the screens in memory and updates them from X events, while other
 * windows are read from the server on request. The constructor creates the Reader, which makes the
 * property and geometry requests, then selects events and takes a first reading; from then on
 * handle() reads again just the part an event touches. The queries that answer from memory first
 * let the connection dispatch the events that have arrived. Reads of windows run under an
 * X11ErrorTrap, because a window can vanish at any moment.
 */
#include "platform/linux/X11Workspace.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <set>

#include "platform/linux/X11ErrorTrap.h"
#include "platform/linux/X11PropertyDecoding.h"

namespace zovovazi {

namespace {

// No window list or title comes near this size (in 32-bit units, 256 KiB); a larger property is not read.
constexpr long kMaximumPropertyLength = 1 << 16;

// The format tells which of the two containers is filled. Format 16 fills neither, so users check
// type and format before they trust an empty value.
struct Property {
    Atom type = None;
    int format = 0;
    std::string bytes;                 // format 8
    std::vector<std::uint32_t> items;  // format 32
};

// Signal 0 delivers nothing and just tests the target. EPERM means that the process is there but
// belongs to someone else, so it counts as existing.
bool processExists(std::int32_t processIdentifier) {
    return ::kill(processIdentifier, 0) == 0 || errno == EPERM;
}

}  // namespace

// Reads the properties, geometry and screens of the display's windows. Every read waits for the server.
struct X11Workspace::Reader {
    explicit Reader(Display* openDisplay) : display(openDisplay), root(DefaultRootWindow(openDisplay)) {
        // The order must match the indices used below: a name put in the middle shifts the atoms
        // of those after it.
        const std::array<const char*, 9> names = {
            "_NET_ACTIVE_WINDOW", "_NET_CLIENT_LIST", "_NET_CLIENT_LIST_STACKING", "_NET_WM_NAME",
            "_NET_WM_PID",        "_NET_WM_STATE",    "_NET_WM_STATE_FULLSCREEN",  "UTF8_STRING",
            "COMPOUND_TEXT"};
        std::array<Atom, names.size()> atoms{};
        // One call fetches the whole set instead of a round trip for each name. False lets the
        // server create names it doesn't know yet, so a successful call leaves none of them None.
        XInternAtoms(display, const_cast<char**>(names.data()), static_cast<int>(names.size()), False,
                     atoms.data());
        activeWindowAtom = atoms[0];
        clientListAtom = atoms[1];
        clientListStackingAtom = atoms[2];
        nameAtom = atoms[3];
        pidAtom = atoms[4];
        stateAtom = atoms[5];
        fullScreenAtom = atoms[6];
        utf8StringAtom = atoms[7];
        compoundTextAtom = atoms[8];
    }

    // Gives the whole value or nothing: nullopt when the request fails, when the window lacks the
    // property (type None), or when bytes remain beyond the limit. Callers therefore never work on
    // a list or title that was cut short.
    std::optional<Property> property(Window window, Atom name) const {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        const int status = XGetWindowProperty(display, window, name, 0, kMaximumPropertyLength, False,
                                              AnyPropertyType, &type, &format, &count, &remaining, &data);
        // Xlib allocated the data, so it has to be released with XFree on each way out. A null
        // pointer never reaches the deleter.
        const std::unique_ptr<unsigned char, int (*)(void*)> owned(data, XFree);
        if (status != Success || type == None || remaining != 0) {
            return std::nullopt;
        }
        Property result{type, format, {}, {}};
        if (format == 8) {
            result.bytes.assign(reinterpret_cast<const char*>(data), count);
        } else if (format == 32) {
            // Xlib hands out 32-bit items as an array of long.
            const auto* values = reinterpret_cast<const long*>(data);
            // Where long has 64 bits, each item takes eight bytes although the format says 32, so
            // the array must be stepped through as long. The cast then keeps the low 32 bits.
            for (unsigned long i = 0; i < count; ++i) {
                result.items.push_back(static_cast<std::uint32_t>(values[i]));
            }
        }
        return result;
    }

    // A missing property, one of another type and an empty list all give an empty vector. None
    // entries are dropped, so an _NET_ACTIVE_WINDOW that holds None makes activeWindow() answer
    // nullopt.
    std::vector<Window> windowList(Atom name) const {
        std::vector<Window> windows;
        if (const auto list = property(root, name); list && list->type == XA_WINDOW && list->format == 32) {
            for (const std::uint32_t item : list->items) {
                if (item != None) {
                    windows.push_back(item);
                }
            }
        }
        return windows;
    }

    std::optional<Window> activeWindow() const {
        const std::vector<Window> active = windowList(activeWindowAtom);
        return active.empty() ? std::nullopt : std::optional<Window>(active.front());
    }

    std::optional<std::int32_t> processOf(Window window) const {
        const auto pid = property(window, pidAtom);
        if (!pid || pid->type != XA_CARDINAL || pid->format != 32) {
            return std::nullopt;
        }
        return x11::decodeProcessIdentifier(pid->items);
    }

    x11::WmClass wmClass(Window window) const {
        const auto wmClass = property(window, XA_WM_CLASS);
        if (!wmClass || wmClass->type != XA_STRING || wmClass->format != 8) {
            return {};
        }
        return x11::decodeWmClass(wmClass->bytes);
    }

    // For a type that is none of these three the answer is nullopt, which sends title() on to its
    // next property.
    std::optional<x11::TextEncoding> encodingOf(Atom type) const {
        if (type == utf8StringAtom) {
            return x11::TextEncoding::utf8;
        }
        if (type == XA_STRING) {
            return x11::TextEncoding::latin1;
        }
        if (type == compoundTextAtom) {
            return x11::TextEncoding::compoundText;
        }
        return std::nullopt;
    }

    // The first property that decodes wins. A _NET_WM_NAME of type STRING, for example, is passed
    // over and WM_NAME is tried; when that fails too, the title is empty.
    std::string title(Window window) const {
        for (const Atom name : {nameAtom, static_cast<Atom>(XA_WM_NAME)}) {
            const auto text = property(window, name);
            if (!text || text->format != 8) {
                continue;
            }
            const auto encoding = encodingOf(text->type);
            // _NET_WM_NAME is UTF-8 by definition; the legacy WM_NAME may come in any of the three.
            if (!encoding || (name == nameAtom && *encoding != x11::TextEncoding::utf8)) {
                continue;
            }
            if (auto decoded = x11::decodeText(*encoding, text->bytes)) {
                return std::move(*decoded);
            }
        }
        return {};
    }

    // The state is a list of atoms, so full screen can stand anywhere among others. A window
    // without the property counts as not full screen.
    bool isFullScreen(Window window) const {
        const auto state = property(window, stateAtom);
        return state && state->type == XA_ATOM && state->format == 32 &&
               std::find(state->items.begin(), state->items.end(), fullScreenAtom) != state->items.end();
    }

    // The window's frame on the desktop, with the origin of its inside in its parent's coordinates.
    std::optional<ActiveWindowPlace> place(Window window) const {
        Window geometryRoot = None;
        int x = 0;
        int y = 0;
        unsigned width = 0;
        unsigned height = 0;
        unsigned border = 0;
        unsigned depth = 0;
        if (XGetGeometry(display, window, &geometryRoot, &x, &y, &width, &height, &border, &depth) == 0) {
            return std::nullopt;
        }
        // The geometry's position is the outer corner of the border; the desktop's is the inside's.
        const double xInParent = x + static_cast<double>(border);
        // At y = 25 with a border of 2, the inside begins at 27 in the parent.
        // followActiveWindowConfiguration() forms the same sum from an event, so the two can be
        // subtracted.
        const double yInParent = y + static_cast<double>(border);
        Window child = None;
        // This overwrites x and y with desktop coordinates, so the position in the parent has to
        // be taken before it. Translating to the root works however many parents lie between.
        if (XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child) == 0) {
            return std::nullopt;
        }
        return ActiveWindowPlace{Rect{static_cast<double>(x), static_cast<double>(y), static_cast<double>(width),
                                      static_cast<double>(height)},
                                 xInParent, yInParent};
    }

    std::optional<Rect> frame(Window window) const {
        const auto found = place(window);
        return found ? std::optional<Rect>(found->frame) : std::nullopt;
    }

    // The title and state, then the frame: the frame is read last, so that a window destroyed while it is
    // read fails there and gives nothing rather than a part of its description.
    std::optional<ApplicationWindow> describe(Window window) const {
        ApplicationWindow description{title(window), isFullScreen(window), {}};
        const auto windowFrame = frame(window);
        if (!windowFrame) {
            return std::nullopt;
        }
        description.frame = *windowFrame;
        return description;
    }

    std::vector<Rect> screens() const {
        std::vector<Rect> frames;
        if (hasMonitors) {
            int count = 0;
            XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count);
            for (int i = 0; i < count; ++i) {
                const Rect monitor{static_cast<double>(monitors[i].x), static_cast<double>(monitors[i].y),
                                   static_cast<double>(monitors[i].width),
                                   static_cast<double>(monitors[i].height)};
                // The primary monitor goes to the front and the others keep their order: A, B
                // (primary), C ends as B, A, C.
                frames.insert(monitors[i].primary ? frames.begin() : frames.end(), monitor);
            }
            if (monitors != nullptr) {
                XRRFreeMonitors(monitors);
            }
        }
        // Reached with nothing when RandR is too old for monitors or reports none; the root window
        // then counts as a single screen.
        if (frames.empty()) {
            if (const auto rootFrame = frame(root)) {
                frames.push_back(*rootFrame);
            }
        }
        return frames;
    }

    Display* display;
    Window root;
    Atom activeWindowAtom = None;
    Atom clientListAtom = None;
    Atom clientListStackingAtom = None;
    Atom nameAtom = None;
    Atom pidAtom = None;
    Atom stateAtom = None;
    Atom fullScreenAtom = None;
    Atom utf8StringAtom = None;
    Atom compoundTextAtom = None;
    // Set by the workspace's constructor once the RandR version is known; until then screens()
    // uses the root window.
    bool hasMonitors = false;
};

// Without a connection reader_ stays null, and that is what the public queries test before they
// touch anything else. With one, events are selected and the listener is added before the first
// readings, so a change during those readings still arrives as an event.
X11Workspace::X11Workspace(std::string ownBundleIdentifier, DesktopApplications applications,
                           X11EventConnection& connection)
    : ownBundleIdentifier_(std::move(ownBundleIdentifier)),
      applications_(std::move(applications)),
      connection_(connection) {
    if (!connection_.isConnected()) {
        return;
    }
    Display* display = connection_.display();
    reader_ = std::make_unique<Reader>(display);
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    if (XRRQueryExtension(display, &randrEventBase_, &errorBase) && XRRQueryVersion(display, &major, &minor)) {
        // Monitors came with RandR 1.5: version 1.4 gives false, 1.5 and 2.0 give true.
        reader_->hasMonitors = major > 1 || (major == 1 && minor >= 5);
        XRRSelectInput(display, reader_->root,
                       RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    } else {
        // The extension query may have stored a base even though the version query failed; -1
        // switches off the RandR tests in handle().
        randrEventBase_ = -1;
    }
    // The active window's changes and the root window's own: a new monitor is announced only by a
    // ConfigureNotify of the root.
    connection_.selectEvents(reader_->root, PropertyChangeMask | StructureNotifyMask);
    // The listener uses this object. subscription_ is the last member and so is destroyed first,
    // while the state that handle() works on still exists.
    subscription_ = connection_.addListener([this](const XEvent& event) { handle(event); });
    X11ErrorTrap trap(display);
    readActiveWindow();
    readScreens();
}

// Defaulted here because destroying reader_ needs the complete Reader, which the header just
// declares.
X11Workspace::~X11Workspace() = default;

// Sorts an event by its window: first the root's properties, then the active window, last the
// screens. Property changes of the root end early whatever their atom, and events of other windows
// fall through without effect.
void X11Workspace::handle(const XEvent& event) {
    const Window root = reader_->root;
    if (event.type == PropertyNotify && event.xproperty.window == root) {
        if (event.xproperty.atom == reader_->activeWindowAtom) {
            X11ErrorTrap trap(reader_->display);
            readActiveWindow();
        }
        return;
    }
    if (active_ && event.type == PropertyNotify && event.xproperty.window == active_->window) {
        const Atom atom = event.xproperty.atom;
        X11ErrorTrap trap(reader_->display);
        // Process and class together make up the application, so a change of either reads both
        // again. A client may set them after its window has become active.
        if (atom == reader_->pidAtom || atom == XA_WM_CLASS) {
            readActiveApplication();
        } else if (atom == reader_->nameAtom || atom == XA_WM_NAME) {
            // Read through title() whichever of the two changed, so that a new WM_NAME doesn't
            // displace a usable _NET_WM_NAME.
            active_->title = reader_->title(active_->window);
        } else if (atom == reader_->stateAtom) {
            active_->isFullScreen = reader_->isFullScreen(active_->window);
        }
        return;
    }
    if (active_ && event.type == ConfigureNotify && event.xconfigure.window == active_->window) {
        followActiveWindowConfiguration(event);
        return;
    }
    // Under another parent the window's place is read again when next asked for.
    if (active_ && event.type == ReparentNotify && event.xreparent.window == active_->window) {
        // The kept offset belongs to the old parent; a difference taken from it would shift the
        // frame wrongly.
        active_->place.reset();
        return;
    }
    // From here there is no active window, and frontmostApplication() answers nullopt, until the
    // root's _NET_ACTIVE_WINDOW changes.
    if (active_ && event.type == DestroyNotify && event.xdestroywindow.window == active_->window) {
        connection_.forgetWindow(active_->window);
        active_.reset();
        return;
    }
    const bool screensChanged =
        (event.type == ConfigureNotify && event.xconfigure.window == root) ||
        (randrEventBase_ >= 0 && (event.type == randrEventBase_ + RRScreenChangeNotify ||
                                  event.type == randrEventBase_ + RRNotify));
    if (screensChanged) {
        // Xlib keeps the screen's size itself and learns of a new one through this call. Without
        // RandR the comparison is with -1, which no event type equals.
        if (event.type == randrEventBase_ + RRScreenChangeNotify) {
            XRRUpdateConfiguration(const_cast<XEvent*>(&event));
        }
        X11ErrorTrap trap(reader_->display);
        readScreens();
    }
}

// Callers hold an X11ErrorTrap, as the window named by the root may already be gone.
void X11Workspace::readActiveWindow() {
    // Read afresh also when it names the same window: a window identifier can be given out again once its
    // window is gone.
    const std::optional<Window> window = reader_->activeWindow();
    if (active_) {
        connection_.forgetWindow(active_->window);
        active_.reset();
    }
    if (!window) {
        return;
    }
    // Watched before it is read, so that no change falls between the reading and the watching.
    connection_.selectEvents(*window, PropertyChangeMask | StructureNotifyMask);
    // Stored before the application is read, since readActiveApplication() takes the window from
    // active_. The place stays empty until frontWindow() needs it.
    active_ = ActiveWindow{*window, std::nullopt, reader_->title(*window), reader_->isFullScreen(*window),
                           std::nullopt};
    readActiveApplication();
}

// With no place read yet there is nothing to correct: the later reading gets the current position
// anyway.
void X11Workspace::followActiveWindowConfiguration(const XEvent& event) {
    if (!active_->place) {
        return;
    }
    // The server's own events place the window in its parent; those a window manager sends place it on the
    // desktop (as ICCCM asks when it moves the frame around the window), which also moves the parent.
    const XConfigureEvent& configure = event.xconfigure;
    ActiveWindowPlace& place = *active_->place;
    const double x = configure.x + static_cast<double>(configure.border_width);
    const double y = configure.y + static_cast<double>(configure.border_width);
    // A sent event with x = 400 and no border puts the frame at 400 and leaves the offset in the
    // parent alone, as the window hasn't moved there.
    if (configure.send_event) {
        place.frame.x = x;
        place.frame.y = y;
    } else {
        // The window moved inside its parent, so the desktop frame shifts by the same distance:
        // with the frame at 100 and the offset going from 5 to 8, the frame ends at 103. The
        // offset must be replaced after the subtraction, not before.
        place.frame.x += x - place.xInParent;
        place.frame.y += y - place.yInParent;
        place.xInParent = x;
        place.yInParent = y;
    }
    place.frame.width = configure.width;
    place.frame.height = configure.height;
}

void X11Workspace::readActiveApplication() {
    active_->application = applicationOfWindow(active_->window);
}

void X11Workspace::readScreens() {
    screens_ = reader_->screens();
}

// Gives nullopt for a window without a usable _NET_WM_PID. Callers hold an X11ErrorTrap.
std::optional<RunningApplication> X11Workspace::applicationOfWindow(unsigned long window) {
    // The class first, the process last: a window that vanished in between has no process.
    const x11::WmClass wmClass = reader_->wmClass(window);
    const auto processIdentifier = reader_->processOf(window);
    if (!processIdentifier) {
        return std::nullopt;
    }
    ApplicationIdentity identity = applications_.identify(wmClass.instance, wmClass.className);
    if (*processIdentifier == ::getpid()) {
        identity.bundleIdentifier = ownBundleIdentifier_;
    }
    // A window can name a process that has already ended, so its existence is checked rather than
    // assumed.
    return RunningApplication{*processIdentifier, std::move(identity.bundleIdentifier),
                              std::move(identity.localizedName), !processExists(*processIdentifier)};
}

std::optional<RunningApplication> X11Workspace::frontmostApplication() {
    if (!reader_) {
        return std::nullopt;
    }
    connection_.dispatchEvents();
    if (!active_ || !active_->application) {
        return std::nullopt;
    }
    // No X event tells of a process ending, so the flag is worked out afresh on a copy for each
    // call.
    RunningApplication application = *active_->application;
    application.isTerminated = !processExists(application.processIdentifier);
    return application;
}

std::vector<RunningApplication> X11Workspace::runningApplications() {
    std::vector<RunningApplication> applications;
    if (!reader_) {
        return applications;
    }
    {
        X11ErrorTrap trap(reader_->display);
        std::set<std::int32_t> seen;
        for (const Window window : reader_->windowList(reader_->clientListAtom)) {
            // A process with several windows is listed once, with the identity found through its
            // first window: process identifiers 7, 9, 7 give two applications.
            if (auto application = applicationOfWindow(window);
                application && seen.insert(application->processIdentifier).second) {
                applications.push_back(std::move(*application));
            }
        }
    }
    // While Xlib waits for replies it may move events from the socket into its own queue, where
    // watching the socket no longer shows them. The block above has ended the trap by now.
    connection_.dispatchQueuedEventsLater();
    return applications;
}

std::optional<ApplicationWindow> X11Workspace::frontWindow(std::int32_t processIdentifier) {
    if (!reader_) {
        return std::nullopt;
    }
    connection_.dispatchEvents();
    std::optional<ApplicationWindow> found;
    {
        X11ErrorTrap trap(reader_->display);
        // The active window when it is the process's, else its topmost window. The active window's title,
        // state and, once read, its frame are known.
        if (active_ && active_->application && active_->application->processIdentifier == processIdentifier) {
            if (!active_->place) {
                active_->place = reader_->place(active_->window);
            }
            // If the active window vanished before its place could be read, the search goes on
            // among the process's other windows.
            if (active_->place) {
                found = ApplicationWindow{active_->title, active_->isFullScreen, active_->place->frame};
            }
        }
        if (!found) {
            std::vector<Window> stacking = reader_->windowList(reader_->clientListStackingAtom);
            // Not every window manager keeps the stacking list. The client list stands in for it,
            // though its order is that of mapping, not of height.
            if (stacking.empty()) {
                stacking = reader_->windowList(reader_->clientListAtom);
            }
            // The stacking list runs from bottom to top, so it is walked backwards. A window that
            // vanishes while it is described leaves found empty, and the next one below is tried.
            for (auto window = stacking.rbegin(); window != stacking.rend() && !found; ++window) {
                // The active window is skipped because the kept state has already settled it: it
                // belongs to another application or none, or its place could not be read. A window
                // without a process identifier never compares equal.
                if ((!active_ || *window != active_->window) && reader_->processOf(*window) == processIdentifier) {
                    found = reader_->describe(*window);
                }
            }
        }
    }
    connection_.dispatchQueuedEventsLater();
    return found;
}

std::vector<Rect> X11Workspace::screenFrames() {
    if (!reader_) {
        return {};
    }
    connection_.dispatchEvents();
    // handle() has already brought the list up to date during the dispatch, so no request is
    // needed here.
    return screens_;
}

}  // namespace zovovazi
