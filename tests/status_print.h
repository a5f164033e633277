#pragma once

#include "serflash/Statuses.h"

#include <ostream>

// Failed expectations name the state, not just its number.
inline void PrintTo(Init_Status s, std::ostream* os) { *os << int(s) << " (" << look(s).text.toStdString() << ")"; }
inline void PrintTo(Firmware_Status s, std::ostream* os) { *os << int(s) << " (" << look(s).text.toStdString() << ")"; }
inline void PrintTo(Project_Status s, std::ostream* os) { *os << int(s) << " (" << look(s).text.toStdString() << ")"; }
