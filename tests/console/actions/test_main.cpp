// The record actions' tests run with a QApplication, on the offscreen
// platform unless the environment names another.
#include <QApplication>

#include <gtest/gtest.h>

// Qt Multimedia's PulseAudio back end keeps libpulse's context and main loop
// until the process ends and never frees them: not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpulse.so\n"; }

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
