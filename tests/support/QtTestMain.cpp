#include <QApplication>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

// Test executables that use Qt share one application object, which lives exactly as long as main(). Listing
// the tests needs no application, so test discovery also works where the platform is not available.
int main(int argc, char** argv) {
    bool listingOnly = false;
    for (int i = 1; i < argc; ++i) {
        listingOnly = listingOnly || std::strcmp(argv[i], "--gtest_list_tests") == 0;
    }
    std::unique_ptr<QApplication> application;
    if (!listingOnly) {
        application = std::make_unique<QApplication>(argc, argv);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
