/*
 * Turns a phase's state into the text and colour its label shows, and sorts states into failed and
 * running. The firmware and project overloads of look() pick out their own states first and pass
 * the rest by number to one shared table. Nothing here keeps state, so calls may come in any
 * order.
 */
#include "serflash/Statuses.h"

namespace {

// Each text once: the phases share most of them. Functions, not globals: other
// files' static tables are built from them.
QString Text_Not_Used() { return QStringLiteral("Not Used"); }
QString Text_Waiting() { return QStringLiteral("Waiting..."); }
QString Text_OK() { return QStringLiteral("OK"); }
QString Text_Writing() { return QStringLiteral("Write in Progress..."); }
QString Text_Reading() { return QStringLiteral("Read in Progress..."); }
QString Text_Error() { return QStringLiteral("Error"); }
QString Text_Error_After_Read() { return QStringLiteral("Error After Read"); }
QString Text_Protection() { return QStringLiteral("PROTECTION"); }

// Both transfer phases share their first seven states.
StatusLook transferLook(int code) {
    // The literals must match the values of both enums; renumbering either one changes its labels
    // without a compile error.
    switch (code) {
    case 0: return {Text_Not_Used(), "gray"};
    case 1: return {Text_Waiting(), "black"};
    case 2: return {Text_OK(), "lime"};
    case 3: return {Text_Writing(), "green"};
    case 4: return {Text_Reading(), "blue"};
    case 5: return {Text_Error(), "red"};
    case 6: return {Text_Error_After_Read(), "red"};
    default: return {Text_Error(), "gray"}; // a code no phase sets
    }
}

} // namespace

StatusLook look(Init_Status s) {
    switch (s) {
    case Init_Status::Waiting: return {Text_Waiting(), "black"};
    case Init_Status::OK: return {Text_OK(), "lime"};
    case Init_Status::Device_Not_Found: return {QStringLiteral("Device Not Found"), "red"};
    case Init_Status::Protection: return {Text_Protection(), "red"};
    }
    // Reached only by a number outside the four states, such as a cast integer.
    return {Text_Error(), "gray"};
}

StatusLook look(Firmware_Status s) {
    switch (s) {
    case Firmware_Status::File_Not_Found: return {QStringLiteral("File Firmware not found"), "red"};
    // Number 8 is Protection here but Erase_Memory for a project, so the shared table cannot hold
    // it.
    case Firmware_Status::Protection: return {Text_Protection(), "red"};
    default: return transferLook(int(s));
    }
}

StatusLook look(Project_Status s) {
    switch (s) {
    case Project_Status::File_Not_Found: return {QStringLiteral("File Project not found"), "red"};
    case Project_Status::Erase_Memory: return {QStringLiteral("Erase Memory"), "yellow"};
    case Project_Status::Protection: return {Text_Protection(), "red"};
    default: return transferLook(int(s));
    }
}

// Relies on the enum's order: 5 to 8 all count as failures.
bool failed(Firmware_Status s) { return int(s) >= int(Firmware_Status::Error); }
// Erase_Memory (8) lies between two failures, 7 and 9, so it is excluded by name.
bool failed(Project_Status s) { return int(s) >= int(Project_Status::Error) && s != Project_Status::Erase_Memory; }
bool running(Firmware_Status s) { return s == Firmware_Status::Writing || s == Firmware_Status::Reading; }
bool running(Project_Status s) { return s == Project_Status::Writing || s == Project_Status::Reading; }
