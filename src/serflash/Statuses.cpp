#include "serflash/Statuses.h"

namespace {

// Both transfer phases share their first seven states.
StatusLook transferLook(int code) {
    switch (code) {
    case 0: return {"Not Used", "gray"};
    case 1: return {"Waiting...", "black"};
    case 2: return {"OK", "lime"};
    case 3: return {"Write in Progress...", "green"};
    case 4: return {"Read in Progress...", "blue"};
    case 5: return {"Error", "red"};
    case 6: return {"Error After Read", "red"};
    default: return {"Error", "gray"}; // a code no phase sets
    }
}

} // namespace

StatusLook look(Init_Status s) {
    switch (s) {
    case Init_Status::Waiting: return {"Waiting...", "black"};
    case Init_Status::OK: return {"OK", "lime"};
    case Init_Status::Device_Not_Found: return {"Device Not Found", "red"};
    case Init_Status::Protection: return {"PROTECTION", "red"};
    }
    return {"Error", "gray"};
}

StatusLook look(Firmware_Status s) {
    switch (s) {
    case Firmware_Status::File_Not_Found: return {"File Firmware not found", "red"};
    case Firmware_Status::Protection: return {"PROTECTION", "red"};
    default: return transferLook(int(s));
    }
}

StatusLook look(Project_Status s) {
    switch (s) {
    case Project_Status::File_Not_Found: return {"File Project not found", "red"};
    case Project_Status::Erase_Memory: return {"Erase Memory", "yellow"};
    case Project_Status::Protection: return {"PROTECTION", "red"};
    default: return transferLook(int(s));
    }
}

bool failed(Firmware_Status s) { return int(s) >= int(Firmware_Status::Error); }
bool failed(Project_Status s) { return int(s) >= int(Project_Status::Error) && s != Project_Status::Erase_Memory; }
bool running(Firmware_Status s) { return s == Firmware_Status::Writing || s == Firmware_Status::Reading; }
bool running(Project_Status s) { return s == Project_Status::Writing || s == Project_Status::Reading; }
