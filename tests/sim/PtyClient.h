// SPDX-License-Identifier: MIT
#pragma once

// A bare POSIX client of the simulator's pseudo-terminal, plus a tiny stream parser for acks and
// report frames. It never touches the line's settings, so it sees whatever mode the module set.

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using Bytes = std::vector<uint8_t>;

// Appends the low 16 bits of v, low byte first, so 0x0123 goes out as 23 01. Higher bits are
// dropped silently; callers keep lengths and words within range.
inline void Put16(Bytes& b, unsigned v) {
    b.push_back(static_cast<uint8_t>(v & 0xFF));
    b.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}
// Two Put16 calls, low half first, give four little-endian bytes: 0x10000 becomes 00 00 01 00.
inline void Put32(Bytes& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
// Reads two bytes without a bounds check, so the caller must know that at + 1 is inside b. The two
// finders below get that from their ten-byte minimum.
inline unsigned Get16(const Bytes& b, size_t at) {
    return b[at] | (b[at + 1] << 8);
}

// The length field counts the word and the value, not header, length or trailer. A two-byte value
// gives length 4 and a frame of 14 bytes.
inline Bytes CommandFrame(uint16_t word, const Bytes& value = {}) {
    Bytes f = {0xFD, 0xFC, 0xFB, 0xFA};
    Put16(f, static_cast<unsigned>(2 + value.size()));
    Put16(f, word);
    f.insert(f.end(), value.begin(), value.end());
    f.insert(f.end(), {0x04, 0x03, 0x02, 0x01});
    return f;
}

// (word, value) pairs as a parameter command carries them.
inline Bytes Pairs(std::initializer_list<std::pair<uint16_t, uint32_t>> pairs) {
    Bytes b;
    for (const auto& [w, v] : pairs) {
        Put16(b, w);
        Put32(b, v);
    }
    return b;
}

struct AckFrame {
    size_t Offset = 0;  // of the header in the received bytes
    size_t End = 0;     // one past the trailer
    uint16_t Word = 0;
    Bytes Body;
};

// Payload leaves out the type byte, 0xAA, 0x55 and the byte after it, so a whole frame is
// Payload.size() + 14 bytes long.
struct ReportFrame {
    size_t Offset = 0;
    bool Engineering = false;
    Bytes Payload;
};

// Well-formed ack frames anywhere in the stream.
inline std::vector<AckFrame> FindAcks(const Bytes& s, size_t from = 0) {
    static const uint8_t head[4] = {0xFD, 0xFC, 0xFB, 0xFA};
    static const uint8_t tail[4] = {0x04, 0x03, 0x02, 0x01};
    std::vector<AckFrame> acks;
    // Ten bytes are header, length and trailer, the least a frame can take. The bound also keeps
    // the header compare and Get16 inside the buffer.
    for (size_t i = from; i + 10 <= s.size();) {
        if (std::memcmp(&s[i], head, 4) == 0) {
            const size_t len = Get16(s, i + 4);
            // The size test must come before the trailer compare, or a large length would read
            // past the end. With length 6 the trailer sits at i + 12 and the frame ends at i + 16.
            if (len >= 2 && i + 10 + len <= s.size() &&
                std::memcmp(&s[i + 6 + len], tail, 4) == 0) {
                AckFrame a;
                a.Offset = i;
                a.End = i + 10 + len;
                a.Word = static_cast<uint16_t>(Get16(s, i + 6));
                a.Body.assign(s.begin() + static_cast<long>(i + 8),
                              s.begin() + static_cast<long>(i + 6 + len));
                acks.push_back(std::move(a));
                i = a.End;
                continue;
            }
        }
        // Moves on by one byte, not by the claimed length, so a good frame that starts inside a
        // broken one is still found.
        ++i;
    }
    return acks;
}

// Accepted report frames between from and to (header, trailer, 0xAA and 0x55 checked).
inline std::vector<ReportFrame> FindReports(const Bytes& s, size_t from = 0, size_t to = SIZE_MAX) {
    static const uint8_t head[4] = {0xF4, 0xF3, 0xF2, 0xF1};
    static const uint8_t tail[4] = {0xF8, 0xF7, 0xF6, 0xF5};
    to = std::min(to, s.size());
    std::vector<ReportFrame> frames;
    for (size_t i = from; i + 10 <= to;) {
        if (std::memcmp(&s[i], head, 4) == 0) {
            const size_t len = Get16(s, i + 4);
            // The four bytes beyond the payload are type, 0xAA, 0x55 and one more that is not
            // checked. For length 11, 0x55 is at i + 15 and the trailer at i + 17.
            if (len >= 4 && i + len + 10 <= to && std::memcmp(&s[i + len + 6], tail, 4) == 0 &&
                s[i + 7] == 0xAA && s[i + len + 4] == 0x55) {
                ReportFrame f;
                f.Offset = i;
                f.Engineering = s[i + 6] == 1;
                f.Payload.assign(s.begin() + static_cast<long>(i + 8),
                                 s.begin() + static_cast<long>(i + len + 4));
                frames.push_back(std::move(f));
                i += len + 10;
                continue;
            }
        }
        ++i;
    }
    return frames;
}

// Bytes flow through ReadSome into Received, which only grows, and the waiting methods search it
// again after each read. Offsets in parsed frames therefore stay valid for the client's life. Open
// does not reset Received, Cursor or HungUp, so a fresh stream needs a new client.
class CPtyClient {
public:
    CPtyClient() = default;
    explicit CPtyClient(const std::string& path) { Open(path); }
    ~CPtyClient() { Close(); }
    CPtyClient(const CPtyClient&) = delete;
    CPtyClient& operator=(const CPtyClient&) = delete;

    bool Open(const std::string& path) {
        Close();
        Fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        return Fd >= 0;
    }
    void Close() {
        if (Fd >= 0) {
            ::close(Fd);
            Fd = -1;
        }
    }
    bool IsOpen() const { return Fd >= 0; }

    bool Write(const Bytes& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(Fd, bytes.data() + done, bytes.size() - done);
            if (n < 0) {
                // A full line is waited out with no time limit, so Write returns once the other
                // end has made room for all the bytes or a real error occurs.
                if (errno == EAGAIN || errno == EINTR) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    continue;
                }
                return false;
            }
            done += static_cast<size_t>(n);
        }
        return true;
    }
    bool Send(uint16_t word, const Bytes& value = {}) { return Write(CommandFrame(word, value)); }

    // Reads until done(Received) holds, the line hangs up or timeoutMs passes.
    bool ReadUntil(const std::function<bool(const Bytes&)>& done, int timeoutMs = 5000) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        // The condition is tested before the deadline, so bytes already received succeed at once,
        // and the last read is still looked at before giving up.
        while (!done(Received)) {
            if (HungUp || std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            // Short waits let a condition on the module's state, not on bytes, be tested again
            // while the line is quiet.
            ReadSome(20);
        }
        return true;
    }
    // Reads whatever arrives during ms milliseconds.
    void Drain(int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!HungUp && std::chrono::steady_clock::now() < end) {
            ReadSome(10);
        }
    }

    // Takes the next ack after the previous one taken; false on time-out.
    bool NextAck(AckFrame& out, int timeoutMs = 5000) {
        std::vector<AckFrame> acks;
        const bool ok = ReadUntil(
            [&](const Bytes& r) {
                acks = FindAcks(r, Cursor);
                return !acks.empty();
            },
            timeoutMs);
        if (!ok) {
            return false;
        }
        // When one read brought several acks, the others stay ahead of Cursor for later calls.
        out = acks.front();
        Cursor = out.End;
        return true;
    }
    // Sends a command and takes its ack, which must be the next one.
    AckFrame Exchange(uint16_t word, const Bytes& value = {}) {
        AckFrame ack;
        // Word 0 marks a failed send or a time-out. The ack's word is not compared with the
        // command here; that is left to the caller.
        if (!Send(word, value) || !NextAck(ack)) {
            ack.Word = 0;
        }
        return ack;
    }

    Bytes Received;
    size_t Cursor = 0;  // acks before this offset were taken
    bool HungUp = false;

private:
    void ReadSome(int waitMs) {
        pollfd p{Fd, POLLIN, 0};
        if (::poll(&p, 1, waitMs) <= 0) {
            return;
        }
        uint8_t chunk[4096];
        const ssize_t n = ::read(Fd, chunk, sizeof chunk);
        if (n > 0) {
            // A read of zero bytes or a hard error means the other end is gone. EAGAIN and EINTR
            // are passing conditions and leave the client usable.
            Received.insert(Received.end(), chunk, chunk + n);
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            HungUp = true;
        }
    }

    int Fd = -1;
};
