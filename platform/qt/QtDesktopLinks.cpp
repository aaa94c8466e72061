/*
 * Opens addresses and reveals files through the Qt desktop services and the session bus. Addresses
 * are filtered before they reach the opener. A reveal is sent without blocking, and its reply,
 * handled later on the event loop, decides whether the folder has to be opened after all.
 */
#include "platform/qt/QtDesktopLinks.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

namespace zovovazi {

namespace {

// How long the file manager may take to answer, also when the bus has to start it first.
constexpr int kFileManagerReplyTimeoutMilliseconds = 10'000;

// The folder is the path's parent: /home/a/b.txt opens /home/a.
bool openFolderOf(const QString& file) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(file).absolutePath()));
}

}  // namespace

bool QtDesktopLinks::openURL(const std::string& address) {
    const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
    if (!url.isValid()) {
        return false;
    }
    // QUrl lowercases the scheme, so HTTPS passes too. An https address without a host and a
    // relative one such as file:notes.txt are refused.
    const bool web = url.scheme() == QLatin1String("https") && !url.host().isEmpty();
    const bool file = url.isLocalFile() && QFileInfo(url.toLocalFile()).isAbsolute();
    if (!web && !file) {
        return false;
    }
    return QDesktopServices::openUrl(url);
}

bool QtDesktopLinks::revealInFileManager(const std::string& path) {
    const QString file = QString::fromStdString(path);
    if (file.isEmpty() || !QFileInfo(file).isAbsolute()) {
        return false;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return openFolderOf(file);
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of URIs, so even a single file goes in a list.
    call << QStringList{QUrl::fromLocalFile(file).toString()} << QString();
    // The watcher has no parent and deletes itself in its handler. An error, which includes a
    // timeout or a missing service, opens the folder after this method has returned true, so that
    // result reaches no caller.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kFileManagerReplyTimeoutMilliseconds));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [file](QDBusPendingCallWatcher* finished) {
                         if (finished->isError()) {
                             openFolderOf(file);
                         }
                         finished->deleteLater();
                     });
    return true;
}

}  // namespace zovovazi
