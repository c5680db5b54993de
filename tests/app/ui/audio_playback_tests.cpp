// The real players on this machine's Qt Multimedia: whether or not it has a sound device, playing
// returns at once and nothing fails.
#include <filesystem>

#include <QAudioDevice>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>

#include <gtest/gtest.h>

#include "app/connection/cues/audio_manager.h"
#include "app/ui/sound/qt_sound_player.h"
#include "app/foundation/async/sync_wait.h"

// Qt's device list keeps a PulseAudio context it could not connect when the machine has no sound
// server; that memory belongs to libpulse.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpulse\n"; }

namespace vx {
namespace {

TEST(QtSounds, ThePackagedSoundsAreStagedAndPlayingNeverWaitsOrFails) {
    const std::filesystem::path assets = VX_STAGED_ASSETS;
    for (SfxKind kind : {SfxKind::vpnConnect, SfxKind::vpnDisconnect, SfxKind::buttonTap}) {
        EXPECT_GT(std::filesystem::file_size(assets / asset(kind)), 1000u) << asset(kind);
    }

    AudioManager audio(qtSoundPlayers(assets));
    EXPECT_EQ(qgetenv("QT_MEDIA_BACKEND"), "gstreamer");
    QElapsedTimer took;
    took.start();
    syncWait(audio.playVpnConnect());
    syncWait(audio.playButtonTap());
    syncWait(audio.playVpnConnect());
    EXPECT_LT(took.elapsed(), 500) << "a play returns before its sound ends";

    // Let the pipelines run a little, then stop them; with no device there is nothing to run.
    QElapsedTimer running;
    running.start();
    while (running.elapsed() < 300) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    syncWait(audio.setEnabled(false));
    SUCCEED() << QMediaDevices::audioOutputs().size() << " sound outputs";
}

TEST(QtSounds, TheChosenBackEndReadsEachSound) {
    const std::filesystem::path assets = VX_STAGED_ASSETS;
    qtSoundPlayers(assets);
    for (SfxKind kind : {SfxKind::vpnConnect, SfxKind::vpnDisconnect, SfxKind::buttonTap}) {
        SCOPED_TRACE(std::string(asset(kind)));
        QMediaPlayer reader;  // no output: it only opens the file
        reader.setSource(QUrl::fromLocalFile(QString::fromStdString((assets / asset(kind)).string())));
        QElapsedTimer waited;
        waited.start();
        while (reader.mediaStatus() != QMediaPlayer::LoadedMedia && reader.mediaStatus() != QMediaPlayer::InvalidMedia &&
               waited.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        EXPECT_EQ(reader.mediaStatus(), QMediaPlayer::LoadedMedia) << reader.errorString().toStdString();
        EXPECT_EQ(reader.error(), QMediaPlayer::NoError);
    }
}

}  // namespace
}  // namespace vx
