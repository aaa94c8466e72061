#include "platform/linux/AtspiAccessibilityTree.h"

#include <atspi/atspi.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zovovazi {

namespace {

// Text contents are read up to this many characters; a slide counter comes well within them.
constexpr gint kMaximumTextCharacters = 4096;

// The log domain of the library's messages, and the levels that it writes out.
constexpr const char* kLibraryLogDomain = "dbind";
constexpr auto kShownLogLevels = static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE |
                                                             G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG);

// A call that took about the whole timeout was not answered (the bus's own clock may end it a little early).

struct ObjectRelease {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using ObjectRef = std::unique_ptr<T, ObjectRelease>;

struct StringRelease {
    void operator()(gchar* text) const { g_free(text); }
};
using OwnedString = std::unique_ptr<gchar, StringRelease>;

// The value written as its shortest decimal form ("3", "2.5").
std::string numberText(double value) {
    std::array<char, 32> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return error == std::errc() ? std::string(buffer.data(), end) : std::string();
}

// The reading of one tree: whether its application still answers, and how many elements it may still read.
// The library reports some failed calls no differently from empty answers, so the time a call took is what
// tells that the application stopped answering.
class TreeReading {
  public:
    // A call that takes 90 % of the library's timeout or more counts as unanswered.
    explicit TreeReading(std::chrono::milliseconds callTimeout) : unansweredAfter_(callTimeout * 9 / 10) {}

    // The call's answer; the empty value of its type (zero, null) once the application stopped answering.
    template <typename Call>
    auto ask(Call&& call) -> decltype(call()) {
        if (!answering_) {
            return {};
        }
        const auto start = std::chrono::steady_clock::now();
        auto answer = call();
        if (std::chrono::steady_clock::now() - start >= unansweredAfter_) {
            answering_ = false;
        }
        return answer;
    }

    // A text the library hands over, from a call that reports its failure as an error; none when it failed
    // (the library may still hand over an empty text then).
    template <typename Call>
    std::optional<std::string> text(Call&& call) {
        GError* error = nullptr;
        const OwnedString owned(ask([&call, &error] { return call(&error); }));
        if (error != nullptr) {
            g_error_free(error);
            return std::nullopt;
        }
        return owned ? std::optional<std::string>(owned.get()) : std::nullopt;
    }

    // The children of the object in their order, as many as the tree may still read: the desktop's are
    // applications, an application's are its top-level windows.
    std::vector<ObjectRef<AtspiAccessible>> children(AtspiAccessible* parent) {
        std::vector<ObjectRef<AtspiAccessible>> result;
        const gint count = ask([parent] { return atspi_accessible_get_child_count(parent, nullptr); });
        for (gint index = 0; index < count && elementsLeft_ > 0; ++index) {
            --elementsLeft_;
            ObjectRef<AtspiAccessible> child(
                ask([parent, index] { return atspi_accessible_get_child_at_index(parent, index, nullptr); }));
            if (child) {
                result.push_back(std::move(child));
            }
        }
        return result;
    }

    bool hasState(AtspiAccessible* accessible, AtspiStateType state) {
        const ObjectRef<AtspiStateSet> states(
            ask([accessible] { return atspi_accessible_get_state_set(accessible); }));
        return states && atspi_state_set_contains(states.get(), state);
    }

    AtspiRole role(AtspiAccessible* accessible) {
        return ask([accessible] { return atspi_accessible_get_role(accessible, nullptr); });
    }

  private:
    std::chrono::steady_clock::duration unansweredAfter_;
    bool answering_ = true;
    int elementsLeft_ = AtspiAccessibilityTree::kMaximumElementsRead;
};

class AtspiElement final : public AccessibilityElement {
  public:
    AtspiElement(std::shared_ptr<TreeReading> reading, ObjectRef<AtspiAccessible> accessible)
        : reading_(std::move(reading)), accessible_(std::move(accessible)) {}

    std::optional<std::string> text(ElementText attribute) const override {
        AtspiAccessible* accessible = accessible_.get();
        switch (attribute) {
            case ElementText::title:
                return reading_->text(
                    [accessible](GError** error) { return atspi_accessible_get_name(accessible, error); });
            case ElementText::value:
                return contents();
            case ElementText::description:
                return reading_->text([accessible](GError** error) {
                    return atspi_accessible_get_description(accessible, error);
                });
            case ElementText::help:
#ifdef ZOVOVAZI_ATSPI_HAS_HELP_TEXT
                return reading_->text([accessible](GError** error) {
                    return atspi_accessible_get_help_text(accessible, error);
                });
#else
                // This version of the library reads no help texts.
                return std::nullopt;
#endif
        }
        return std::nullopt;
    }

    std::vector<std::shared_ptr<const AccessibilityElement>> children() const override {
        std::vector<std::shared_ptr<const AccessibilityElement>> result;
        for (ObjectRef<AtspiAccessible>& child : reading_->children(accessible_.get())) {
            if (reading_->hasState(child.get(), ATSPI_STATE_SHOWING) &&
                reading_->role(child.get()) != ATSPI_ROLE_MENU_BAR) {
                result.push_back(std::make_shared<AtspiElement>(reading_, std::move(child)));
            }
        }
        return result;
    }

  private:
    // The text contents, else the current value.
    std::optional<std::string> contents() const {
        AtspiAccessible* accessible = accessible_.get();
        if (const ObjectRef<AtspiText> text(
                reading_->ask([accessible] { return atspi_accessible_get_text_iface(accessible); }));
            text) {
            const gint count =
                reading_->ask([&text] { return atspi_text_get_character_count(text.get(), nullptr); });
            const gint end = std::clamp(count, 0, kMaximumTextCharacters);
            return reading_->text(
                [&text, end](GError** error) { return atspi_text_get_text(text.get(), 0, end, error); });
        }
        if (const ObjectRef<AtspiValue> value(
                reading_->ask([accessible] { return atspi_accessible_get_value_iface(accessible); }));
            value) {
            const std::optional<double> number = reading_->ask([&value]() -> std::optional<double> {
                GError* error = nullptr;
                const gdouble current = atspi_value_get_current_value(value.get(), &error);
                if (error != nullptr) {
                    g_error_free(error);
                    return std::nullopt;
                }
                return current;
            });
            if (number) {
                return numberText(*number);
            }
        }
        return std::nullopt;
    }

    std::shared_ptr<TreeReading> reading_;
    ObjectRef<AtspiAccessible> accessible_;
};

}  // namespace

std::unique_ptr<AtspiAccessibilityTree> AtspiAccessibilityTree::open(std::chrono::milliseconds callTimeout) {
    // The library connects once per process and cannot connect again after a start without a bus, on which
    // its first call would end the process: it is started only once a bus has been reached.
    static bool connected = false;
    if (!connected && !atspi_is_initialized()) {
        // The library's warnings (no bus to be found, an application's odd answer) are not shown, like every
        // failed read.
        static const guint silenced = g_log_set_handler(
            kLibraryLogDomain, kShownLogLevels, [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {},
            nullptr);
        static_cast<void>(silenced);
        connected = atspi_get_a11y_bus() != nullptr && atspi_init() == 0;
    }
    if (!connected) {
        return nullptr;
    }
    // No longer wait for applications that registered only recently: every call has the one timeout.
    atspi_set_timeout(static_cast<gint>(callTimeout.count()), -1);
    return std::unique_ptr<AtspiAccessibilityTree>(new AtspiAccessibilityTree(callTimeout));
}

std::shared_ptr<const AccessibilityElement> AtspiAccessibilityTree::focusedWindow(
    std::int32_t processIdentifier) {
    if (processIdentifier <= 0) {
        return nullptr;
    }
    const ObjectRef<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop) {
        return nullptr;
    }
    auto reading = std::make_shared<TreeReading>(callTimeout_);
    for (ObjectRef<AtspiAccessible>& application : reading->children(desktop.get())) {
        const guint process = reading->ask(
            [&application] { return atspi_accessible_get_process_id(application.get(), nullptr); });
        if (process != static_cast<guint>(processIdentifier)) {
            continue;
        }
        for (ObjectRef<AtspiAccessible>& window : reading->children(application.get())) {
            if (reading->hasState(window.get(), ATSPI_STATE_ACTIVE)) {
                return std::make_shared<AtspiElement>(reading, std::move(window));
            }
        }
    }
    return nullptr;
}

}  // namespace zovovazi
