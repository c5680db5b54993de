/*
 * Turns sound and snack bar calls into text entries of one shared log, in the order they happen,
 * and picks them out again by their prefix.
 */
#include "tests/support/recording_cues.h"

namespace vx::test {
namespace {

// Order and duplicates are kept. The prefix brings its own blank, so "show a" comes back as "a".
std::vector<std::string> withPrefix(const std::vector<std::string>& entries, std::string_view prefix) {
    std::vector<std::string> out;
    for (const std::string& entry : entries) {
        if (entry.starts_with(prefix)) {
            out.push_back(entry.substr(prefix.size()));
        }
    }
    return out;
}

}  // namespace

std::vector<std::string> CueLog::shown() const { return withPrefix(entries, "show "); }

std::vector<std::string> CueLog::played() const { return withPrefix(entries, "play "); }

// No path is passed to stop, so it is looked up from the kind this player was made for.
void RecordingSoundPlayer::stop() { _log->entries.push_back("stop " + std::string(asset(_kind))); }

void RecordingSoundPlayer::play(std::string_view assetPath) { _log->entries.push_back("play " + std::string(assetPath)); }

SoundPlayerFactory recordingPlayers(std::shared_ptr<CueLog> log) {
    // The factory and its players share the log, which therefore outlives whichever of them goes
    // last.
    return [log](SfxKind kind) -> std::unique_ptr<SoundPlayer> {
        ++log->playersMade;
        return std::make_unique<RecordingSoundPlayer>(log, kind);
    };
}

void RecordingSnackBars::clearSnackBars() { _log->entries.push_back("clear"); }

void RecordingSnackBars::showSnackBar(const SnackBarNotice& notice) {
    notices.push_back(notice);
    _log->entries.push_back("show " + notice.text);
}

}  // namespace vx::test
