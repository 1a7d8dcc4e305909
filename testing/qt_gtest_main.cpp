// Test main for code that needs a Qt application object. Widget tests run
// offscreen unless the caller chose a platform (for example xcb under Xvfb).
#include <QApplication>
#include <cstdlib>

#include <gtest/gtest.h>

#include "testing/temp_dir/test_root.h"

int main(int argc, char** argv) {
    // Before the application object: its platform and settings read HOME and the XDG folders.
    testkit::enterTestRoot();
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
