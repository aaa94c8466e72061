#include <QApplication>

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <memory>

#ifdef ZOVOVAZI_TEST_OWN_DISPLAY
#include "tests/support/XvfbServer.h"
#endif

// Test executables that use Qt share one application object, which lives exactly as long as main(). Listing
// the tests needs no application, so test discovery also works where the platform is not available.
int main(int argc, char** argv) {
    bool listingOnly = false;
    for (int i = 1; i < argc; ++i) {
        listingOnly = listingOnly || std::strcmp(argv[i], "--gtest_list_tests") == 0;
    }
#ifdef ZOVOVAZI_TEST_OWN_DISPLAY
    // A display nobody else draws on or clicks into; it must outlive the application's connection to it.
    std::unique_ptr<zovovazi::testing::XvfbServer> display;
    if (!listingOnly) {
#ifdef ZOVOVAZI_TEST_DISPLAY_WITHOUT_XTEST
        display = std::make_unique<zovovazi::testing::XvfbServer>(std::vector<std::string>{"-tst"});
#else
        display = std::make_unique<zovovazi::testing::XvfbServer>();
#endif
        if (!display->isRunning()) {
            return 1;
        }
        ::setenv("DISPLAY", display->displayName().c_str(), 1);
    }
#endif
    std::unique_ptr<QApplication> application;
    if (!listingOnly) {
        application = std::make_unique<QApplication>(argc, argv);
    }
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    application.reset();
    return result;
}
