// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <functional>
#include <string>

// Writes a whole file so that a reader, or the next start after a crash, sees either the old
// content or the complete new one: the bytes go to a fresh temporary file in the same folder
// (created exclusively, never through a link), which is flushed to disk and then renamed over
// path.
//
// A symbolic link at path is replaced by the new file; the file it pointed to is never written.
// Following it would let a link planted in the folder (or one the user forgot) aim a save at any
// file the program may write — as root, a system file; the rename swaps only the folder's entry.
// A hard link is likewise replaced, not written through.
//
// produce receives a function that appends bytes to the temporary file; it returns false to
// abandon the write. The result is true only when every step succeeded; on failure the target is
// left as it was, the temporary file is removed and errno says why (as the failing step left it).
// mode < 0 keeps the permissions of the regular file at path (0644 when there is none); otherwise
// the new file gets mode. Set-id and sticky bits are never carried over.
using AtomicByteSink = std::function<bool(const void* data, size_t size)>;
bool WriteFileAtomically(const std::string& path,
                         const std::function<bool(const AtomicByteSink& sink)>& produce,
                         int mode = -1);

// The same for bytes already in memory.
bool WriteFileAtomically(const std::string& path, const void* data, size_t size, int mode = -1);

// Prefix of the temporary files WriteFileAtomically creates beside path (the file name followed
// by ".tmp."), so that left-overs of a killed process can be recognised.
std::string AtomicTempPrefix(const std::string& path);

// Removes what killed saves of path left behind: regular files of the running user named with
// the temporary prefix, that no live save holds (each save locks its temporary file) and that
// have not changed for a few seconds. Returns how many were removed.
int RemoveStaleAtomicTemps(const std::string& path);
