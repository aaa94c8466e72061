#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

namespace zovovazi {

// A Boolean property of a D-Bus properties dictionary; none when it is missing or not a Boolean.
inline std::optional<bool> booleanProperty(const QVariantMap& properties, const QString& name) {
    const auto found = properties.constFind(name);
    if (found == properties.constEnd() || found->metaType().id() != QMetaType::Bool) {
        return std::nullopt;
    }
    return found->toBool();
}

}  // namespace zovovazi
