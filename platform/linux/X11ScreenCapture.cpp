#include "platform/linux/X11ScreenCapture.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <span>

#include "platform/linux/X11PropertyDecoding.h"

namespace zovovazi {

namespace {

// No window list comes near this many entries; a longer one is not read.
constexpr std::uint32_t kMaximumWindowListLength = 1 << 16;

template <typename Reply>
using ReplyPointer = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply>
ReplyPointer<Reply> owned(Reply* reply) {
    return ReplyPointer<Reply>(reply, &std::free);
}

// Takes the reply, dropping an error in its place.
template <typename Reply, typename Cookie>
ReplyPointer<Reply> replyOf(Reply* (*fetch)(xcb_connection_t*, Cookie, xcb_generic_error_t**),
                            xcb_connection_t* connection, Cookie cookie) {
    xcb_generic_error_t* error = nullptr;
    Reply* reply = fetch(connection, cookie, &error);
    std::free(error);
    return owned(reply);
}

// One connection to the display, closed with the object.
class Connection {
  public:
    explicit Connection(const std::string& displayName) {
        int screenNumber = 0;
        connection_ = xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), &screenNumber);
        if (xcb_connection_has_error(connection_) != 0) {
            return;
        }
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
        for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
            xcb_screen_next(&screens);
        }
        screen_ = screens.rem > 0 ? screens.data : nullptr;
    }
    ~Connection() { xcb_disconnect(connection_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool isOpen() const { return screen_ != nullptr && xcb_connection_has_error(connection_) == 0; }
    xcb_connection_t* get() const { return connection_; }
    const xcb_screen_t& screen() const { return *screen_; }
    xcb_window_t root() const { return screen_->root; }

    xcb_atom_t atom(const char* name) const {
        const auto reply = replyOf(xcb_intern_atom_reply, connection_,
                                   xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name));
        return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    }

  private:
    xcb_connection_t* connection_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
};

// The root window's 32-bit pixels lie in memory as blue, green, red, unused: a TrueColor visual of depth 24
// or 32 with those masks, 32 bits per pixel and the least significant byte first.
bool hasBgrxRootVisual(const Connection& connection) {
    const xcb_setup_t* setup = xcb_get_setup(connection.get());
    const xcb_screen_t& screen = connection.screen();
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST ||
        (screen.root_depth != 24 && screen.root_depth != 32)) {
        return false;
    }
    bool thirtyTwoBitPixels = false;
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem > 0; xcb_format_next(&formats)) {
        if (formats.data->depth == screen.root_depth) {
            thirtyTwoBitPixels = formats.data->bits_per_pixel == 32;
        }
    }
    for (auto depths = xcb_screen_allowed_depths_iterator(&screen); depths.rem > 0; xcb_depth_next(&depths)) {
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem > 0;
             xcb_visualtype_next(&visuals)) {
            const xcb_visualtype_t& visual = *visuals.data;
            if (visual.visual_id == screen.root_visual) {
                return thirtyTwoBitPixels && visual._class == XCB_VISUAL_CLASS_TRUE_COLOR &&
                       visual.red_mask == 0xff0000 && visual.green_mask == 0xff00 && visual.blue_mask == 0xff;
            }
        }
    }
    return false;
}

std::vector<xcb_window_t> managedWindows(const Connection& connection) {
    const xcb_atom_t clientList = connection.atom("_NET_CLIENT_LIST");
    if (clientList != XCB_ATOM_NONE) {
        const auto list = replyOf(xcb_get_property_reply, connection.get(),
                                  xcb_get_property(connection.get(), 0, connection.root(), clientList,
                                                   XCB_ATOM_WINDOW, 0, kMaximumWindowListLength));
        if (list && list->format == 32 && list->type == XCB_ATOM_WINDOW && list->bytes_after == 0) {
            const auto* items = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
            return {items, items + xcb_get_property_value_length(list.get()) / 4};
        }
    }
    const auto tree = replyOf(xcb_query_tree_reply, connection.get(), xcb_query_tree(connection.get(), connection.root()));
    if (!tree) {
        return {};
    }
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = std::min<int>(xcb_query_tree_children_length(tree.get()), kMaximumWindowListLength);
    return {children, children + count};
}

std::optional<std::vector<CaptureWindow>> readWindows(const std::string& displayName,
                                                       const std::string& ownBundleIdentifier) {
    const Connection connection(displayName);
    if (!connection.isOpen()) {
        return std::nullopt;
    }
    const xcb_atom_t pidAtom = connection.atom("_NET_WM_PID");
    const std::vector<xcb_window_t> windows = managedWindows(connection);
    // Every request first, then every reply: one wait for all of them.
    std::vector<xcb_get_property_cookie_t> cookies;
    cookies.reserve(windows.size());
    for (const xcb_window_t window : windows) {
        cookies.push_back(xcb_get_property(connection.get(), 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1));
    }
    std::vector<CaptureWindow> result;
    result.reserve(windows.size());
    const std::int32_t ownProcess = ::getpid();
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const auto pid = replyOf(xcb_get_property_reply, connection.get(), cookies[i]);
        CaptureWindow window{windows[i], std::nullopt};
        if (pid && pid->format == 32 && pid->type == XCB_ATOM_CARDINAL) {
            const auto* items = static_cast<const std::uint32_t*>(xcb_get_property_value(pid.get()));
            const std::span<const std::uint32_t> values(items, xcb_get_property_value_length(pid.get()) / 4);
            if (x11::decodeProcessIdentifier(values) == ownProcess) {
                window.owningBundleIdentifier = ownBundleIdentifier;
            }
        }
        result.push_back(std::move(window));
    }
    if (!connection.isOpen()) {
        return std::nullopt;
    }
    return result;
}

// A shared-memory segment that the X server writes grabs into.
class SharedSegment {
  public:
    SharedSegment(xcb_connection_t* connection, std::size_t size) : connection_(connection) {
        const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_shm_id);
        if (extension == nullptr || extension->present == 0) {
            return;
        }
        const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (id < 0) {
            return;
        }
        void* address = shmat(id, nullptr, 0);
        if (address == reinterpret_cast<void*>(-1)) {
            shmctl(id, IPC_RMID, nullptr);
            return;
        }
        segment_ = xcb_generate_id(connection);
        xcb_generic_error_t* error = xcb_request_check(connection, xcb_shm_attach_checked(connection, segment_, id, 0));
        // Marked for removal at once: it goes when both sides have detached, also if this process dies.
        shmctl(id, IPC_RMID, nullptr);
        if (error != nullptr) {
            std::free(error);
            shmdt(address);
            return;
        }
        address_ = static_cast<std::uint8_t*>(address);
    }
    ~SharedSegment() {
        if (address_ != nullptr) {
            xcb_shm_detach(connection_, segment_);
            xcb_flush(connection_);
            shmdt(address_);
        }
    }
    SharedSegment(const SharedSegment&) = delete;
    SharedSegment& operator=(const SharedSegment&) = delete;

    bool isAttached() const { return address_ != nullptr; }
    xcb_shm_seg_t segment() const { return segment_; }
    const std::uint8_t* data() const { return address_; }

  private:
    xcb_connection_t* connection_;
    xcb_shm_seg_t segment_ = 0;
    std::uint8_t* address_ = nullptr;
};

bool intersects(const CaptureDisplay& display, int x, int y, int width, int height) {
    return x < display.x + display.width && display.x < x + width && y < display.y + display.height &&
           display.y < y + height;
}

// The state of one stream. Its ticks run on the stream's queue, each holding it, so that it is released
// there by the tick that finds the stream stopped.
class StreamSession : public std::enable_shared_from_this<StreamSession> {
  public:
    StreamSession(std::string displayName, CaptureContentFilter filter, CaptureStreamConfiguration configuration,
                  std::shared_ptr<CaptureStreamOutput> output, std::shared_ptr<SerialQueue> queue,
                  MainQueue& mainQueue)
        : displayName_(std::move(displayName)),
          filter_(std::move(filter)),
          configuration_(configuration),
          output_(std::move(output)),
          queue_(std::move(queue)),
          mainQueue_(mainQueue) {}

    void start(std::function<void(bool)> completion) {
        const auto queue = queue_.lock();
        if (!queue) {
            mainQueue_.post([completion = std::move(completion)] {
                if (completion) {
                    completion(false);
                }
            });
            return;
        }
        queue->async([self = shared_from_this(), completion = std::move(completion)] {
            const bool started = !self->stopped_ && self->connect();
            self->mainQueue_.post([completion, started] {
                if (completion) {
                    completion(started);
                }
            });
            if (started) {
                self->tick();
            }
        });
    }

    void stop(std::function<void()> completion) {
        stopped_ = true;
        // Behind a tick that is running or queued: once this runs, no output call begins.
        const auto queue = queue_.lock();
        if (!queue) {
            if (completion) {
                mainQueue_.post(std::move(completion));
            }
            return;
        }
        queue->async([&mainQueue = mainQueue_, completion = std::move(completion)] {
            if (completion) {
                mainQueue.post(completion);
            }
        });
    }

  private:
    bool connect() {
        const CaptureDisplay& display = filter_.display;
        if (display.width < 1 || display.height < 1 || configuration_.width < 1 || configuration_.height < 1) {
            return false;
        }
        connection_ = std::make_unique<Connection>(displayName_);
        if (!connection_->isOpen() || !hasBgrxRootVisual(*connection_)) {
            connection_.reset();
            return false;
        }
        previous_ = BgrxImage::ofSize(display.width, display.height);
        shared_ = std::make_unique<SharedSegment>(connection_->get(), previous_.pixels.size());
        return true;
    }

    void tick() {
        if (stopped_) {
            return;
        }
        const auto queue = queue_.lock();
        if (!queue) {
            return;
        }
        queue->asyncAfter(configuration_.minimumFrameInterval, [self = shared_from_this()] { self->tick(); });
        if (!output_->streamMayCaptureFrame() || isExcludedWindowOverDisplay()) {
            owesNewPicture_ = true;
            return;
        }
        const std::uint8_t* grabbed = grab();
        if (grabbed == nullptr) {
            if (!connection_->isOpen()) {
                stopped_ = true;
                output_->streamDidStopWithError();
            }
            return;
        }
        const std::size_t size = previous_.pixels.size();
        if (hasPrevious_ && !owesNewPicture_ && std::memcmp(grabbed, previous_.pixels.data(), size) == 0) {
            output_->streamDidOutputFrame(CapturedFrame{CapturedFrame::Status::idle, nullptr});
            return;
        }
        std::memcpy(previous_.pixels.data(), grabbed, size);
        hasPrevious_ = true;
        owesNewPicture_ = false;
        output_->streamDidOutputFrame(CapturedFrame{
            CapturedFrame::Status::complete, scaler_.scale(previous_, configuration_.width, configuration_.height)});
    }

    // Whether one of the filter's windows shows over the display: a root grab cannot leave it out.
    bool isExcludedWindowOverDisplay() {
        xcb_connection_t* c = connection_->get();
        struct Requests {
            xcb_get_window_attributes_cookie_t attributes;
            xcb_get_geometry_cookie_t geometry;
            xcb_translate_coordinates_cookie_t position;
        };
        std::vector<Requests> requests;
        requests.reserve(filter_.excludedWindowIDs.size());
        for (const std::uint32_t window : filter_.excludedWindowIDs) {
            requests.push_back(Requests{xcb_get_window_attributes(c, window), xcb_get_geometry(c, window),
                                        xcb_translate_coordinates(c, window, connection_->root(), 0, 0)});
        }
        bool covered = false;
        for (const Requests& request : requests) {
            const auto attributes = replyOf(xcb_get_window_attributes_reply, c, request.attributes);
            const auto geometry = replyOf(xcb_get_geometry_reply, c, request.geometry);
            const auto position = replyOf(xcb_translate_coordinates_reply, c, request.position);
            if (attributes && geometry && position && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                intersects(filter_.display, position->dst_x, position->dst_y, geometry->width, geometry->height)) {
                covered = true;
            }
        }
        return covered;
    }

    // The display's pixels, rows packed tight, or none when the grab failed.
    const std::uint8_t* grab() {
        xcb_connection_t* c = connection_->get();
        const CaptureDisplay& d = filter_.display;
        const std::size_t size = previous_.pixels.size();
        if (shared_->isAttached()) {
            const auto reply = replyOf(
                xcb_shm_get_image_reply, c,
                xcb_shm_get_image(c, connection_->root(), static_cast<std::int16_t>(d.x), static_cast<std::int16_t>(d.y),
                                  static_cast<std::uint16_t>(d.width), static_cast<std::uint16_t>(d.height),
                                  ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, shared_->segment(), 0));
            return reply && reply->size >= size ? shared_->data() : nullptr;
        }
        fallback_ = replyOf(xcb_get_image_reply, c,
                            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, connection_->root(),
                                          static_cast<std::int16_t>(d.x), static_cast<std::int16_t>(d.y),
                                          static_cast<std::uint16_t>(d.width), static_cast<std::uint16_t>(d.height), ~0u));
        if (!fallback_ || static_cast<std::size_t>(xcb_get_image_data_length(fallback_.get())) < size) {
            return nullptr;
        }
        return xcb_get_image_data(fallback_.get());
    }

    const std::string displayName_;
    const CaptureContentFilter filter_;
    const CaptureStreamConfiguration configuration_;
    const std::shared_ptr<CaptureStreamOutput> output_;
    // Held weakly: its scheduled ticks hold the session.
    const std::weak_ptr<SerialQueue> queue_;
    MainQueue& mainQueue_;
    std::atomic<bool> stopped_{false};

    // On the stream's queue only.
    std::unique_ptr<Connection> connection_;
    std::unique_ptr<SharedSegment> shared_;
    ReplyPointer<xcb_get_image_reply_t> fallback_{nullptr, &std::free};
    BgrxImage previous_;
    RecyclingScaler scaler_;
    bool hasPrevious_ = false;
    bool owesNewPicture_ = false;
};

class X11CaptureStream final : public CaptureStream {
  public:
    explicit X11CaptureStream(std::shared_ptr<StreamSession> session) : session_(std::move(session)) {}
    ~X11CaptureStream() override { session_->stop({}); }

    void startCapture(std::function<void(bool)> completion) override { session_->start(std::move(completion)); }
    void stopCapture(std::function<void()> completion) override { session_->stop(std::move(completion)); }

  private:
    std::shared_ptr<StreamSession> session_;
};

}  // namespace

X11ScreenCapture::X11ScreenCapture(ScreenList& screens, MainQueue& mainQueue, WorkQueue& contentQueue,
                                   std::string ownBundleIdentifier, std::string displayName)
    : screens_(screens),
      mainQueue_(mainQueue),
      contentQueue_(contentQueue),
      ownBundleIdentifier_(std::move(ownBundleIdentifier)),
      displayName_(std::move(displayName)) {}

void X11ScreenCapture::getShareableContent(std::function<void(std::optional<ShareableContent>)> completion) {
    ShareableContent content;
    for (const ScreenDescription& screen : screens_.screens()) {
        const Rect& frame = screen.pixelFrame;
        if (screen.displayID && frame.width >= 1 && frame.height >= 1) {
            content.displays.push_back(CaptureDisplay{*screen.displayID, static_cast<int>(frame.x),
                                                      static_cast<int>(frame.y), static_cast<int>(frame.width),
                                                      static_cast<int>(frame.height)});
        }
    }
    contentQueue_.async([content = std::move(content), completion = std::move(completion), &mainQueue = mainQueue_,
                         displayName = displayName_, ownBundleIdentifier = ownBundleIdentifier_]() mutable {
        std::optional<ShareableContent> result;
        if (auto windows = readWindows(displayName, ownBundleIdentifier)) {
            content.windows = std::move(*windows);
            result = std::move(content);
        }
        mainQueue.post([completion = std::move(completion), result = std::move(result)]() mutable {
            completion(std::move(result));
        });
    });
}

std::shared_ptr<CaptureStream> X11ScreenCapture::makeStream(const CaptureContentFilter& filter,
                                                            const CaptureStreamConfiguration& configuration,
                                                            std::shared_ptr<CaptureStreamOutput> output,
                                                            std::shared_ptr<SerialQueue> queue) {
    if (!output || !queue) {
        return nullptr;
    }
    return std::make_shared<X11CaptureStream>(std::make_shared<StreamSession>(
        displayName_, filter, configuration, std::move(output), std::move(queue), mainQueue_));
}

}  // namespace zovovazi
