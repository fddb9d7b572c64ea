#include "tests/console/actions/sound_capture.h"

#include <QFile>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace qvconsole::test {

PulseSink::PulseSink() {
    const QString runtime = dir_.path();
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcess daemon;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("HOME"), runtime);
    env.remove(QStringLiteral("PULSE_SERVER"));
    daemon.setProcessEnvironment(env);
    daemon.start(QStringLiteral("pulseaudio"),
                 {QStringLiteral("--start"), QStringLiteral("-n"), QStringLiteral("--exit-idle-time=-1"),
                  QStringLiteral("--load=module-null-sink sink_name=qvtest"),
                  QStringLiteral("--load=module-native-protocol-unix"), QStringLiteral("--load=module-always-sink")});
    if (!daemon.waitForFinished(30000) || daemon.exitCode() != 0) {
        error_ = QStringLiteral("pulseaudio did not start: ") + QString::fromUtf8(daemon.readAllStandardError());
        return;
    }
    pidFile_ = runtime + QStringLiteral("/pulse/pid");
    server_ = QStringLiteral("unix:") + runtime + QStringLiteral("/pulse/native");
    qputenv("PULSE_SERVER", server_.toUtf8());
    ok_ = true;
}

PulseSink::~PulseSink() {
    if (parec_.state() != QProcess::NotRunning) {
        parec_.kill();
        parec_.waitForFinished(5000);
    }
    QFile pid(pidFile_);
    if (pid.open(QIODevice::ReadOnly)) {
        const QString id = QString::fromLatin1(pid.readAll()).trimmed();
        if (!id.isEmpty()) QProcess::execute(QStringLiteral("kill"), {id});
    }
}

bool PulseSink::StartRecording() {
    parec_.start(QStringLiteral("parec"),
                 {QStringLiteral("--server=") + server_, QStringLiteral("--device=qvtest.monitor"),
                  QStringLiteral("--format=s16le"), QStringLiteral("--rate=8000"), QStringLiteral("--channels=1"),
                  QStringLiteral("--latency-msec=20")});
    return parec_.waitForStarted(10000);
}

std::vector<std::int16_t> PulseSink::StopRecording() {
    parec_.terminate();
    parec_.waitForFinished(10000);
    const QByteArray raw = parec_.readAllStandardOutput();
    std::vector<std::int16_t> out(static_cast<std::size_t>(raw.size()) / 2);
    std::memcpy(out.data(), raw.constData(), out.size() * 2);
    return out;
}

std::vector<std::int16_t> SoxDecode(const QString& wav) {
    QProcess sox;
    sox.start(QStringLiteral("sox"), {wav, QStringLiteral("-t"), QStringLiteral("raw"), QStringLiteral("-e"),
                                      QStringLiteral("signed"), QStringLiteral("-b"), QStringLiteral("16"),
                                      QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-r"),
                                      QStringLiteral("8000"), QStringLiteral("-")});
    sox.waitForFinished(30000);
    const QByteArray raw = sox.readAllStandardOutput();
    std::vector<std::int16_t> out(static_cast<std::size_t>(raw.size()) / 2);
    std::memcpy(out.data(), raw.constData(), out.size() * 2);
    return out;
}

namespace {

double Correlation(const std::vector<double>& a, std::size_t lag, const std::vector<double>& b) {
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < b.size(); ++i) {
        const double x = a[lag + i], y = b[i];
        ab += x * y;
        aa += x * x;
        bb += y * y;
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

std::vector<double> Decimate(const std::vector<double>& s, std::size_t by) {
    std::vector<double> out(s.size() / by);
    for (std::size_t i = 0; i < out.size(); ++i) {
        double sum = 0;
        for (std::size_t k = 0; k < by; ++k) sum += s[i * by + k];
        out[i] = sum / static_cast<double>(by);
    }
    return out;
}

}  // namespace

double BestCorrelation(const std::vector<std::int16_t>& capture, const std::vector<std::int16_t>& reference) {
    if (reference.empty() || capture.size() < reference.size()) return 0;
    const std::vector<double> c(capture.begin(), capture.end()), r(reference.begin(), reference.end());
    // Envelope search first (|x| averaged over 8 samples), then every lag
    // near the best envelope lag.
    auto absOf = [](std::vector<double> v) {
        for (double& x : v) x = std::abs(x);
        return v;
    };
    const std::size_t by = 8;
    const auto ce = Decimate(absOf(c), by), re = Decimate(absOf(r), by);
    std::size_t bestLag = 0;
    double best = -2;
    for (std::size_t lag = 0; lag + re.size() <= ce.size(); ++lag) {
        const double v = Correlation(ce, lag, re);
        if (v > best) best = v, bestLag = lag;
    }
    double fine = -2;
    const std::size_t from = bestLag * by > 4 * by ? bestLag * by - 4 * by : 0;
    for (std::size_t lag = from; lag <= bestLag * by + 4 * by && lag + r.size() <= c.size(); ++lag)
        fine = std::max(fine, Correlation(c, lag, r));
    return fine;
}

double Energy(const std::vector<std::int16_t>& samples) {
    if (samples.empty()) return 0;
    double sum = 0;
    for (std::int16_t s : samples) sum += double(s) * s;
    return sum / static_cast<double>(samples.size());
}

}  // namespace qvconsole::test
