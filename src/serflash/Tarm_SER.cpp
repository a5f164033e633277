#include "serflash/Tarm_SER.h"

#include "common/FileOpen.h"
#include "serflash/Frames.h"
#include "serflash/SerialLine.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QEventLoop>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>


namespace {
// USB serial adapters hand over what the device sent in packets (a common latency
// timer is 16 ms), so one reply may arrive in pieces with pauses of up to this
// much between them. A reply whose shape is not known yet is complete only after
// a longer quiet than that.
constexpr int64_t kReplyEndQuietUsec = 30000;
// A cancel is seen within this time even during the long acknowledgment wait.
constexpr int64_t kSliceUsec = 50000;
// A reply limit this short (a probe of an empty line) is waited in one piece: a
// cancel waits no longer than that, and sixteen empty lines wake once a probe each.
constexpr int kWholeWaitLimitMs = 150;
// An acknowledgment longer than this is taken as it stands (the device's buffer).
constexpr int kAckMaxChars = 256;
// After a failed block the line is let settle for at most this long.
constexpr int64_t kResyncCapUsec = 1000000;
// The port runs at 115200 8N1: ten bits a character.
constexpr int64_t kLineCharsPerSecond = 11520;
// The end of a read reply is watched for this long before it can have come.
constexpr int64_t kLineEndWatchUsec = 2000;

int64_t nowUsec() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}
} // namespace

Tarm_SER::Tarm_SER(const QString& portName) : Port_Name(portName) {}

Tarm_SER::~Tarm_SER() {
    stop();
    if (m_thread.joinable()) m_thread.join();
    closeFile();
}

void Tarm_SER::start() {
    if (m_thread.joinable()) return;
    m_thread = std::thread([this] {
        // The port's notifiers need an event dispatcher on their thread: Qt makes
        // one for this (adopted) thread here and removes it when the thread ends.
        // A std::thread rather than a QThread, because a QThread's end is handed
        // over inside Qt, where the thread sanitizer cannot follow it.
        { QEventLoop makesTheDispatcher; }
        run();
    });
}

Tarm_SER::Open_Problem Tarm_SER::openProblem() const {
    std::lock_guard lock(m_mutex);
    return m_openProblem;
}

QString Tarm_SER::openErrorText() const {
    std::lock_guard lock(m_mutex);
    return m_openErrorText;
}

void Tarm_SER::stop() {
    m_stop = true;
    Request.store(Req_Idle, std::memory_order_release);
    wake();
}

void Tarm_SER::wake() {
    { std::lock_guard lock(m_mutex); }
    m_wake.notify_all();
    m_changed.notify_all();
}

bool Tarm_SER::waitOpened(int ms) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_opened.load(); });
}

bool Tarm_SER::waitIdle(int ms) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(ms),
                              [this] { return Request.load() == Req_Idle && !m_busy.load(); });
}

// ---- start operations (window thread) ----

bool Tarm_SER::beginRequest(int32_t request, int selector, uint32_t first, uint32_t end, std::FILE* file, bool toMemory,
                            const QByteArray* source) {
    Error_Flag = 0;
    Request_Failed = false;
    Retry_Count = 0;
    Memory_Select = selector;
    Start_Address = first;
    End_Address = end;
    Current_Address = first;
    {
        std::lock_guard lock(m_fileMutex);
        File_Handle = file;
        m_toMemory = toMemory;
        m_memory.clear();
        m_source = source ? *source : QByteArray();
        m_sourceAt = source ? 0 : -1;
        m_fileError.clear();
    }
    Block_Count = 0;
    Request.store(request, std::memory_order_release); // published last
    wake();
    return true;
}

int Tarm_SER::startRead(int selector, const Area* areas, int count, int area, uint32_t size, bool toMemory) {
    if (Request.load(std::memory_order_acquire) != Req_Idle || m_busy) return Start_Busy;
    if (area < 0 || area >= count) return Start_File_Error;
    const Area a = areas[area];
    if (size > a.last - a.first + 1) return Start_Does_Not_Fit;
    std::FILE* f = nullptr;
    if (!toMemory) {
        f = braxel::openFile(File_Name, "wb");
        if (!f) return Start_File_Error;
        // Each block reaches the file as it comes: a full disk is seen at the block
        // it strikes, not at a close nobody checks.
        std::setvbuf(f, nullptr, _IONBF, 0);
    }
    beginRequest(Req_Read, selector, a.first, size ? a.first + size - 1 : a.last, f, toMemory);
    return 1;
}

int Tarm_SER::Start_Read_Program_To_Memory(int area, uint32_t size) { return startRead(0, Prog_Areas, 3, area, size, true); }

QByteArray Tarm_SER::Read_Data() const {
    std::lock_guard lock(m_fileMutex);
    return m_memory;
}

QString Tarm_SER::File_Error() const {
    std::lock_guard lock(m_fileMutex);
    return m_fileError;
}

int Tarm_SER::startWrite(int selector, const Area* areas, int count, int area, qint64* fileSize) {
    if (Request.load(std::memory_order_acquire) != Req_Idle || m_busy) return Start_Busy;
    if (area < 0 || area >= count) return Start_File_Error;
    const Area a = areas[area];
    // A folder opens for reading on some systems and then reads as nothing.
    if (!QFileInfo(File_Name).isFile()) return Start_File_Error;
    std::FILE* f = braxel::openFile(File_Name, "rb");
    if (!f) return Start_File_Error;
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    if (fileSize) *fileSize = size;
    // Bytes beyond the area would land in the next one.
    if (size < 0 || uint64_t(size) > uint64_t(a.last - a.first + 1)) {
        std::fclose(f);
        return Start_Does_Not_Fit;
    }
    beginRequest(Req_Write, selector, a.first, a.first + uint32_t(size > 0 ? size : 1) - 1, f);
    return 1;
}

int Tarm_SER::startWriteData(int selector, const Area* areas, int count, int area, const QByteArray& data) {
    if (Request.load(std::memory_order_acquire) != Req_Idle || m_busy) return Start_Busy;
    if (area < 0 || area >= count) return Start_File_Error;
    const Area a = areas[area];
    if (uint64_t(data.size()) > uint64_t(a.last - a.first + 1)) return Start_Does_Not_Fit;
    beginRequest(Req_Write, selector, a.first, a.first + uint32_t(data.isEmpty() ? 1 : data.size()) - 1, nullptr, false, &data);
    return 1;
}

int Tarm_SER::Start_Write_Program_Data(int area, const QByteArray& data) { return startWriteData(0, Prog_Areas, 3, area, data); }

int Tarm_SER::Start_Read_Program_Memory(int area, uint32_t size) { return startRead(0, Prog_Areas, 3, area, size); }
int Tarm_SER::Start_Read_Ext_Memory(int area, uint32_t size) { return startRead(1, Ext_Areas, 2, area, size); }
int Tarm_SER::Start_Write_Program_Memory(int area, qint64* fs) { return startWrite(0, Prog_Areas, 3, area, fs); }
int Tarm_SER::Start_Write_Ext_Memory(int area, qint64* fs) { return startWrite(1, Ext_Areas, 2, area, fs); }

int Tarm_SER::Start_Erase_Ext_Memory() {
    if (Request.load(std::memory_order_acquire) != Req_Idle || m_busy) return Start_Busy;
    beginRequest(Req_Erase, 1, 0, 0, nullptr);
    return 1;
}

int Tarm_SER::Start_Read_Protection() {
    if (Request.load(std::memory_order_acquire) != Req_Idle || m_busy) return Start_Busy;
    Protection_Word = -1;
    beginRequest(Req_Read_Protection, 0, Protection_Address, Protection_Address + 127, nullptr);
    return 1;
}

void Tarm_SER::Send_Test_Read() {
    if (Request.load(std::memory_order_acquire) != Req_Idle || m_busy) return;
    beginRequest(Req_Test_Read, 1, 0, 0, nullptr);
}

void Tarm_SER::Request_Reset() {
    Request.store(Req_Reset, std::memory_order_release);
    wake();
}

void Tarm_SER::Stop_And_Close_File() {
    Request.store(Req_Idle, std::memory_order_release);
    wake();
    closeFile();
}

void Tarm_SER::closeFile() {
    std::lock_guard lock(m_fileMutex);
    if (File_Handle) std::fclose(File_Handle);
    File_Handle = nullptr;
}

// ---- worker thread ----

bool Tarm_SER::Open_Port() {
    m_line = std::make_unique<serial::Line>();
    if (m_line->open(Port_Name)) return true;
    Open_Problem problem = Open_Problem::Other;
    switch (m_line->problem()) {
    case serial::Line::Problem::No_Such_Port: problem = Open_Problem::No_Such_Port; break;
    case serial::Line::Problem::Permission_Denied: problem = Open_Problem::Permission_Denied; break;
    case serial::Line::Problem::Busy: problem = Open_Problem::Busy; break;
    case serial::Line::Problem::None:
    case serial::Line::Problem::Other: break;
    }
    std::lock_guard lock(m_mutex);
    m_openProblem = problem;
    m_openErrorText = m_line->errorText();
    return false;
}

void Tarm_SER::run() {
    Port_Open = Open_Port() ? 1 : 0;
    {
        std::lock_guard lock(m_mutex);
        m_opened = true;
    }
    m_changed.notify_all();

    while (!m_stop) {
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || Request.load(std::memory_order_acquire) != Req_Idle; });
        }
        if (m_stop) break;
        m_busy = true;
        const int32_t r = Request.load(std::memory_order_acquire);
        switch (r) {
        case Req_Read: doRead(); break;
        case Req_Erase: doErase(); break;
        case Req_Write: doWrite(); break;
        case Req_Reset: {
            int32_t expected = Req_Reset;
            Request.compare_exchange_strong(expected, Req_Idle);
            break;
        }
        case Req_Read_Protection: doProtection(); break;
        case Req_Test_Read: doTestRead(); break;
        default: {
            int32_t expected = r; // unknown words end like a reset
            Request.compare_exchange_strong(expected, Req_Idle);
        }
        }
        if (Request.load() == Req_Idle) closeFile(); // cancelled or done: the file is closed
        m_busy = false;
        {
            std::lock_guard lock(m_mutex);
        }
        m_changed.notify_all();
    }
    m_line.reset();
}

void Tarm_SER::finish(int32_t request, bool failed) {
    closeFile();
    if (failed) Request_Failed = true;
    int32_t expected = request;
    Request.compare_exchange_strong(expected, Req_Idle, std::memory_order_acq_rel);
}

bool Tarm_SER::blockFailed(int32_t request) {
    Error_Flag = 1;
    ++Retry_Count;
    if (++m_failuresInRow >= Max_Block_Failures || Port_Failed || !Port_Open) {
        finish(request, true);
        return true;
    }
    return false;
}

void Tarm_SER::doRead() {
    m_failuresInRow = 0;
    while (stillCurrent(Req_Read)) {
        const uint32_t cur = Current_Address;
        const bool ok = Send(Frames::command(uint8_t(Memory_Select), cur, 128, Frames::Cmd_Read)) &&
                        Receive_Read_Block(Req_Read);
        if (!stillCurrent(Req_Read)) return;
        if (ok) {
            m_failuresInRow = 0;
            if (!keepBlock()) {
                Error_Flag = 1;
                finish(Req_Read, true);
                return;
            }
            ++Block_Count;
            Current_Address = cur + 128;
            if (cur + 128 > End_Address) finish(Req_Read, false);
        } else {
            if (blockFailed(Req_Read)) return;
            resync();
        }
    }
}

bool Tarm_SER::keepBlock() {
    std::lock_guard lock(m_fileMutex);
    if (m_toMemory) {
        m_memory.append(reinterpret_cast<const char*>(Data_Block), Data_Count);
        return true;
    }
    if (!File_Handle) return false; // closed by a Stop: the request is over anyway
    if (std::fwrite(Data_Block, 1, size_t(Data_Count), File_Handle) == size_t(Data_Count)) return true;
    const int error = errno;
    m_fileError = QString::fromLocal8Bit(std::strerror(error));
    return false;
}

void Tarm_SER::doWrite() {
    m_failuresInRow = 0;
    while (stillCurrent(Req_Write)) {
        std::memset(Data_Block, 0, sizeof Data_Block);
        size_t n = 0;
        {
            std::lock_guard lock(m_fileMutex);
            if (m_sourceAt >= 0) {
                n = size_t(std::min<qsizetype>(qsizetype(sizeof Data_Block), m_source.size() - m_sourceAt));
                std::memcpy(Data_Block, m_source.constData() + m_sourceAt, n);
                m_sourceAt += qsizetype(n);
            } else if (File_Handle) {
                n = std::fread(Data_Block, 1, sizeof Data_Block, File_Handle);
            }
        }
        const uint32_t cur = Current_Address;
        const bool ok = Send(Frames::writeBlock(uint8_t(Memory_Select), cur, Data_Block, 128, Frames::Cmd_Write)) &&
                        Wait_Acknowledge(Req_Write);
        if (!stillCurrent(Req_Write)) return;
        if (ok) {
            m_failuresInRow = 0;
            ++Block_Count;
            Current_Address = cur + 128;
            if (cur + 128 > End_Address) finish(Req_Write, false);
        } else {
            // The same data goes again to the same address: the file steps back.
            {
                std::lock_guard lock(m_fileMutex);
                if (m_sourceAt >= 0) m_sourceAt -= qsizetype(n);
                else if (File_Handle) std::fseek(File_Handle, -long(n), SEEK_CUR);
            }
            if (blockFailed(Req_Write)) return;
            resync();
        }
    }
}

void Tarm_SER::doErase() {
    if (!(Send(Frames::command(1, 0, 0, Frames::Cmd_Erase)) && Wait_Acknowledge(Req_Erase))) {
        Error_Flag = 1;
        Request_Failed = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    finish(Req_Erase, false);
}

void Tarm_SER::doProtection() {
    Protection_Word = -1;
    std::memset(Data_Block, 0, sizeof Data_Block);
    const bool ok = Send(Frames::command(0, Protection_Address, 128, Frames::Cmd_Read)) &&
                    Receive_Read_Block(Req_Read_Protection);
    // Only a reply that came whole gives a word: nothing, or a damaged reply, leaves
    // it unread, which no caller takes for a device that may be written.
    if (ok)
        Protection_Word = int32_t(uint32_t(Data_Block[0]) << 24 | uint32_t(Data_Block[1]) << 16 |
                                  uint32_t(Data_Block[2]) << 8 | Data_Block[3]);
    else
        Error_Flag = 1;
    finish(Req_Read_Protection, false);
}

void Tarm_SER::doTestRead() {
    if (Send(QByteArrayLiteral("01000000030039\r"))) Receive_Read_Block(Req_Test_Read);
    finish(Req_Test_Read, false);
}

// ---- port I/O ----

bool Tarm_SER::portBroken() {
    if (Port_Failed) return true;
    if (!m_line || !m_line->isOpen()) return true;
    if (!m_line->failed()) return false;
    Port_Failed = true;
    return true;
}

bool Tarm_SER::Send(const QByteArray& frame) {
    if (!Port_Open || portBroken()) return false;
    // Stale characters of an earlier reply are dropped, and counted: on a slow
    // machine they are the sign that a device is there after all.
    if (m_line->held() > 0 || m_line->wait(0) == serial::Wait::Input) Bytes_Late += m_line->take().size();
    m_line->purge();
    m_rx.clear();
    if (Trace) Trace(true, frame);
    if (!m_line->send(frame, 1000)) {
        Port_Failed = true;
        return false;
    }
    return !portBroken();
}

bool Tarm_SER::waitInput(int64_t usec) {
    if (m_line->held() == 0) {
        switch (m_line->wait(usec)) {
        case serial::Wait::Input: break;
        case serial::Wait::Quiet: return false;
        case serial::Wait::Gone: Port_Failed = true; return false;
        }
    }
    const QByteArray got = m_line->take();
    Bytes_Received += got.size();
    m_rx += got;
    return true;
}

void Tarm_SER::resync() {
    const int64_t cap = nowUsec() + kResyncCapUsec;
    while (nowUsec() < cap && !portBroken() && waitInput(kReplyEndQuietUsec)) m_rx.clear();
    m_rx.clear();
}

bool Tarm_SER::Receive_Read_Block(int32_t request) {
    std::memset(Data_Block, 0, sizeof Data_Block);
    Data_Count = 0;
    m_rx.clear();
    if (!Port_Open) return false;
    const int64_t deadline = nowUsec() + int64_t(Read_Reply_Limit_Ms) * 1000;
    bool taken = false;
    while (true) {
        // The 258th digit ends a reply: its checksum is then the last thing that came.
        if (Frames::hexDigitCount(m_rx) >= Frames::Read_Reply_Digits) {
            taken = true;
            break;
        }
        const int64_t left = deadline - nowUsec();
        if (left <= 0 || !stillCurrent(request) || portBroken()) break;
        if (m_rx.size() >= Frames::Read_Reply_Digits) {
            // Enough characters, not all of them digits: the reply is whatever came
            // before the line fell quiet (it will fail its checksum as it stands).
            if (!waitInput(std::min(left, kReplyEndQuietUsec))) {
                taken = true;
                break;
            }
        } else {
            // The rest cannot come faster than the line carries it: once a reply has
            // begun, one wait for most of what is missing instead of a wake for every
            // piece the adapter hands over (sixteen devices' replies share two cores).
            // Its last moments are waited for as they come, so the reply's end is
            // seen as soon as ever.
            if (!m_rx.isEmpty()) {
                const int missing = Frames::Read_Reply_Digits - Frames::hexDigitCount(m_rx);
                const int64_t lineUsec = int64_t(missing) * 1000000 / kLineCharsPerSecond - kLineEndWatchUsec;
                if (lineUsec > 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(std::min({lineUsec, left, kSliceUsec})));
            }
            const int64_t slice = Read_Reply_Limit_Ms <= kWholeWaitLimitMs ? left : kSliceUsec;
            waitInput(std::clamp<int64_t>(deadline - nowUsec(), 0, slice));
        }
    }
    if (taken) {
        if (m_line->held() > 0) m_rx += m_line->take();
        if (Trace) Trace(false, m_rx);
        const Frames::ReadReply reply = Frames::decodeReadReply(m_rx);
        std::memcpy(Data_Block, reply.data, sizeof Data_Block);
        Data_Count = reply.count;
        m_rx.clear();
        return reply.ok;
    }
    if (Trace && !m_rx.isEmpty()) Trace(false, m_rx);
    m_rx.clear();
    if (Port_Open && !Port_Failed) m_line->take();
    return false;
}

bool Tarm_SER::Wait_Acknowledge(int32_t request) {
    m_rx.clear();
    if (!Port_Open) return false;
    const int64_t silenceDeadline = nowUsec() + int64_t(Ack_Silence_Limit_Ms) * 1000;
    bool asLearned = !m_ackShape.isEmpty();
    bool complete = false; // taken as the learned shape, not after a quiet
    while (true) {
        if (!stillCurrent(request) || portBroken()) {
            m_rx.clear();
            return false;
        }
        if (m_rx.isEmpty()) {
            // Only silence counts towards the limit.
            const int64_t left = silenceDeadline - nowUsec();
            if (left <= 0) return false;
            waitInput(std::min(left, kSliceUsec));
            continue;
        }
        if (m_rx.size() >= kAckMaxChars) break;
        if (asLearned) {
            if (m_rx == m_ackShape) {
                complete = true;
                break;
            }
            // Anything but a piece of the learned acknowledgment: wait for quiet.
            if (!m_ackShape.startsWith(m_rx)) asLearned = false;
        }
        if (!waitInput(kReplyEndQuietUsec)) break; // the line fell quiet: the reply ended
    }
    if (Trace) Trace(false, m_rx);
    const bool ok = Frames::isAcknowledge(m_rx);
    if (ok && !complete && m_rx.size() < kAckMaxChars) m_ackShape = m_rx;
    // A shape learned from a reply a latency spike cut short leaves each next
    // reply its tail: forget it, and learn it again from the next quiet.
    if (!ok) m_ackShape.clear();
    m_rx.clear();
    return ok;
}
