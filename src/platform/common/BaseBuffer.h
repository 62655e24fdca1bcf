// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

// Growable byte buffer. Capacity only grows, so a buffer that is refilled every read allocates
// only until it has reached its working size.
class CBaseBuffer {
public:
    CBaseBuffer() = default;
    ~CBaseBuffer();
    CBaseBuffer(const CBaseBuffer&) = delete;
    CBaseBuffer& operator=(const CBaseBuffer&) = delete;

    // Appends n bytes; data may point into this buffer's own content. Non-zero on success.
    int AppendBuffer(const void* data, int n);
    // Replaces the content by n bytes; data may point into this buffer's own content.
    int SetBuffer(const void* data, int n);
    unsigned char* GetBuffer() { return Data; }
    const unsigned char* GetBuffer() const { return Data; }
    // Number of bytes of content.
    int GetAvailSize() const { return static_cast<int>(Size); }
    size_t GetCapacity() const { return Capacity; }
    // Empties the buffer and releases its memory.
    void Delete();

private:
    bool Reserve(size_t needed);

    unsigned char* Data = nullptr;
    size_t Size = 0;
    size_t Capacity = 0;
};
