// Which audio system the voice client may use: 2 when the platform's audio layer opens
// a playback device, else 1 (no device: the call runs silent).
#pragma once

#include <functional>

namespace sonavel {

int AudioSystemCheck();
// Tests: answer whether a device opens instead of asking the sound system.
void SetAudioDeviceProbeForTesting(std::function<bool()> probe);

}  // namespace sonavel
