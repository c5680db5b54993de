#include "app/ui/sound/qt_sound_player.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>

#include "engine/utf8_path.h"

namespace vx {
namespace {

class QtSoundPlayer final : public SoundPlayer {
public:
    explicit QtSoundPlayer(std::filesystem::path assetsDir) : _assetsDir(std::move(assetsDir)) {
        _player.setAudioOutput(&_output);
    }

    void stop() override { _player.stop(); }

    void play(std::string_view assetPath) override {
        const std::filesystem::path file = _assetsDir / engine::pathFromUtf8(assetPath);
        const QUrl source = QUrl::fromLocalFile(QString::fromStdString(engine::utf8FromPath(file)));
        if (_player.source() != source) {
            _player.setSource(source);
        }
        _player.play();  // returns at once; the end of the sound is never awaited
    }

private:
    std::filesystem::path _assetsDir;
    QAudioOutput _output;
    QMediaPlayer _player;
};

}  // namespace

SoundPlayerFactory qtSoundPlayers(std::filesystem::path assetsDir) {
    // The other back end crashes in QMediaPlayer when the machine has no sound device.
    qputenv("QT_MEDIA_BACKEND", "gstreamer");
    return [assetsDir = std::move(assetsDir)](SfxKind) -> std::unique_ptr<SoundPlayer> {
        if (QMediaDevices::audioOutputs().isEmpty()) {
            return nullptr;
        }
        return std::make_unique<QtSoundPlayer>(assetsDir);
    };
}

}  // namespace vx
