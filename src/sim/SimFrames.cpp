// SPDX-License-Identifier: MIT
#include "sim/SimFrames.h"

#include <algorithm>
#include <cstring>

#include "sim/SimScene.h"

// Cuts simulator commands out of a byte stream and builds the frames sent in reply. Feed only
// collects bytes, which may end in the middle of a frame; Next then takes one command per call and
// is repeated until it returns false. DropStale gives up on an unfinished frame at the front of
// the buffer. The two Append functions keep no state and add a complete frame to the end of the
// caller's vector.
void CSimCommandParser::Feed(const uint8_t* data, size_t length) {
    Buffer.insert(Buffer.end(), data, data + length);
}

CSimCommandParser::Scan CSimCommandParser::ScanAtFront(SimCommand* out, size_t* frameLength) const {
    const size_t have = Buffer.size();
    // Compares only the bytes that have arrived, so the first part of a header counts as
    // incomplete, not as garbage.
    const size_t headerBytes = std::min<size_t>(have, 4);
    if (std::memcmp(Buffer.data(), kSimCommandHeader, headerBytes) != 0) {
        return Scan::Garbage;
    }
    if (have < 6) {
        return Scan::Incomplete;
    }
    const uint16_t length = GetU16(Buffer.data() + 4);
    // The length covers the command word and its value, hence at least 2. The upper limit keeps a
    // corrupt length from making the parser wait for bytes that never come.
    if (length < 2 || length > kSimMaxCommandLength) {
        return Scan::Garbage;
    }
    // Header and length field take 6 bytes, the trailer 4: length 4 gives 14 in total, with the
    // word at 6, a two-byte value at 8 and the trailer at 10.
    const size_t total = 6u + length + 4u;
    if (have < total) {
        return Scan::Incomplete;
    }
    if (std::memcmp(Buffer.data() + 6 + length, kSimCommandTrailer, 4) != 0) {
        return Scan::Garbage;
    }
    if (out) {
        out->Word = GetU16(Buffer.data() + 6);
        out->Value.assign(Buffer.begin() + 8, Buffer.begin() + 6 + length);
    }
    *frameLength = total;
    return Scan::Frame;
}

bool CSimCommandParser::Next(SimCommand& out) {
    while (!Buffer.empty()) {
        size_t frameLength = 0;
        switch (ScanAtFront(&out, &frameLength)) {
            case Scan::Frame:
                Buffer.erase(Buffer.begin(),
                             Buffer.begin() + static_cast<std::ptrdiff_t>(frameLength));
                return true;
            // The partial frame stays buffered for the next Feed, and out is untouched.
            case Scan::Incomplete:
                return false;
            case Scan::Garbage:
                // Resume at the next byte that could start a header.
                Buffer.erase(Buffer.begin(),
                             std::find(Buffer.begin() + 1, Buffer.end(), kSimCommandHeader[0]));
                break;
        }
    }
    return false;
}

void CSimCommandParser::DropStale() {
    size_t frameLength = 0;
    // A null out only classifies the front. Just the stalled start is dropped, up to the next
    // possible header byte, so a frame behind it can still be found by Next.
    if (!Buffer.empty() && ScanAtFront(nullptr, &frameLength) == Scan::Incomplete) {
        const auto next = std::find(Buffer.begin() + 1, Buffer.end(), kSimCommandHeader[0]);
        Buffer.erase(Buffer.begin(), next);
    }
}

void AppendSimAckFrame(std::vector<uint8_t>& out, uint16_t command, const uint8_t* body,
                       size_t bodyLength) {
    out.insert(out.end(), std::begin(kSimCommandHeader), std::end(kSimCommandHeader));
    PutU16(out, static_cast<uint32_t>(2 + bodyLength));
    // The reply repeats the command with bit 0x0100 set: 0x0062 is answered as 0x0162.
    PutU16(out, command | 0x0100u);
    if (bodyLength > 0) {
        out.insert(out.end(), body, body + bodyLength);
    }
    out.insert(out.end(), std::begin(kSimCommandTrailer), std::end(kSimCommandTrailer));
}

void AppendSimReportFrame(std::vector<uint8_t>& out, const SimReport& report, bool engineering) {
    // Seven bytes hold the state and two distance and energy pairs; engineering adds two gate
    // bytes and one byte per gate.
    const size_t n =
        engineering ? 9 + report.MovingGates.size() + report.MotionlessGates.size() : 7;
    out.insert(out.end(), std::begin(kSimReportHeader), std::end(kSimReportHeader));
    // The 4 are the two bytes before the state and the two closing ones: 11 for a plain report, 61
    // with 24 gates in both lists.
    PutU16(out, static_cast<uint32_t>(n + 4));
    out.push_back(engineering ? 0x01 : 0x02);
    out.push_back(0xAA);
    out.push_back(report.State);
    PutU16(out, report.MovingDistance);
    out.push_back(report.MovingEnergy);
    PutU16(out, report.MotionlessDistance);
    out.push_back(report.MotionlessEnergy);
    if (engineering) {
        // Sent as the highest gate index, not the count: 24 gates give 23.
        out.push_back(static_cast<uint8_t>(report.MovingGates.size() - 1));
        out.push_back(static_cast<uint8_t>(report.MotionlessGates.size() - 1));
        out.insert(out.end(), report.MovingGates.begin(), report.MovingGates.end());
        out.insert(out.end(), report.MotionlessGates.begin(), report.MotionlessGates.end());
    }
    out.push_back(0x55);
    out.push_back(0x00);
    out.insert(out.end(), std::begin(kSimReportTrailer), std::end(kSimReportTrailer));
}
