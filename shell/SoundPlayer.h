#pragma once
// Plays short sound files (WAV) without blocking: the call returns at once and the sound
// plays while the program goes on. A new sound replaces one that is still playing. A
// missing or unreadable file plays nothing and reports nothing.
#include <QString>
#include <functional>

namespace SoundPlayer {

// Starts playing the file and returns at once.
void PlayAsync(const QString& path);

// Where sounds go instead of the sound output (tests record them). Returns the previous
// backend; an empty one restores the sound output.
using Backend = std::function<void(const QString& path)>;
Backend SetBackend(Backend backend);

}  // namespace SoundPlayer
