#pragma once

#include "state/UComon.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <ostream>

// Failed expectations show texts as texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// A program folder of its own for each test: BRAXEL_HOME points at a fresh
// temporary folder and the shared state starts as at program load.
class TempHome {
public:
    TempHome() : previous(qgetenv("BRAXEL_HOME")) {
        qputenv("BRAXEL_HOME", dir.path().toUtf8());
        UComon::resetState();
    }
    // Back to the test program's own folder.
    ~TempHome() { qputenv("BRAXEL_HOME", previous); }
    QString path() const { return dir.path(); }
    QString file(const QString& rel) const { return dir.path() + u'/' + rel; }
    void write(const QString& rel, const QByteArray& bytes) const {
        QDir().mkpath(QFileInfo(file(rel)).path());
        QFile f(file(rel));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
    }
    QByteArray read(const QString& rel) const {
        QFile f(file(rel));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QByteArray previous;
    QTemporaryDir dir;
};

inline QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
inline void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
}

// Waits until `done` holds, asking every `pollMs`; this thread's events run in
// between (windows, timers, a QProcess's end). The limit is far beyond any slow
// machine: only a hang reaches it, so a test never depends on how fast it runs.
inline bool waitUntil(const std::function<bool()>& done, int pollMs = 10) {
    constexpr qint64 Hang_Ms = 60000;
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > Hang_Ms) return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(static_cast<unsigned long>(pollMs));
    }
    return true;
}
