#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace serial {
class Line;
}

// The worker thread that owns the serial port and speaks the boot loader's
// protocol, one block of 128 bytes at a time. The window fills a request's
// fields, then publishes the request word; the worker moves the bytes.
class Tarm_SER {
public:
    enum : int32_t {
        Req_Idle = 0,
        Req_Erase = 4,
        Req_Read = 5,
        Req_Write = 6,
        Req_Reset = 7,
        Req_Read_Protection = 10,
    };
    // Program areas (selector 0) and external areas (selector 1): first, last.
    struct Area {
        uint32_t first, last;
    };
    static constexpr Area Prog_Areas[3] = {{0x004000, 0x023FFF}, {0x024000, 0x027FFF}, {0x028000, 0x03BFFF}};
    static constexpr Area Ext_Areas[2] = {{0x000000, 0x00FFFF}, {0x010000, 0x01FFFF}};
    static constexpr uint32_t Protection_Address = 0x03F000;
    // Start operations' refusals.
    static constexpr int Start_Busy = -1, Start_File_Error = -2, Start_Does_Not_Fit = -3;

    explicit Tarm_SER(const QString& portName);
    ~Tarm_SER();
    Tarm_SER(const Tarm_SER&) = delete;
    Tarm_SER& operator=(const Tarm_SER&) = delete;

    // Starts the worker thread: it opens the port, then serves requests.
    void start();

    QString Port_Name;
    std::atomic<int32_t> Port_Open{0};
    std::atomic<int32_t> Request{Req_Idle};
    std::atomic<int32_t> Block_Count{0};
    std::atomic<uint8_t> Error_Flag{0};
    std::atomic<int32_t> Memory_Select{0};
    std::atomic<uint32_t> Start_Address{0}, End_Address{0}, Current_Address{0};
    std::atomic<int32_t> Protection_Word{-1};
    QString File_Name; // written by the window before a start operation

    // Beyond the classic fields: why a request ended, and what it cost.
    std::atomic<bool> Request_Failed{false}; // ended without completing (retries used up, port failure)
    std::atomic<int32_t> Retry_Count{0};     // blocks sent again in the current request
    std::atomic<bool> Port_Failed{false};    // the port reported an error or vanished
    std::atomic<int64_t> Bytes_Received{0};  // every character the device sent, since the port opened
    // Characters that came after their reply's limit and were dropped before the next
    // frame (not in Bytes_Received): a device that answered, only too late for the wait.
    std::atomic<int64_t> Bytes_Late{0};

    // Limits of the protocol; tests may shorten them before start().
    static constexpr int Default_Read_Reply_Limit_Ms = 500;
    std::atomic<int> Read_Reply_Limit_Ms{Default_Read_Reply_Limit_Ms}; // a caller may shorten it between requests (a probe)
    int Ack_Silence_Limit_Ms = 11000;
    int Max_Block_Failures = 5;
    // Called on the worker thread with every frame sent (true) and reply taken (false).
    std::function<void(bool sent, const QByteArray& bytes)> Trace;

    int Start_Read_Program_Memory(int area, uint32_t size);
    int Start_Read_Ext_Memory(int area, uint32_t size);
    int Start_Write_Program_Memory(int area, qint64* fileSize);
    int Start_Write_Ext_Memory(int area, qint64* fileSize);
    // The same from bytes in memory instead of File_Name: what was read once is
    // what every block sends.
    int Start_Write_Program_Data(int area, const QByteArray& data);
    int Start_Erase_Ext_Memory();
    int Start_Read_Protection();
    // A read of program memory into memory instead of File_Name (a probe that
    // looks at a block four times a second writes no file): Read_Data() holds the
    // bytes once the request ended.
    int Start_Read_Program_To_Memory(int area, uint32_t size);
    QByteArray Read_Data() const;
    // Why the last read into File_Name could not keep its bytes, in the system's
    // words (a full disk: its ENOSPC text); empty when it could.
    QString File_Error() const;
    void Request_Reset();
    void Stop_And_Close_File();
    // Reads 57 bytes at external address 0; the outcome is only traced.
    void Send_Test_Read();

    // Why the port could not be opened (empty when it was, or while opening).
    enum class Open_Problem { None, Permission_Denied, Busy, No_Such_Port, Other };
    Open_Problem openProblem() const;
    QString openErrorText() const; // the system's own words

    // Waits (up to `ms`) until the port was opened or refused / the request ended.
    bool waitOpened(int ms);
    bool waitIdle(int ms);
    // Ends the thread (only at program end).
    void stop();

private:
    void run();

    static constexpr int32_t Req_Test_Read = 90; // Send_Test_Read, done on the port's own thread

    bool beginRequest(int32_t request, int selector, uint32_t first, uint32_t end, std::FILE* file, bool toMemory = false,
                      const QByteArray* source = nullptr);
    int startRead(int selector, const Area* areas, int count, int area, uint32_t size, bool toMemory = false);
    int startWrite(int selector, const Area* areas, int count, int area, qint64* fileSize);
    int startWriteData(int selector, const Area* areas, int count, int area, const QByteArray& data);
    void wake();
    void finish(int32_t request, bool failed);
    bool stillCurrent(int32_t request) const { return Request.load(std::memory_order_acquire) == request; }

    bool Open_Port();
    void doRead();
    void doWrite();
    void doErase();
    void doProtection();
    void doTestRead();
    bool blockFailed(int32_t request);

    bool Send(const QByteArray& frame);
    bool Receive_Read_Block(int32_t request);
    bool Wait_Acknowledge(int32_t request);
    // Appends what arrives within `usec` to m_rx; false when nothing came.
    bool waitInput(int64_t usec);
    // After a failed block: lets the rest of a reply pass, so that none of it is
    // taken for the reply to the frame sent next.
    void resync();
    bool portBroken();
    void closeFile();
    // Keeps Data_Block of a read (in memory or in the file); false, with
    // m_fileError set, when the file would not take it.
    bool keepBlock();

    std::unique_ptr<serial::Line> m_line; // the worker thread's
    QByteArray m_rx;
    // The device's acknowledgment as it came whole the last time (learned after a
    // quiet): a reply equal to it is complete the moment its last character arrives.
    QByteArray m_ackShape;
    uint8_t Data_Block[128] = {};
    int Data_Count = 0;
    int m_failuresInRow = 0;

    std::FILE* File_Handle = nullptr;
    bool m_toMemory = false;  // guarded by m_fileMutex
    QByteArray m_memory;      // guarded by m_fileMutex
    QByteArray m_source;      // a write from memory; guarded by m_fileMutex
    qsizetype m_sourceAt = -1; // its next byte; -1: the write reads File_Handle
    QString m_fileError;       // guarded by m_fileMutex
    // Held only around the file's and the buffers' own steps, never while the
    // request ends (finish() closes the file and takes it itself).
    mutable std::mutex m_fileMutex;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;    // worker: a request arrived
    std::condition_variable m_changed; // window: opened / request ended
    std::atomic<bool> m_opened{false};
    std::atomic<bool> m_busy{false};
    std::atomic<bool> m_stop{false};
    Open_Problem m_openProblem = Open_Problem::None; // guarded by m_mutex
    QString m_openErrorText;                         // guarded by m_mutex
    std::thread m_thread;
};
