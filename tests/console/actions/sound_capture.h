// Sound tests: a PulseAudio daemon of the test's own (a temporary runtime
// folder, one null sink "qvtest" as the default), parec recording the sink's
// monitor, sox decoding a WAV file, and the correlation of two signals.
// PULSE_SERVER points the process at the daemon; it must be set before Qt
// Multimedia first talks to a sound server, so tests start it first.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <vector>

namespace qvconsole::test {

class PulseSink {
public:
    // The daemon of this test program: started once (by main), ended when
    // the program exits (Qt Multimedia keeps its first server).
    static PulseSink& Shared();

    PulseSink();
    ~PulseSink();
    bool ok() const { return ok_; }
    const QString& error() const { return error_; }
    // Starts recording the monitor as 16-bit mono at 8000 Hz.
    bool StartRecording();
    // Stops and returns the samples recorded.
    std::vector<std::int16_t> StopRecording();

private:
    QTemporaryDir dir_;
    QString server_;
    QProcess parec_;
    QString pidFile_;
    bool ok_ = false;
    QString error_;
};

// Starts this test program again as `child` with `arguments`, with no sound
// server to meet: QV_NO_SOUND_CHILD set (its main starts none) and
// PULSE_SERVER naming a socket that does not exist.
void StartWithoutSoundServer(QProcess& child, const QStringList& arguments);

// The samples of `wav` as sox decodes it, 16-bit mono at 8000 Hz.
std::vector<std::int16_t> SoxDecode(const QString& wav);

// The largest normalised cross-correlation of `reference` over the lags
// `from` to `to` in `capture`, and its lag.
struct Match {
    double correlation = 0;
    std::size_t lag = 0;
};
Match BestMatch(const std::vector<std::int16_t>& capture, const std::vector<std::int16_t>& reference,
                std::size_t from = 0, std::size_t to = static_cast<std::size_t>(-1));

// How many of `windows` pieces of `reference` (each `width` samples, spread
// evenly) are found in `capture` with a correlation above `threshold`, in
// their order. A sound server may drop a few milliseconds under load, so the
// pieces are matched one by one, each after the one before.
std::size_t MatchedPieces(const std::vector<std::int16_t>& capture, const std::vector<std::int16_t>& reference,
                          std::size_t windows, std::size_t width, double threshold);

// The energy (mean square) of `samples`.
double Energy(const std::vector<std::int16_t>& samples);

}  // namespace qvconsole::test
