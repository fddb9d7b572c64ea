// Sound through a PulseAudio null sink of the test's own: the built-in
// player's output for an A-law and a PCM recording, recorded from the sink's
// monitor, correlates with sox's decode of the same file; a live stream
// plays until StopLineListening, which then sets `ev`.
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

#include "console/records/actions/live_audio.h"
#include "console/records/actions/player_form.h"
#include "tests/console/actions/fake_server.h"
#include "tests/console/actions/sound_capture.h"
#include "tests/console/actions/test_support.h"
#include "tests/console/actions/wav_fixtures.h"

namespace qvconsole {
namespace {

using namespace std::chrono_literals;

TEST(BuiltInPlayer, PlaysALawAndPcmRecordingsAsSoxDecodesThem) {
    test::PulseSink& pulse = test::PulseSink::Shared();
    ASSERT_TRUE(pulse.ok()) << pulse.error().toStdString();
    QTemporaryDir dir;
    TForm4 form;
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {{"A-law", test::AlawRecording(2)}, {"PCM", test::PcmRecording(2)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = dir.filePath(QString("%1.wav").arg(c.name));
        { std::ofstream(file.toStdString(), std::ios::binary) << c.bytes; }
        ASSERT_TRUE(pulse.StartRecording());
        QTest::qWait(300);
        ASSERT_TRUE(form.Play(file));
        EXPECT_TRUE(form.isVisible());
        ASSERT_TRUE(test::WaitFor([&] { return form.player->playbackState() == QMediaPlayer::PlayingState; }))
            << form.player->errorString().toStdString();
        ASSERT_TRUE(test::WaitFor([&] { return form.player->mediaStatus() == QMediaPlayer::EndOfMedia; }, 60000))
            << form.player->errorString().toStdString();
        QTest::qWait(1000);
        const auto captured = pulse.StopRecording();
        const auto reference = test::SoxDecode(file);
        ASSERT_GE(reference.size(), 16000u);
        // Pieces of 0.1 s along the chirp, found in their order: the
        // recording's own sound, at its own pitch. A reversed chirp (the
        // same frequencies in the other order) is not.
        ASSERT_GT(captured.size(), 8000u);
        if (const char* dump = std::getenv("QV_DUMP_CAPTURE")) {
            std::ofstream(std::string(dump) + c.name + ".raw", std::ios::binary)
                .write(reinterpret_cast<const char*>(captured.data()), static_cast<std::streamsize>(captured.size() * 2));
        }
        // A loaded machine may drop a few milliseconds into some pieces.
        EXPECT_GE(test::MatchedPieces(captured, reference, 10, 800, 0.8), 5u);
        const std::vector<std::int16_t> reversed(reference.rbegin(), reference.rend());
        EXPECT_LE(test::MatchedPieces(captured, reversed, 10, 800, 0.8), 1u);
        EXPECT_EQ(form.TrackBar1->maximum(), static_cast<int>(form.player->duration()));
        if (std::string(c.name) == "PCM") {
            {
        const char* shots = QV_SCREENSHOT_DIR;
                QDir().mkpath(shots);
                EXPECT_TRUE(form.grab().save(QString(shots) + "/player.png"));
            }
        }
        form.CloseMedia();
    }
}

TEST(BuiltInPlayer, PositionsAreShownAsMinutesAndSeconds) {
    const std::pair<long long, const char*> cases[] = {
        {0, "00:00"}, {9, "00:09"}, {65, "01:05"}, {3599, "59:59"}, {3600, "01:00:00"}, {3725, "01:02:05"}};
    for (const auto& [s, text] : cases) EXPECT_EQ(FormatPlayerTime(s), text);
}

TEST(BuiltInPlayer, AG729aRecordingIsDecodedToPcmFirst) {
    // 10 frames of 10 bytes: G.729A in a network recording's header.
    std::string audio(100, '\0');
    for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<char>(i * 37);
    auto header = qv::NetworkWavHeader(qv::audio::kTagG729a, static_cast<std::uint32_t>(audio.size()));
    ASSERT_TRUE(header);
    QTemporaryDir dir;
    const QString file = dir.filePath("rec.wav");
    { std::ofstream(file.toStdString(), std::ios::binary) << test::Bytes(*header) << audio; }
    auto playable = PlayableFile(file);
    ASSERT_TRUE(playable) << playable.error().message;
    EXPECT_EQ(*playable, file + ".pcm.wav");
    QFile decoded(*playable);
    ASSERT_TRUE(decoded.open(QIODevice::ReadOnly));
    const QByteArray bytes = decoded.readAll();
    auto info = qv::ParseWavHeader(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                                 static_cast<std::size_t>(bytes.size())));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->format.formatTag, qv::audio::kTagPcm);
    EXPECT_EQ(info->format.bitsPerSample, 16);
    EXPECT_EQ(info->dataSize, 10u * 80 * 2);  // 80 samples a frame
    EXPECT_EQ(PlayableFile(dir.filePath("none.wav")).has_value(), false);
    const QString pcm = dir.filePath("pcm.wav");
    { std::ofstream(pcm.toStdString(), std::ios::binary) << test::PcmRecording(0.1); }
    auto same = PlayableFile(pcm);
    ASSERT_TRUE(same);
    EXPECT_EQ(*same, pcm);
}

TEST(LiveAudio, BlocksAreDecodedTo16BitStereo) {
    const std::uint8_t pcm[] = {128, 255, 0};
    EXPECT_EQ(DecodeListenBlock(pcm, true), (std::vector<std::int16_t>{0, 0, 127 * 256, 127 * 256, -128 * 256, -128 * 256}));
    const std::uint8_t alaw[] = {0xD5, 0x55, 0xAA, 0x2A};
    std::vector<std::int16_t> expected;
    for (std::uint8_t a : alaw) expected.push_back(qv::audio::AlawToLinear(a));
    EXPECT_EQ(DecodeListenBlock(alaw, false), expected);
}

TEST(LiveAudio, TheRingHoldsAtMostItsCapacityAndAFlushFreesAWaitingWriter) {
    ListenRing ring(100);
    EXPECT_TRUE(ring.Write(std::string(60, 'a')));
    std::atomic<bool> written{false};
    std::thread writer([&] { written = ring.Write(std::string(60, 'b')); });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(written);
    EXPECT_EQ(ring.size(), 60u);
    ring.Flush();
    writer.join();
    EXPECT_TRUE(written);
    EXPECT_EQ(ring.size(), 60u);
    char out[100];
    EXPECT_EQ(ring.Read(out), 60u);
    EXPECT_EQ(out[0], 'b');
    ring.Close();
    EXPECT_FALSE(ring.Write(std::string(1, 'c')));
}

// A listened line: the fake server streams one-second blocks cut from a
// recording that grows as the test goes, to the push listener here, which
// hands each "e" connection to the player.
TEST(LiveAudio, AStreamPlaysUntilStopLineListeningWhichSetsEv) {
    test::PulseSink& pulse = test::PulseSink::Shared();
    ASSERT_TRUE(pulse.ok()) << pulse.error().toStdString();
    LiveListening live;
    QString failure;
    QObject::connect(&live, &LiveListening::sinkFailed, [&](const QString& why) { failure = why; });
    auto listener = qv::platform::Listener::Listen("127.0.0.1", 0);
    ASSERT_TRUE(listener);
    std::thread pushes([&] {
        for (;;) {
            auto c = listener->Accept();
            if (!c) return;
            std::string code(2, '\0');
            if (c->ReadExact(code) && code[0] == 'e') live.RunStream(*c);
        }
    });
    const test::AtExit join([&] {
        listener->Shutdown();
        pushes.join();
    });

    // The growing recording: A-law of the chirp, one second appended per block.
    const std::string recording = test::AlawRecording(6);
    std::size_t at = qv::kAlawWavHeaderSize;
    std::mutex growing;
    test::FakeServer server;
    server.SetListening(listener->port(), [&] {
        std::lock_guard lock(growing);
        std::string block = recording.substr(at, kAlawListenBlock);
        block.resize(kAlawListenBlock, static_cast<char>(0xD5));
        at += kAlawListenBlock;
        return block;
    }, 1000ms);
    test::TcpSender sender(server.port());

    ASSERT_TRUE(pulse.StartRecording());
    EXPECT_TRUE(live.ev().IsSet());
    ASSERT_TRUE(live.StartLineListening("KOLVEN_ZS100300", "KOLVEN_ZS10030001", sender));
    EXPECT_TRUE(live.listeningActive());
    EXPECT_FALSE(live.zmLine());
    ASSERT_TRUE(test::WaitFor([&] { return live.blocksPlayed() >= 3; })) << failure.toStdString();
    EXPECT_FALSE(live.ev().IsSet());
    EXPECT_TRUE(live.streaming());
    QTest::qWait(500);
    const auto heard = pulse.StopRecording();
    EXPECT_GT(test::Energy(heard), 1e5);  // the chirp, not silence

    live.StopLineListening(sender);
    EXPECT_FALSE(live.listeningActive());
    ASSERT_TRUE(live.ev().WaitFor(30s));
    EXPECT_FALSE(live.streaming());
    const auto played = live.blocksPlayed();
    EXPECT_EQ(played + 1, server.listenBlocksSent());  // the block after the stop is not played
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], StartListeningRequest("KOLVEN_ZS10030001"));
    EXPECT_EQ(requests[1], StopListeningRequest());

}

TEST(LiveAudio, OnlyOneStreamPlaysAtATime) {
    test::PulseSink& pulse = test::PulseSink::Shared();
    ASSERT_TRUE(pulse.ok()) << pulse.error().toStdString();
    LiveListening live;
    test::FakeServer server;  // takes the StartListening request
    test::TcpSender sender(server.port());
    ASSERT_TRUE(live.StartLineListening("KOLVEN_ZM400100", "KOLVEN_ZM40010001", sender));
    EXPECT_TRUE(live.zmLine());
    auto listener = qv::platform::Listener::Listen("127.0.0.1", 0);
    std::thread first([&] {
        auto c = listener->Accept();
        std::string code(2, '\0');
        if (c && c->ReadExact(code)) live.RunStream(*c);
    });
    const test::AtExit join([&] {
        listener->Shutdown();
        first.join();
    });
    auto a = qv::platform::Connection::Connect("127.0.0.1", listener->port(), 4s);
    ASSERT_TRUE(a);
    ASSERT_TRUE(a->WriteAll(std::string("e\0", 2)));
    ASSERT_TRUE(a->WriteAll(std::string(kPcmListenBlock, static_cast<char>(0x80))));
    ASSERT_TRUE(test::WaitFor([&] { return live.streaming(); }));
    // A second stream is closed at once, the first goes on.
    qv::platform::Connection second;
    {
        auto l2 = qv::platform::Listener::Listen("127.0.0.1", 0);
        auto b = qv::platform::Connection::Connect("127.0.0.1", l2->port(), 4s);
        auto accepted = l2->Accept();
        ASSERT_TRUE(accepted);
        live.RunStream(*accepted);
        char byte;
        b->SetTimeouts(5s, 5s);
        EXPECT_EQ(b->ReadSome({&byte, 1}).value_or(99), 0u);  // closed
    }
    EXPECT_TRUE(live.streaming());
    EXPECT_FALSE(live.ev().IsSet());
    a->Close();  // the server ends the first stream
    ASSERT_TRUE(live.ev().WaitFor(30s));
    EXPECT_FALSE(live.streaming());
}

// Without a sound server the sink cannot open: the stream ends at once, the
// main window is told (text 166) and `ev` is set. Qt Multimedia keeps the
// first sound server it met for the life of the process, so this runs in a
// child process of this test program that has never seen one.
TEST(LiveAudio, ASinkThatCannotOpenEndsTheStreamAndIsReported) {
    if (qEnvironmentVariableIsEmpty("QV_NO_SOUND_CHILD")) {
        QProcess child;
        test::StartWithoutSoundServer(child, {"--gtest_filter=LiveAudio.ASinkThatCannotOpenEndsTheStreamAndIsReported"});
        ASSERT_TRUE(child.waitForFinished(120000));
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
        EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
        return;
    }
    LiveListening live;
    QString failure;
    QObject::connect(&live, &LiveListening::sinkFailed, [&](const QString& why) { failure = why; });
    test::FakeServer server;
    test::TcpSender sender(server.port());
    ASSERT_TRUE(live.StartLineListening("KOLVEN_ZS100300", "KOLVEN_ZS10030001", sender));
    auto listener = qv::platform::Listener::Listen("127.0.0.1", 0);
    auto a = qv::platform::Connection::Connect("127.0.0.1", listener->port(), 4s);
    auto accepted = listener->Accept();
    ASSERT_TRUE(a && accepted);
    ASSERT_TRUE(a->WriteAll(std::string(kAlawListenBlock, static_cast<char>(0xD5))));
    live.RunStream(*accepted);  // returns: nothing to play into
    EXPECT_FALSE(failure.isEmpty());
    EXPECT_EQ(live.blocksPlayed(), 0u);
    EXPECT_TRUE(live.ev().IsSet());
    EXPECT_FALSE(live.streaming());
    char byte;
    a->SetTimeouts(5s, 5s);
    // The stream's connection is closed (a reset: the block was never read).
    const auto got = a->ReadSome({&byte, 1});
    EXPECT_TRUE(!got || *got == 0);
}

}  // namespace
}  // namespace qvconsole
