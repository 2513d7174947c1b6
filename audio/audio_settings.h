// The settings that playing and recording read. They belong to the workstation's settings record;
// until the setup file fills them, the commands use these defaults.
#pragma once

namespace velt {

struct AudioSettings {
  // Indices into the device list (ListAlsaDevices); -1 is the system's default device.
  int playDevice = 0;
  int recordDevice = 0;
  int buffersPerSecondPlay = 16;
  int buffersPerSecondRecord = 8;
  float localPlayTime = 1.0f;  // seconds
  int responseDelay = 400;     // milliseconds between hearing a click and pressing Enter
};

}  // namespace velt
