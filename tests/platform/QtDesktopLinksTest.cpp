/*
 * Passes addresses to QtDesktopLinks and records which of them reach QDesktopServices. A recording
 * object is registered as handler for the schemes under test, so nothing is opened on the real
 * desktop. The last test covers paths that the file manager is not asked to reveal.
 */
#include "platform/qt/QtDesktopLinks.h"

#include <QDesktopServices>
#include <QObject>
#include <QUrl>

#include <gtest/gtest.h>

namespace zovovazi {
namespace {

// Stands in for the desktop's opener of the schemes it is registered for.
class RecordingOpener final : public QObject {
    Q_OBJECT

  public:
    QList<QUrl> opened;

  public slots:
    // Has to be a slot, since QDesktopServices calls its handler by name through the meta-object
    // system.
    void open(const QUrl& url) { opened << url; }
};

TEST(QtDesktopLinksTest, OnlyWebAndFileAddressesReachTheDesktop) {
    RecordingOpener opener;
    const QStringList schemes = {"https", "http", "file", "ftp", "javascript", "x-apple.systempreferences"};
    // The schemes that should be refused get the handler too, so that an address wrongly passed on
    // is recorded.
    for (const QString& scheme : schemes) {
        QDesktopServices::setUrlHandler(scheme, &opener, "open");
    }
    struct Case {
        const char* address;
        bool opened;
    };
    QtDesktopLinks links;
    // Only https with a host and file with an absolute path are opened; plain http is refused. The
    // scheme is matched without regard to case.
    for (const Case& c : {
             Case{"https://zovovazi.net", true},
             Case{"HTTPS://zovovazi.net/help", true},
             Case{"file:///usr/share/doc", true},
             Case{"x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility", false},
             Case{"x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture", false},
             Case{"x-apple.systempreferences:com.apple.preference.security?Privacy_Automation", false},
             Case{"http://zovovazi.net", false},
             Case{"ftp://zovovazi.net", false},
             Case{"javascript:alert(1)", false},
             Case{"https://", false},
             Case{"file:relative/path", false},
             Case{"", false},
             Case{"zovovazi.net", false},
         }) {
        SCOPED_TRACE(c.address);
        opener.opened.clear();
        EXPECT_EQ(links.openURL(c.address), c.opened);
        // Checked beside the return value, so that a refusal which opens the address anyway, or an
        // address opened twice, fails.
        EXPECT_EQ(opener.opened.size(), c.opened ? 1 : 0);
    }
    // The registrations are global and refer to the local opener, so they are removed before it
    // goes out of scope.
    for (const QString& scheme : schemes) {
        QDesktopServices::unsetUrlHandler(scheme);
    }
}

TEST(QtDesktopLinksTest, OnlyAnAbsolutePathIsRevealed) {
    QtDesktopLinks links;
    EXPECT_FALSE(links.revealInFileManager(""));
    EXPECT_FALSE(links.revealInFileManager("relative/zovovazi-receiver"));
}

}  // namespace
}  // namespace zovovazi

#include "QtDesktopLinksTest.moc"
