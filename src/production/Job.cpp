/*
 * Turns a configuration folder into one job, from which a write sequence is then built for each
 * port. prepareJob fills the job step by step and stops at the first problem, which it stores in
 * the job beside whatever was read so far. JobProblem turns that problem into an exit code and a
 * sentence. argsFor and sequenceFor do not look at the problem, so a caller checks it before
 * asking for a sequence, as FlashRun::prepare does.
 */
#include "production/Job.h"

#include "common/Access.h"
#include "common/FileHash.h"
#include "common/Paths.h"
#include "common/XmlKeys.h"
#include "image/USaveBincc.h"
#include "image/ValueCheck.h"
#include "state/UComon.h"
#include "update/UpdateLogic.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace production {

braxel::Exit JobProblem::exit() const {
    using braxel::Exit;
    switch (kind) {
    case Kind::No_Folder:
    case Kind::Folder_Unreadable:
    case Kind::Ethernet: return Exit::Usage;
    case Kind::Serial_Values:
    case Kind::Unreadable:
    case Kind::Not_Saved: return Exit::Config;
    case Kind::Firmware_Missing:
    case Kind::Firmware_Empty: return Exit::File;
    }
    // Reached only with a value outside the enum. The switch has no default, so a compiler can
    // warn when a new kind is left out.
    return Exit::Config;
}

QString JobProblem::text(Translate translate, const QString& indent) const {
    // Without a translator the English source text is used. The context must match the one in
    // QT_TRANSLATE_NOOP, or the lookup finds no translation.
    auto say = [translate](const char* t) {
        return translate ? translate("production::JobProblem", t) : QString::fromUtf8(t);
    };
    const QString where = QDir::toNativeSeparators(kind == Kind::Firmware_Missing || kind == Kind::Firmware_Empty
                                                        ? QFileInfo(detail).absoluteFilePath()
                                                        : detail);
    switch (kind) {
    case Kind::No_Folder: return say(QT_TRANSLATE_NOOP("production::JobProblem", "'%1' is not a folder: no configuration there")).arg(where);
    case Kind::Folder_Unreadable:
        // Both details go in with one arg call, so a "%2" in the folder's name is not taken for
        // the reason's place. value(0) gives an empty string when there are no findings.
        return say(QT_TRANSLATE_NOOP("production::JobProblem", "the configuration's folder '%1' cannot be read (%2)")).arg(where, findings.value(0));
    case Kind::Ethernet:
        return say(QT_TRANSLATE_NOOP("production::JobProblem", "the configuration's hardware (%1) is updated over Ethernet, not by serial port"))
            .arg(detail);
    case Kind::Serial_Values: {
        QStringList lines{say(QT_TRANSLATE_NOOP("production::JobProblem",
                                               "the configuration holds serial settings the device would not get as written "
                                               "('braxel-cli check' lists them):"))};
        for (const QString& f : findings) lines << indent + f;
        return lines.join(u'\n');
    }
    case Kind::Unreadable:
    case Kind::Not_Saved: return detail;
    case Kind::Firmware_Missing:
        return say(QT_TRANSLATE_NOOP("production::JobProblem",
                                    "the firmware file %1 does not exist (firmware files come from the maker, into MASTER)"))
            .arg(where);
    case Kind::Firmware_Empty:
        return say(QT_TRANSLATE_NOOP("production::JobProblem", "the firmware file %1 is empty (0 bytes): no device is written with it"))
            .arg(where);
    }
    return detail;
}

QString Job::parGenFile() const { return braxel::joinPath(folder, QStringLiteral("ParGen.xml")); }

// A part is read back only if it is also written: with readBack true but a `what` that leaves out
// the firmware, Read_Firmware stays false.
SerflashArgs Job::argsFor(const QString& port) const {
    SerflashArgs a;
    a.Param_Count = 7;
    a.Com_Port_Param = port;
    a.Write_Firmware = writesFirmware(what);
    a.Read_Firmware = a.Write_Firmware && readBack;
    a.Write_Project = writesConfiguration(what);
    a.Read_Project = a.Write_Project && readBack;
    a.Firmware_File = firmware.file;
    a.Project_File = image.file;
    return a;
}

std::unique_ptr<TAutoSequence> Job::sequenceFor(const QString& port) const {
    auto seq = std::make_unique<TAutoSequence>(argsFor(port));
    seq->Firmware_Data = firmware;
    seq->Image_Data = image;
    // Once prepared, a device's outcome depends on no file: neither a full disk nor
    // a configuration folder removed during the write touches the read-back.
    seq->Read_Back_To_Memory = true;
    return seq;
}

std::shared_ptr<const Job> prepareJob(const JobRequest& request) {
    auto job = std::make_shared<Job>();
    job->what = request.what;
    job->readBack = request.readBack;
    // The cleaned path has no trailing slash, which the next line relies on: "lines/A1/" gives the
    // name "A1", where fileName() of a path ending in a slash would be empty.
    job->folder = QDir::cleanPath(QDir(QDir::fromNativeSeparators(request.folder)).absolutePath());
    job->configuration = QFileInfo(job->folder).fileName();
    const UpdateLogic::SerialFiles files = UpdateLogic::serialFiles(UComon::Master_Dir, job->folder);
    job->image.file = files.image;
    // Read once, here: no device gets bytes read later. Read before anything can be
    // refused, so that a refused job holds the firmware whole or not at all.
    if (writesFirmware(job->what)) job->firmware = Payload::read(files.firmware);
    else job->firmware.file = files.firmware;
    auto refuse = [&](JobProblem::Kind kind, const QString& detail = {}, const QStringList& findings = {}) {
        job->problem = JobProblem{kind, detail, findings};
        return job;
    };
    QString why;
    switch (braxel::folderAccess(job->folder, &why)) {
    case braxel::Access::Readable: break;
    case braxel::Access::Denied: return refuse(JobProblem::Kind::Folder_Unreadable, request.folder, {why});
    default: return refuse(JobProblem::Kind::No_Folder, request.folder);
    }
    const QString parGen = job->parGenFile();
    // Hashed before the file is parsed. If it is saved in between, the job holds the older hash
    // and Line::filesAsPrepared sees a difference; hashed afterwards, old values could pass for
    // the new file.
    job->parGenSha256 = braxel::fileSha256(parGen);
    try {
        // Filled before the checks below, so a job they refuse still carries its values.
        job->values = ParGen::readForDialog(parGen);
        if (ParGen::hardwareType(parGen) == 1) return refuse(JobProblem::Kind::Ethernet, job->values.Hardware_Type);
        // A serial value the device would not get as written stops the batch before
        // anything is compiled or opened.
        const ValueCheck::Result checked = ValueCheck::check(parGen);
        // Findings that are not serial do not refuse the job.
        if (checked.serialFindings()) {
            QStringList lines;
            for (const ValueCheck::Finding& f : checked.findings)
                if (f.serial) lines << f.line;
            return refuse(JobProblem::Kind::Serial_Values, {}, lines);
        }
        // As Update Device: both images compiled into the configuration's bin folder.
        TSaveBincc compiler;
        compiler.Compile_Configuration(parGen);
        if (const QString failure = compiler.Save_Bank_Files(job->folder); !failure.isEmpty())
            return refuse(JobProblem::Kind::Not_Saved, failure);
        // The bytes come from the compiler's memory, not from the file just saved; the path only
        // names them.
        job->image = Payload::of(files.image, compiler.bank2());
    } catch (const braxel::XmlError& e) {
        // An XmlError from any step in the try block ends here, so values may still hold their
        // defaults.
        return refuse(JobProblem::Kind::Unreadable, e.text);
    }
    // Checked last: a configuration problem is reported ahead of a firmware one, and a job refused
    // here has already saved its images and holds the compiled block.
    if (writesFirmware(job->what)) {
        if (!job->firmware.loaded) return refuse(JobProblem::Kind::Firmware_Missing, files.firmware);
        // Written, an empty file would be one block of zeros recorded as a good device.
        if (job->firmware.size == 0) return refuse(JobProblem::Kind::Firmware_Empty, files.firmware);
    }
    return job;
}

} // namespace production
