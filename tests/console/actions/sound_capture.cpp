#include "tests/console/actions/sound_capture.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace qvconsole::test {

namespace {

// 16-bit little-endian samples; none from no bytes (a recorder that heard
// nothing yet).
std::vector<std::int16_t> Samples(const QByteArray& raw) {
    std::vector<std::int16_t> out(static_cast<std::size_t>(raw.size()) / 2);
    if (!out.empty()) std::memcpy(out.data(), raw.constData(), out.size() * 2);
    return out;
}

}  // namespace

void StartWithoutSoundServer(QProcess& child, const QStringList& arguments) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QV_NO_SOUND_CHILD", "1");
    env.insert("PULSE_SERVER", "unix:/nonexistent/pulse/native");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), arguments);
}

PulseSink& PulseSink::Shared() {
    static PulseSink sink;
    return sink;
}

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
    // A test program that aborts runs no destructor: a watcher ends the
    // daemon (while its pid file says it still runs) and removes its folder
    // once this process is gone.
    const QString watch = QStringLiteral(
                              "while kill -0 %1 2>/dev/null; do sleep 1; done; "
                              "[ -f '%2' ] && kill \"$(cat '%2')\" 2>/dev/null; sleep 1; rm -rf '%3'")
                              .arg(QCoreApplication::applicationPid())
                              .arg(pidFile_, runtime);
    QProcess::startDetached(QStringLiteral("sh"), {QStringLiteral("-c"), watch});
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
        pid.close();
        for (int i = 0; i < 250 && QFile::exists(pidFile_); ++i) QThread::msleep(20);
    }
    // The daemon leaves some of its files read-only.
    QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("u+rwX"), dir_.path()});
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
    return Samples(raw);
}

std::vector<std::int16_t> SoxDecode(const QString& wav) {
    QProcess sox;
    sox.start(QStringLiteral("sox"), {wav, QStringLiteral("-t"), QStringLiteral("raw"), QStringLiteral("-e"),
                                      QStringLiteral("signed"), QStringLiteral("-b"), QStringLiteral("16"),
                                      QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-r"),
                                      QStringLiteral("8000"), QStringLiteral("-")});
    sox.waitForFinished(30000);
    const QByteArray raw = sox.readAllStandardOutput();
    return Samples(raw);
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

}  // namespace

Match BestMatch(const std::vector<std::int16_t>& capture, const std::vector<std::int16_t>& reference,
                std::size_t from, std::size_t to) {
    Match best{-1, 0};
    if (reference.empty() || capture.size() < reference.size()) return best;
    const std::vector<double> c(capture.begin(), capture.end()), r(reference.begin(), reference.end());
    to = std::min(to, c.size() - r.size());
    for (std::size_t lag = from; lag <= to; ++lag)
        if (const double v = Correlation(c, lag, r); v > best.correlation) best = {v, lag};
    return best;
}

std::size_t MatchedPieces(const std::vector<std::int16_t>& capture, const std::vector<std::int16_t>& reference,
                          std::size_t windows, std::size_t width, double threshold) {
    if (reference.size() < width || windows == 0) return 0;
    const std::size_t step = (reference.size() - width) / windows;
    std::size_t matched = 0, after = 0;
    for (std::size_t k = 0; k < windows; ++k) {
        const std::vector<std::int16_t> piece(reference.begin() + static_cast<std::ptrdiff_t>(k * step),
                                              reference.begin() + static_cast<std::ptrdiff_t>(k * step + width));
        const Match m = BestMatch(capture, piece, after);
        if (m.correlation > threshold) {
            ++matched;
            after = m.lag + 1;
        }
    }
    return matched;
}

double Energy(const std::vector<std::int16_t>& samples) {
    if (samples.empty()) return 0;
    double sum = 0;
    for (std::int16_t s : samples) sum += double(s) * s;
    return sum / static_cast<double>(samples.size());
}

}  // namespace qvconsole::test
