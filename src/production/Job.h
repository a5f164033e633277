#pragma once

#include "comm/ParGenFile.h"
#include "common/ExitCodes.h"
#include "common/UpdateWhat.h"
#include "serflash/AutoSequence.h"
#include "serflash/Payload.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// A batch, prepared once: the configuration read and checked, its image compiled
// (and saved as Update Device saves it), the firmware file read into memory, both
// hashed. Every device of the batch gets exactly these bytes.
namespace production {

struct JobRequest {
    QString folder; // the configuration's folder
    Update_What what = Update_What::Both;
    bool readBack = true;
};

// Why a configuration cannot be written by serial port.
struct JobProblem {
    enum class Kind {
        No_Folder,        // detail: the folder as given
        Folder_Unreadable, // detail: the folder as given; findings: the system's reason
        Ethernet,         // detail: the hardware type
        Serial_Values,    // findings: the values the device would not get as written
        Unreadable,       // detail: the XML error
        Not_Saved,        // detail: why the images could not be saved
        Firmware_Missing, // detail: the firmware file
        Firmware_Empty,   // detail: the firmware file (0 bytes: nothing a device should get)
    };
    Kind kind;
    QString detail;
    QStringList findings;
    braxel::Exit exit() const;
    // The problem in one sentence, from the one table of these texts. A window
    // hands its translation (QCoreApplication::translate in the context
    // "production::JobProblem"); each text is translated before its details go in.
    // Serial_Values' findings follow, one a line, each after `indent`.
    using Translate = QString (*)(const char* context, const char* text);
    QString text(Translate translate = nullptr, const QString& indent = {}) const;
    bool operator==(const JobProblem&) const = default;
};

struct Job {
    QString folder, configuration; // the folder and its name
    ParGenValues values;           // as the configuration holds them
    Update_What what = Update_What::Both;
    bool readBack = true;
    // firmware: read whenever the job writes it, whatever else is wrong, so that a
    // job prepared twice from the same files is the same job (its size and hash
    // shown beside its problem). image: the compiled block, as saved in bin/.
    Payload firmware, image;
    QString parGenSha256;          // of ParGen.xml as it was read (empty: none)
    std::optional<JobProblem> problem;

    bool ready() const { return !problem; }
    QString parGenFile() const;
    // What one port's sequence is asked to do.
    SerflashArgs argsFor(const QString& port) const;
    // A sequence for one port, handed this job's bytes.
    std::unique_ptr<TAutoSequence> sequenceFor(const QString& port) const;
};

// Never fails silently: a job that cannot be written carries its problem, with as
// much as could be read (a summary can still show the configuration).
std::shared_ptr<const Job> prepareJob(const JobRequest& request);

} // namespace production
