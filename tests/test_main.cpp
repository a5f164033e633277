#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Widget tests need an application object; the offscreen platform needs no display.
// The whole test program, and every program it starts, gets a program folder of its
// own: nothing is written beside the built programs, and two test programs running
// at once never share a record or a settings file.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QTemporaryDir home;
    qputenv("BRAXEL_HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
