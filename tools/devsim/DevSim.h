#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

// A simulated device: the boot loader's side of the serial protocol on a
// pseudo-terminal, with a memory image and switches for the faults of real lines.
class DevSim {
public:
    static constexpr uint32_t Unprotected_Marker = 0xA55A5AA5u; // the word of a device open for writing
    struct Options {
        double charUsec = 0;          // time of one character on the line (115200 8N1: 86.8)
        bool silent = false;          // never answers
        int badChecksumReplies = 0;   // N read replies carry a wrong checksum ...
        int badChecksumAfter = 0;     // ... after this many good ones
        bool prompt = false;          // read replies begin with "\r\n>"
        bool lowercase = false;       // read replies in lower-case hex
        bool ackOkFirst = false;      // acknowledgments begin with "O.K." (wrong place)
        uint32_t protectionWord = Unprotected_Marker;
        int dropAcks = 0;             // the first N write acknowledgments are not sent
        int lateAckMs = 0;            // acknowledgments come this late
        int lateAckCount = 0;         // ... only the first N of them (0: all)
        int charGapMs = 0;            // replies come one character at a time, this far apart
        int pauseAfterChars = 0;      // a pause after this many characters of every reply (a USB packet end)
        int pauseMs = 0;              // ... this long
        bool ackTail = false;         // acknowledgments are followed by a line end and a prompt
        int unplugAfterFrames = -1;   // after N frames the line goes dead (port vanishes)
        int resetAfterFrames = -1;    // after N frames the device restarts: prompt, frame lost
        int garbageBytes = 0;         // random bytes sent before the first reply
        int flipAddress = -1;         // program address whose byte reads back changed
        int firstAckPauseMs = 0;      // the first acknowledgment's pause after pauseAfterChars
                                      // (a latency spike), instead of pauseMs
    };

    DevSim();
    explicit DevSim(const Options& o);
    ~DevSim();
    // Opens the pseudo-terminal and starts answering. False when no terminal can be made.
    bool start();
    void stop();
    QString portPath() const { return m_slavePath; }

    // Memory: selector 0 program (256 KiB), selector 1 external (128 KiB).
    QByteArray memory(int selector, uint32_t address, int length) const;
    void setMemory(int selector, uint32_t address, const QByteArray& bytes);

    // Faults switched while the device runs (from another thread).
    void setUnplugAfter(int frames) { m_unplugAfter = frames; }
    void setFlipAddress(int address) { m_flip = address; }
    // The next `count` read replies come `ms` late (a machine too busy to hear them).
    void delayReadReplies(int ms, int count) { m_lateReplyMs = ms, m_lateReplies = count; }

    // Presence. No device on the line: frames go unanswered (and uncounted), the
    // adapter's port stays. A device connected is a new one: erased memory, the
    // protection word of the options.
    void disconnectDevice() { m_present = false; }
    void connectDevice();
    bool devicePresent() const { return m_present; }
    // The adapter unplugged: its port vanishes (the line hangs up). Plugged back:
    // a new port (portPath() changes); false when no terminal can be made.
    void removeAdapter();
    bool returnAdapter();
    bool adapterPresent() const { return m_master >= 0; }

    // One frame as the device would take it (without its carriage return); for fuzzing.
    void processFrame(const QByteArray& frame) { handleFrame(frame); }

    std::atomic<int> framesReceived{0}, writeFrames{0}, readFrames{0}, eraseFrames{0};
    // Frames sent while no device was on the line (in none of the counts above).
    std::atomic<int> framesUnheard{0};
    // Frames a boot loader does not answer: wrong length, selector, command or
    // area, extra characters (counted also when the frame's command was counted).
    std::atomic<int> refusedFrames{0};
    std::atomic<int64_t> charsIn{0}, charsOut{0};
    Options options;

private:
    void loop();
    void handleFrame(const QByteArray& frame);
    void reply(const QByteArray& bytes);
    void transmit(const QByteArray& bytes);
    bool refuse();
    bool writeAll(const char* data, qsizetype len);
    void unplug();

    std::atomic<int> m_master{-1}; // read by adapterPresent() on other threads
    int m_slaveHold = -1;
    std::vector<int> m_unpluggedHolds; // the numbers of unplugged terminals, kept (see unplug)
    QString m_slavePath;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_memMutex;
    std::vector<uint8_t> m_prog, m_ext;
    QByteArray m_rx;
    int64_t m_inboundDoneUsec = 0;
    std::atomic<int> m_unplugAfter{-1}, m_flip{-1};
    std::atomic<int> m_lateReplyMs{0}, m_lateReplies{0};
    int m_acksDropped = 0, m_badSent = 0, m_acksLate = 0, m_readReplies = 0;
    bool m_garbageSent = false;
    std::atomic<bool> m_present{true};
    std::atomic<bool> m_removeAdapter{false};
    int m_acksSent = 0;
    int m_pauseNow = 0; // this reply's pause, when it differs from pauseMs
};
