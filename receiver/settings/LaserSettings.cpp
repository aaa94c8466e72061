#include "receiver/MacBluetoothReceiver.h"

// The laser and cat settings. Each setter publishes the value, stores it, applies it to the overlay, reports
// it as the last action (at once, also while a menu is open) and, when asked, shows it in a short
// demonstration, in that order: the demonstration runs with the new setting in force.
namespace zovovazi {

namespace {

constexpr std::uint64_t kTrailDemoDurationNs = 1'900'000'000;
constexpr std::uint64_t kCatwhirlDemoDurationNs = 2'400'000'000;

}  // namespace

void MacBluetoothReceiver::setLaserColor(LaserColorPreset preset, bool showDemo) {
    if (published_.selectedLaserColor != preset) {
        publish(&PublishedValues::selectedLaserColor, preset);
    }
    services_.defaults.setString(kLaserColorPresetDefaultsKey, preset.rawValue());
    laserOverlay_->setColorPreset(preset, showDemo && published_.isReceiverEnabled);
    setLastAction("Laser Color: " + std::string(preset.displayName()), true);
}

void MacBluetoothReceiver::setLaserTrailsEnabled(bool enabled, bool showDemo) {
    if (published_.isLaserTrailsEnabled != enabled) {
        publish(&PublishedValues::isLaserTrailsEnabled, enabled);
    }
    services_.defaults.setBoolean(kLaserTrailsEnabledDefaultsKey, enabled);
    LaserTrailController& trail = laserOverlay_->laserTrail();
    trail.isEnabled = enabled;
    if (!enabled) {
        trail.clearImmediately();
        setLastAction("Laser Trails: Off", true);
        return;
    }
    setLastAction("Laser Trails: On (" + published_.selectedLaserTrailStyle.menuTitle() + ")", true);
    if (showDemo && published_.isReceiverEnabled) {
        laserOverlay_->showBriefLaserDemo(kTrailDemoDurationNs, true);
    }
}

void MacBluetoothReceiver::setLaserTrailStyle(LaserTrailStyle style, bool showDemo) {
    if (published_.selectedLaserTrailStyle != style) {
        publish(&PublishedValues::selectedLaserTrailStyle, style);
    }
    services_.defaults.setString(kLaserTrailStyleDefaultsKey, style.rawValue());
    LaserTrailController& trail = laserOverlay_->laserTrail();
    // Also for the style already chosen: the trail on screen goes.
    trail.clearImmediately();
    trail.style = style;
    // Choosing a style turns the trails on.
    if (!published_.isLaserTrailsEnabled) {
        publish(&PublishedValues::isLaserTrailsEnabled, true);
        services_.defaults.setBoolean(kLaserTrailsEnabledDefaultsKey, true);
        trail.isEnabled = true;
    }
    setLastAction("Trail Style: " + style.menuTitle(), true);
    if (showDemo && published_.isReceiverEnabled) {
        laserOverlay_->showBriefLaserDemo(kTrailDemoDurationNs, true);
    }
}

void MacBluetoothReceiver::setCatwhirlEnabled(bool enabled, bool showDemo) {
    if (published_.isCatwhirlEnabled != enabled) {
        publish(&PublishedValues::isCatwhirlEnabled, enabled);
    }
    services_.defaults.setBoolean(kCatwhirlEnabledDefaultsKey, enabled);
    CatwhirlCatController& cat = laserOverlay_->catwhirl();
    cat.isEnabled = enabled;
    if (!enabled) {
        cat.resetImmediately();
        setLastAction("Catwhirl Mode: Off", true);
        return;
    }
    setLastAction("Catwhirl Mode: On", true);
    if (showDemo && published_.isReceiverEnabled) {
        laserOverlay_->showBriefLaserDemo(kCatwhirlDemoDurationNs, true);
    }
}

}  // namespace zovovazi
