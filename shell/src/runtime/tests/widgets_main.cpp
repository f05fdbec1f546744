#include <QApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

// Windows hold web views: the engine needs a widget application with shared GL contexts.
int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    // Profiles and caches go to a test folder, not the user's own.
    QStandardPaths::setTestModeEnabled(true);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
