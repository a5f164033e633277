#pragma once

// What an update writes: the update dialog's option (its list's index, kept in the
// settings file) and braxel-cli flash --what.
enum class Update_What : int { Both = 0, Firmware = 1, Configuration = 2 };

inline bool writesFirmware(Update_What w) { return w != Update_What::Configuration; }
inline bool writesConfiguration(Update_What w) { return w != Update_What::Firmware; }
