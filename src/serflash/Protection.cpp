#include "serflash/Protection.h"

#include "serflash/Tarm_SER.h"

#include <QElapsedTimer>

ProtectionVerdict ProtectionVerdict::of(int32_t word) {
    ProtectionVerdict v;
    if (word == -1) return v; // Damaged
    v.word = uint32_t(word);
    v.kind = v.word == 0 || v.word == Unprotected_Marker ? Kind::Writable : Kind::Protected;
    return v;
}

QString ProtectionVerdict::wordText() const {
    return QStringLiteral("0x") + QStringLiteral("%1").arg(word, 8, 16, QChar(u'0')).toUpper();
}

QString ProtectionVerdict::reason() const {
    switch (kind) {
    case Kind::Writable: return {};
    case Kind::Protected: return QStringLiteral("protected: protection word ") + wordText();
    case Kind::Damaged:
        return QStringLiteral("the protection block's reply was damaged %1 times: taken as protected").arg(Protection_Reads);
    }
    return {};
}

ProtectionRead readProtection(Tarm_SER& w, int waitMs, const std::function<bool()>& pump, int pumpMs) {
    ProtectionRead r;
    for (int read = 0; read < Protection_Reads; ++read) {
        // A stop between two reads sends no further one.
        if (read > 0 && pump && !pump()) {
            r.stopped = true;
            return r;
        }
        const int64_t heard = w.Bytes_Received;
        if (w.Start_Read_Protection() != 1) break;
        QElapsedTimer t;
        t.start();
        while (!w.waitIdle(pumpMs) && t.elapsed() < waitMs)
            if (pump && !pump()) {
                w.Stop_And_Close_File();
                r.stopped = true;
                return r;
            }
        const bool answered = w.Bytes_Received > heard;
        r.answered = r.answered || answered;
        r.portFailed = w.Port_Failed;
        r.verdict = ProtectionVerdict::of(w.Protection_Word);
        if (!answered || r.portFailed || r.verdict.kind != ProtectionVerdict::Kind::Damaged) break;
    }
    return r;
}
