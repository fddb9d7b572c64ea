// The built-in player TForm4: a small window with a position bar, the
// player's buttons (play, pause, stop, next, previous, step, back) and the
// position as "mm:ss", on QMediaPlayer.
//
// GStreamer, behind QMediaPlayer, plays PCM, A-law and mu-law WAV files but
// has no G.729A decoder: such a recording is first decoded to 16-bit PCM by
// common/audio's codec registry into "<file>.pcm.wav" beside it, and that
// file is played (PlayableFile names the extra file, so the caller can
// delete it with the played one).
#pragma once

#include <QAudioOutput>
#include <QLabel>
#include <QMediaPlayer>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include <string>

#include "platform/result.h"

namespace qvconsole {

// "mm:ss", or "hh:mm:ss" from one hour on, each part two digits.
std::string FormatPlayerTime(long long seconds);

// The file QMediaPlayer can play for the recording at `path`: the file itself,
// or its PCM decode for G.729A. An unreadable header is an error.
qv::Result<QString> PlayableFile(const QString& path);

class TForm4 : public QWidget {
    Q_OBJECT
public:
    explicit TForm4(QWidget* parent = nullptr);
    ~TForm4() override;

    // Built-in play of a fetched recording: opens it, plays from 0 and shows
    // the window. False (and nothing played) when the file cannot be played.
    bool Play(const QString& path);
    // Stops and closes the media (FormClose and the next play).
    void CloseMedia();

    QSlider* TrackBar1;
    QToolButton* playButton;
    QToolButton* pauseButton;
    QToolButton* stopButton;
    QToolButton* nextButton;
    QToolButton* prevButton;
    QToolButton* stepButton;
    QToolButton* backButton;
    QLabel* Label1;
    QTimer* Timer1;
    QMediaPlayer* player;
    QAudioOutput* audio;

    void Timer1Timer();
    void TrackBar1Change(int value);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void SetTrackBar(int value);
    void ShowPosition(qint64 ms);
    bool seekByUser_ = false;
};

}  // namespace qvconsole
