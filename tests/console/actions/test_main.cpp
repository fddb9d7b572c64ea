// The record actions' tests run with a QApplication, on the offscreen
// platform unless the environment names another, and with a PulseAudio
// daemon of their own.
#include <QApplication>

#include <gtest/gtest.h>

#include "tests/console/actions/sound_capture.h"

// Qt Multimedia's PulseAudio back end keeps libpulse's context and main loop
// until the process ends and never frees them: not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpulse.so\n"; }

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    // The sound server comes first: Qt Multimedia stays with the first one it
    // meets, and any window with a player meets one. A child run that must
    // have none says so; listing the tests needs none.
    if (qEnvironmentVariableIsEmpty("QV_NO_SOUND_CHILD") && !GTEST_FLAG_GET(list_tests))
        qvconsole::test::PulseSink::Shared();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
