#include "console/records/actions/player_form.h"

#include <QCloseEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QStyle>
#include <QVBoxLayout>

#include <cstdio>
#include <span>
#include <vector>

#include "common/audio/codec_registry.h"
#include "common/audio/wav_output.h"
#include "common/audio/wave_format.h"
#include "common/wav_header.h"

namespace qvconsole {

std::string FormatPlayerTime(long long seconds) {
    if (seconds < 0) seconds = 0;
    char text[32];
    const long long h = seconds / 3600, m = (seconds % 3600) / 60, s = seconds % 60;
    if (h == 0)
        std::snprintf(text, sizeof text, "%02lld:%02lld", m, s);
    else
        std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", h, m, s);
    return text;
}

qv::Result<QString> PlayableFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return qv::Fail("файл " + path.toStdString() + " не открыт");
    const QByteArray bytes = file.readAll();
    const std::span<const std::uint8_t> all(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                            static_cast<std::size_t>(bytes.size()));
    auto header = qv::ParseWavHeader(all);
    if (!header) return tl::unexpected(header.error());
    if (header->format.formatTag != qv::audio::kTagG729a) return path;

    auto format = qv::audio::ParseWaveFormat(all.subspan(20, header->formatSize));
    if (!format) return tl::unexpected(format.error());
    auto decoder = qv::audio::CreateDecoder(*format);
    if (!decoder) return tl::unexpected(decoder.error());
    const std::size_t end = std::min<std::size_t>(all.size(), header->headerSize + std::size_t{header->dataSize});
    const auto audio = all.subspan(header->headerSize, end - header->headerSize);
    const std::size_t units = audio.size() / (*decoder)->UnitBytes();
    std::vector<std::int16_t> pcm(units * (*decoder)->UnitSamples());
    pcm.resize((*decoder)->Decode(audio, pcm));

    const auto out = qv::audio::PcmFormat((*decoder)->Channels(), 16, format->samplesPerSec);
    const std::string head =
        qv::audio::BuildWavHeader(out, static_cast<std::uint32_t>(pcm.size() * sizeof(std::int16_t)));
    const QString decoded = path + QStringLiteral(".pcm.wav");
    QFile target(decoded);
    if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        target.write(head.data(), static_cast<qint64>(head.size())) != static_cast<qint64>(head.size()) ||
        target.write(reinterpret_cast<const char*>(pcm.data()), static_cast<qint64>(pcm.size() * 2)) !=
            static_cast<qint64>(pcm.size() * 2))
        return qv::Fail("файл " + decoded.toStdString() + " не записан");
    return decoded;
}

TForm4::TForm4(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("TForm4"));
    setWindowTitle(QStringLiteral("QVConsole"));
    TrackBar1 = new QSlider(Qt::Horizontal, this);
    TrackBar1->setObjectName(QStringLiteral("TrackBar1"));
    auto button = [this](QStyle::StandardPixmap icon, const char* name) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setIcon(style()->standardIcon(icon));
        b->setAutoRaise(true);
        return b;
    };
    playButton = button(QStyle::SP_MediaPlay, "play");
    pauseButton = button(QStyle::SP_MediaPause, "pause");
    stopButton = button(QStyle::SP_MediaStop, "stop");
    nextButton = button(QStyle::SP_MediaSkipForward, "next");
    prevButton = button(QStyle::SP_MediaSkipBackward, "previous");
    stepButton = button(QStyle::SP_MediaSeekForward, "step");
    backButton = button(QStyle::SP_MediaSeekBackward, "back");
    Label1 = new QLabel(QStringLiteral("00:00"), this);
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    Label1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);
    player = new QMediaPlayer(this);
    audio = new QAudioOutput(this);
    player->setAudioOutput(audio);

    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    for (QToolButton* b : {playButton, pauseButton, stopButton, nextButton, prevButton, stepButton, backButton})
        row->addWidget(b);
    row->addStretch();
    row->addWidget(Label1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(TrackBar1);
    layout->addLayout(row);
    setFixedHeight(sizeHint().height());
    resize(251, height());

    connect(Timer1, &QTimer::timeout, this, &TForm4::Timer1Timer);
    connect(TrackBar1, &QSlider::valueChanged, this, &TForm4::TrackBar1Change);
    connect(player, &QMediaPlayer::durationChanged, this, [this](qint64 ms) {
        seekByUser_ = false;
        TrackBar1->setMaximum(static_cast<int>(ms));
        seekByUser_ = true;
    });
    connect(playButton, &QToolButton::clicked, this, [this] {
        Timer1->start();
        player->play();
    });
    connect(pauseButton, &QToolButton::clicked, player, &QMediaPlayer::pause);
    connect(stopButton, &QToolButton::clicked, this, [this] {
        player->stop();
        player->setPosition(0);
        SetTrackBar(0);
        Timer1->stop();
        Label1->setText(QStringLiteral("00:00"));
    });
    auto seekBy = [this](qint64 ms) { player->setPosition(std::max<qint64>(0, player->position() + ms)); };
    connect(stepButton, &QToolButton::clicked, this, [seekBy] { seekBy(1000); });
    connect(backButton, &QToolButton::clicked, this, [seekBy] { seekBy(-1000); });
    connect(nextButton, &QToolButton::clicked, this, [this] { player->setPosition(player->duration()); });
    connect(prevButton, &QToolButton::clicked, this, [this] { player->setPosition(0); });
}

TForm4::~TForm4() { CloseMedia(); }

void TForm4::SetTrackBar(int value) {
    seekByUser_ = false;
    TrackBar1->setValue(value);
    seekByUser_ = true;
}

void TForm4::ShowPosition(qint64 ms) {
    Label1->setText(QString::fromStdString(FormatPlayerTime((ms + 100) / 1000)));
}

bool TForm4::Play(const QString& path) {
    CloseMedia();
    auto playable = PlayableFile(path);
    if (!playable) return false;
    Label1->setText(QStringLiteral("00:00"));
    Timer1->stop();
    seekByUser_ = false;
    TrackBar1->setMaximum(0);
    TrackBar1->setValue(0);
    seekByUser_ = true;
    player->setSource(QUrl::fromLocalFile(*playable));
    player->play();
    pauseButton->setEnabled(true);
    stopButton->setEnabled(true);
    Timer1->start();
    if (parentWidget()) {
        const QRect outer = parentWidget()->window()->geometry();
        move(outer.center() - QPoint(width() / 2, height() / 2));
    }
    show();
    return true;
}

void TForm4::CloseMedia() {
    Timer1->stop();
    player->stop();
    player->setSource(QUrl());
}

void TForm4::Timer1Timer() {
    const qint64 position = player->position();
    SetTrackBar(static_cast<int>(position));
    ShowPosition(position);
    if (TrackBar1->maximum() > 0 && TrackBar1->value() >= TrackBar1->maximum()) {
        SetTrackBar(0);
        Timer1->stop();
    }
}

void TForm4::TrackBar1Change(int value) {
    if (!seekByUser_) return;
    Timer1->stop();
    player->setPosition(value);
    ShowPosition(value);
    player->play();
    Timer1->start();
}

void TForm4::closeEvent(QCloseEvent* event) {
    CloseMedia();
    event->accept();
}

}  // namespace qvconsole
