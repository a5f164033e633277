#include "common/Terminal.h"

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace braxel {

QTextStream& outStream() {
    static QTextStream s(stdout);
    return s;
}

QTextStream& errStream() {
    static QTextStream s(stderr);
    return s;
}

bool isTerminal(std::FILE* f) {
#ifdef Q_OS_WIN
    return _isatty(_fileno(f)) != 0;
#else
    return isatty(fileno(f)) != 0;
#endif
}

} // namespace braxel
