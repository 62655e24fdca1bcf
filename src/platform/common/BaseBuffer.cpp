// SPDX-License-Identifier: MIT
#include "platform/common/BaseBuffer.h"

#include <cstdlib>
#include <cstring>
#include <new>

// Keeps bytes in one realloc-grown block, with the content in the first Size bytes and Capacity as
// the room. AppendBuffer and SetBuffer check their arguments, make room through Reserve, copy, and
// only then update Size, so a failed call leaves the content as it was. Growing may move the
// block, which makes pointers taken earlier from GetBuffer invalid.
CBaseBuffer::~CBaseBuffer() {
    Delete();
}

void CBaseBuffer::Delete() {
    std::free(Data);
    Data = nullptr;
    Size = 0;
    Capacity = 0;
}

bool CBaseBuffer::Reserve(size_t needed) {
    if (needed <= Capacity) {
        return true;
    }
    size_t capacity = Capacity < 256 ? 256 : Capacity;
    // Doubles from at least 256: a need of 1000 in an empty buffer goes 256, 512, 1024.
    while (capacity < needed) {
        capacity *= 2;
    }
    // Held apart from Data because a failed realloc leaves the old block allocated and still in
    // use.
    auto* grown = static_cast<unsigned char*>(std::realloc(Data, capacity));
    if (grown == nullptr) {
        return false;
    }
    Data = grown;
    Capacity = capacity;
    return true;
}

int CBaseBuffer::AppendBuffer(const void* data, int n) {
    if (n < 0 || (n > 0 && data == nullptr)) {
        return 0;
    }
    if (n == 0) {
        return 1;
    }
    const auto* src = static_cast<const unsigned char*>(data);
    // Remember where an aliasing source sits, since growing may move the content.
    const bool aliased = Data != nullptr && src >= Data && src < Data + Size;
    const size_t offset = aliased ? static_cast<size_t>(src - Data) : 0;
    if (!Reserve(Size + static_cast<size_t>(n))) {
        return 0;
    }
    if (aliased) {
        src = Data + offset;
    }
    std::memmove(Data + Size, src, static_cast<size_t>(n));
    Size += static_cast<size_t>(n);
    return 1;
}

int CBaseBuffer::SetBuffer(const void* data, int n) {
    if (n < 0 || (n > 0 && data == nullptr)) {
        return 0;
    }
    const auto* src = static_cast<const unsigned char*>(data);
    const bool aliased = Data != nullptr && src >= Data && src < Data + Capacity;
    if (aliased) {
        // Content from inside the buffer never needs more room than the buffer already has.
        const size_t offset = static_cast<size_t>(src - Data);
        // With Capacity 256, offset 200 and n 57 the source would end at 257, so the call is
        // refused.
        if (offset + static_cast<size_t>(n) > Capacity) {
            return 0;
        }
        std::memmove(Data, src, static_cast<size_t>(n));
        Size = static_cast<size_t>(n);
        return 1;
    }
    if (!Reserve(static_cast<size_t>(n))) {
        return 0;
    }
    // Zero bytes may come with a null data, which memcpy must not get; the content is then emptied
    // but the memory kept.
    if (n > 0) {
        std::memcpy(Data, src, static_cast<size_t>(n));
    }
    Size = static_cast<size_t>(n);
    return 1;
}
