#pragma once

#include <QString>

#include <cstdint>

// The states of the automatic sequence's three phases. The numbers are those the
// window's labels and the production record have always shown; each phase has
// its own list, so a number means something only with its phase.
enum class Init_Status : int {
    Waiting = 0,
    OK = 1,
    Device_Not_Found = 2,
    Protection = 3,
};

enum class Firmware_Status : int {
    Not_Used = 0,
    Waiting = 1,
    OK = 2,
    Writing = 3,
    Reading = 4,
    Error = 5,
    Error_After_Read = 6,
    File_Not_Found = 7,
    Protection = 8,
};

enum class Project_Status : int {
    Not_Used = 0,
    Waiting = 1,
    OK = 2,
    Writing = 3,
    Reading = 4,
    Error = 5,
    Error_After_Read = 6,
    File_Not_Found = 7,
    Erase_Memory = 8, // shown by the window's table, never set by the sequence
    Protection = 9,
};

// A state's text and colour (a named colour) as the status labels show it.
struct StatusLook {
    QString text;
    QString colour;
};
StatusLook look(Init_Status s);
StatusLook look(Firmware_Status s);
StatusLook look(Project_Status s);

// A phase that ended and did not succeed (neither waiting, running, OK nor unused).
bool failed(Firmware_Status s);
bool failed(Project_Status s);
// A write or read-back running.
bool running(Firmware_Status s);
bool running(Project_Status s);
