#pragma once

#include <QString>

#include <cstdint>
#include <functional>

class Tarm_SER;

// The protection word (big-endian, at 0x03F000) of a device that may be written;
// 0 is accepted too. All ones cannot serve: it reads as -1, "not read yet".
constexpr uint32_t Unprotected_Marker = 0xA55A5AA5u;

// What a device's protection block says: the one rule every program writing or
// reading devices follows.
struct ProtectionVerdict {
    enum class Kind { Writable, Protected, Damaged };
    Kind kind = Kind::Damaged;
    uint32_t word = 0; // as read (Writable, Protected)

    // From one read's word: -1 when the reply did not come whole.
    static ProtectionVerdict of(int32_t word);
    bool writable() const { return kind == Kind::Writable; }
    // Why it may not be written, in words a user can act on (empty when it may).
    QString reason() const;
    // "0xA55A5AA5"
    QString wordText() const;
};

// A noisy line may damage a reply; a device is not set aside for one.
constexpr int Protection_Reads = 3;

struct ProtectionRead {
    bool answered = false;   // the device sent anything at all
    bool portFailed = false; // the port went away meanwhile
    bool stopped = false;    // the caller stopped the wait
    ProtectionVerdict verdict;
};

// Reads the protection block on an open worker, again while its reply comes
// damaged, up to Protection_Reads times. Each read is waited for at most
// `waitMs`; `pump` runs every `pumpMs` while waiting and returns false to stop. A
// silent line is read once: nothing answered is no device, never a damaged reply.
ProtectionRead readProtection(Tarm_SER& worker, int waitMs, const std::function<bool()>& pump = {}, int pumpMs = 10);
