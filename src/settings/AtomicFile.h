#pragma once

#include <cstddef>
#include <functional>
#include <string>

// Writes a whole file so that a reader, or the next start after a crash, sees either the old
// content or the complete new one: the bytes go to a temporary file in the same folder, which is
// flushed to disk and then renamed over the target. A symbolic link at path is followed, so the
// file it points to is replaced and the link stays.
//
// produce receives a function that appends bytes to the temporary file; it returns false to
// abandon the write. The result is true only when every step succeeded; on failure the target is
// left as it was and the temporary file is removed.
using AtomicByteSink = std::function<bool(const void* data, size_t size)>;
bool WriteFileAtomically(const std::string& path,
                         const std::function<bool(const AtomicByteSink& sink)>& produce);

// The same for bytes already in memory.
bool WriteFileAtomically(const std::string& path, const void* data, size_t size);

// Prefix of the temporary files WriteFileAtomically creates beside path (the target's file name
// followed by ".tmp."), so that left-overs of a killed process can be recognised.
std::string AtomicTempPrefix(const std::string& path);
