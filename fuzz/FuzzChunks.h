// SPDX-License-Identifier: MIT
#pragma once

// Splits a fuzz input into a chunking seed and a byte stream, so that one input also chooses how
// the stream arrives: in chunks of 1 to 64 bytes, now and then a long one.

#include <cstddef>
#include <cstdint>

class CFuzzChunks {
public:
    // The first two bytes seed the chunk sizes; the rest is the stream.
    CFuzzChunks(const uint8_t* data, size_t size) {
        if (size >= 2) {
            State = (static_cast<uint32_t>(data[0]) << 8 | data[1]) + 1;
            Stream = data + 2;
            StreamSize = size - 2;
        }
    }

    const uint8_t* StreamData() const { return Stream; }
    size_t StreamLength() const { return StreamSize; }

    // Length of the next chunk, at most remaining (which must be > 0).
    size_t Next(size_t remaining) {
        State = State * 1103515245u + 12345u;
        const uint32_t r = State >> 16;
        const size_t want = (r & 0x0F) == 0 ? 1 + r % 2048 : 1 + r % 64;
        return want < remaining ? want : remaining;
    }

private:
    uint32_t State = 1;
    const uint8_t* Stream = nullptr;
    size_t StreamSize = 0;
};
