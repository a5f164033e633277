/*
 * Turns the dialog's choices into data the updaters can use, and supplies the port list. The
 * serial command line is assembled from the port path, the flag words and the file pair, each made
 * by its own function, while the port list is sorted by the natural-order comparison. The
 * functions keep no state between calls; ports and environment are read anew each time.
 */
#include "update/UpdateLogic.h"

#include "common/Numbers.h"
#include "common/Paths.h"

#include <QDir>
#include <QSerialPortInfo>

#include <algorithm>

namespace UpdateLogic {

bool Split_IP_Address(const QString& text, std::array<QString, 4>& parts) {
    QString rest = text.trimmed();
    for (int i = 0; i < 3; ++i) {
        const qsizetype dot = rest.indexOf(u'.');
        // Parts not reached yet keep the caller's values: "1.2" sets parts[0] to "1" and then
        // returns here.
        if (dot < 0) return false;
        parts[i] = rest.left(dot).trimmed();
        rest = rest.mid(dot + 1).trimmed();
    }
    parts[3] = rest; // may itself hold further dots
    for (const QString& p : parts) {
        // Text that does not parse becomes 1000, so the range test below rejects it as well.
        const qint32 v = braxel::parseInt32(p).value_or(1000);
        if (v < 0 || v > 255) return false;
    }
    return true;
}

// Words are positional, so "NO" holds the place of a skipped step: option 2 with read back gives
// NO, NO, PW, PR.
QStringList Update_Options(int option, bool readBack) {
    switch (option) {
    case 0: return {"FW", readBack ? "FR" : "NO", "PW", readBack ? "PR" : "NO"};
    case 1: return {"FW", readBack ? "FR" : "NO", "NO", "NO"};
    case 2: return {"NO", "NO", "PW", readBack ? "PR" : "NO"};
    default: return {};
    }
}

SerialFiles serialFiles(const QString& masterDir, const QString& projectDir) {
    return {QDir::toNativeSeparators(braxel::joinPath(masterDir, QStringLiteral("sim74390.sim"))),
            QDir::toNativeSeparators(braxel::joinPath(projectDir, QStringLiteral("bin/bank2.bin")))};
}

QStringList serflashArguments(const QString& portPath, int option, bool readBack, const QString& masterDir,
                              const QString& projectDir) {
    const SerialFiles files = serialFiles(masterDir, projectDir);
    return QStringList{portPath} + Update_Options(option, readBack) + QStringList{files.firmware, files.image};
}

bool portLess(const QString& a, const QString& b) {
    auto split = [](const QString& s) {
        qsizetype i = s.size();
        while (i > 0 && s[i - 1].isDigit()) --i;
        // COM10 splits into "COM" and 10, COM4 into "COM" and 4, so equal prefixes leave 4 < 10 to
        // decide. A name without trailing digits gets the number 0.
        return std::pair{s.left(i), s.mid(i).toLongLong()};
    };
    const auto [pa, na] = split(a);
    const auto [pb, nb] = split(b);
    const int c = QString::compare(pa, pb, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : na < nb;
}

QList<PortEntry> List_COM_Ports() {
    QList<PortEntry> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
#ifdef Q_OS_WIN
        // Windows opens ports from COM10 upwards only through this device prefix, and it works for
        // the lower ones too.
        ports.append({info.portName(), QStringLiteral("\\\\.\\") + info.portName()});
#else
        ports.append({info.portName(), info.systemLocation()});
#endif
    }
    std::sort(ports.begin(), ports.end(), [](const PortEntry& a, const PortEntry& b) { return portLess(a.label, b.label); });
    // Added after the sort, so these stay last in the order given; a path already listed is
    // skipped.
    for (const QString& extra : qEnvironmentVariable("BRAXEL_EXTRA_PORTS").split(QDir::listSeparator(), Qt::SkipEmptyParts))
        if (std::none_of(ports.begin(), ports.end(), [&](const PortEntry& p) { return p.path == extra; }))
            ports.append({extra, extra});
    return ports;
}

} // namespace UpdateLogic
