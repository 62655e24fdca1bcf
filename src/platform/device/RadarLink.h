// SPDX-License-Identifier: MIT
#pragma once

// The serial link of one device handle: a port owned by an I/O thread of its own, and the queue
// of received bytes that every caller waits on.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/device/PortLock.h"
#include "platform/device/RadarDevice.h"

class CRadarIoThread;
class QSerialPort;

// Why a port went away, as data, so that each user words it in its own language; Text is the
// English words of logs and the command line.
struct RadarLinkLoss {
    enum class Kind { None, HangUp, ReadFailed, WriteFailed, NoData, Closed };
    Kind What = Kind::None;
    int SystemError = 0;  // errno, when the system gave one
    std::string Text;
};

class CRadarLink {
public:
    using Clock = std::chrono::steady_clock;

    enum class Status {
        Ok,
        NotOpen,  // no port, or it was closed while the call waited
        Gone,     // the port went away
        Failed,   // the port refused the bytes
        Timeout,  // nothing within the time-out
    };

    CRadarLink();
    ~CRadarLink();
    CRadarLink(const CRadarLink&) = delete;
    CRadarLink& operator=(const CRadarLink&) = delete;

    // Opens path at baud, 8 data bits, no parity, stopBits, no flow control, holding the device
    // against every other program and handle. Closes a port that is already open first. On
    // failure, failure says what kind it was and error holds the reason in words.
    bool Open(const std::string& path, int baud, int stopBits, RadarOpenFailure& failure,
              std::string& error);
    // Closes the port and wakes every waiting call.
    void Close();
    bool IsOpen() const;
    bool IsGone() const;
    // Why the port went away (Kind::None and no text while it has not).
    RadarLinkLoss Loss() const;
    int Baud() const;

    // Writes bytes. dropReceived first discards what has been received so far, so that a later
    // answer cannot be one that was already waiting.
    Status Write(const std::vector<uint8_t>& bytes, bool dropReceived);

    // Waits until deadline for the ack of command and takes it, with the bytes before it, out of
    // the queue; what came after it stays.
    Status TakeAck(uint16_t command, Clock::time_point deadline, std::vector<uint8_t>& body);

    // Drops what has been received, then keeps dropping while the line delivers, until it has
    // been quiet for quietMs or waitMs has passed.
    void DropUntilQuiet(int waitMs, int quietMs);

    // Report stream on or off. Turning it on drops what came before; off wakes a waiting Read.
    void SetStreaming(bool on);

    // While streaming: the received bytes as they came, as soon as there are any; 0 when none
    // came within timeoutMs. -1 once timeoutMs has passed when there is no stream to read (or at
    // once when Close or the end of the stream interrupts the wait).
    int Read(uint8_t* buffer, int size, int timeoutMs);

    // Runs task on the I/O thread and returns when it has run; an exception it throws is thrown
    // again here. False, with nothing run, when the I/O thread could not be set up.
    bool RunOnIo(std::function<void()> task);

private:
    friend class CRadarIoThread;

    void IoLoop();
    void IoWake();
    // I/O thread only.
    void IoDrainPort();
    void IoLostPort(RadarLinkLoss::Kind kind, int systemError, const char* why,
                    const char* systemText = nullptr);
    void IoClosePort();
    bool OpenLockedPort(const std::string& path, int baud, int stopBits, RadarOpenFailure& failure,
                        std::string& error);
    void Append(const char* data, size_t size);
    size_t Available() const { return Rx.size() - RxHead; }
    void DropAll();
    void Consume(size_t n);

    std::unique_ptr<CRadarIoThread> Thread;  // null when it could not be set up
    std::string SetupError;
    int WakeFd = -1;
    std::unique_ptr<QSerialPort> Port;  // created, used and destroyed on the I/O thread only
    CPortLock Lock;                     // held while Port is open; I/O thread only

    mutable std::mutex M;
    std::condition_variable Cv;
    std::deque<std::function<void()>> Tasks;
    bool Quit = false;
    bool IoDone = false;
    bool PortOpen = false;
    bool PortGone = false;
    RadarLinkLoss GoneLoss;
    bool Streaming = false;
    int BaudRate = 0;
    uint64_t Session = 0;      // changes at every open and close
    uint64_t StreamEpoch = 0;  // changes at every end of the stream
    std::vector<uint8_t> Rx;   // received bytes; those before RxHead are already taken
    size_t RxHead = 0;
    Clock::time_point LastRx{};
    bool OverflowLogged = false;
};
