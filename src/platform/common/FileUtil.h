// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

// The one owner of an open stream: closed when replaced or destroyed.
class COwnedFile {
public:
    COwnedFile() = default;
    explicit COwnedFile(FILE* file) : F(file) {}
    // Opens path with fopen's mode; empty (errno says why) when it cannot be opened.
    COwnedFile(const std::filesystem::path& path, const char* mode)
        : F(std::fopen(path.c_str(), mode)) {}
    ~COwnedFile() { Close(); }
    COwnedFile(COwnedFile&& other) noexcept : F(std::exchange(other.F, nullptr)) {}
    COwnedFile& operator=(COwnedFile&& other) noexcept {
        if (this != &other) {
            Close();
            F = std::exchange(other.F, nullptr);
        }
        return *this;
    }
    COwnedFile(const COwnedFile&) = delete;
    COwnedFile& operator=(const COwnedFile&) = delete;

    FILE* Get() const { return F; }
    explicit operator bool() const { return F != nullptr; }
    // Closes the stream (nothing when none is open); false when closing reported an error, so
    // that buffered bytes may not have reached the file.
    bool Close() {
        FILE* file = std::exchange(F, nullptr);
        return file == nullptr || std::fclose(file) == 0;
    }

private:
    FILE* F = nullptr;
};

// Folder of the running program (processId 0 = this process). Non-zero on success.
int GetProgramPathW(unsigned processId, std::wstring& out);
// Full path of the running program's file.
int GetProgramFileW(std::wstring& out);
// Folder of the running program; empty when it cannot be found.
std::filesystem::path GetProgramFolder();
// folder joined with name by exactly one separator. Non-zero on success.
int CombinePathNameW(std::wstring& out, const wchar_t* folder, const wchar_t* name);
// The folder and all its parents exist afterwards. Non-zero on success.
int RecursiveCreateDirectoryW(const wchar_t* path);

// prefix + local date and time (with milliseconds) + suffix + extension, e.g.
// "KestroProTool_20261222_010203_456.dat". withTime 0 leaves out the time of day. A process
// never gets the same name twice; when a folder is given, names of files present in it are
// skipped too.
int GetFileNameByDateW(std::wstring& out, const wchar_t* extension, const wchar_t* prefix,
                       const wchar_t* suffix, int reserved, int withTime, int flags,
                       const wchar_t* folder = nullptr);

// The program's version text for its own file; 0 for any other file.
int GetFileVersionW(const wchar_t* path, wchar_t* out, int size);

// Whole file in memory. Returns its size; data is null (and the size 0) when it is unreadable.
// An empty file gives a non-null data and size 0.
int64_t ReadFileDataW(const wchar_t* path, unsigned char** data);
void ReleaseFileData(unsigned char* data);

// Paths on Linux are bytes; wide paths are converted as UTF-8.
std::string PathToNative(const wchar_t* path);

// Conversions between paths and text, all UTF-8 and independent of the locale: never build a path
// from a wide string or ask one for its wide form (the standard library converts those through
// the locale and throws, or mangles, on any name outside ASCII).
// A path from UTF-8 text (a command line, a settings file, QString::toStdString()).
std::filesystem::path PathFromUtf8(std::string_view text);
// A path from wide text (the settings file's texts, the C face).
std::filesystem::path PathFromWide(std::wstring_view text);

// Creates a new file prefix + date and time + extension in folder, never opening an existing one
// (exclusive create; the folder is not created). Returns the open stream (binary write) and sets
// path, or an empty file with errno saying why.
COwnedFile CreateFileByDate(const std::filesystem::path& folder, std::string_view prefix,
                            std::string_view extension, std::filesystem::path& path);

// Reading a small input file whole (a profile, a password, a configuration): only a regular
// file is read (a folder, a device such as /dev/zero or a FIFO is refused without waiting), and
// only up to limit bytes.
struct SmallFileRead {
    enum class Kind { Read, OpenFailed, NotRegular, ReadFailed, TooLarge };
    Kind What = Kind::Read;
    int Errno = 0;  // OpenFailed, ReadFailed: the system's error number
    explicit operator bool() const { return What == Kind::Read; }
};
SmallFileRead ReadSmallRegularFile(const std::filesystem::path& path, size_t limit,
                                   std::string& text);
// English words for a failed read, for logs and kestro-cli ("not a regular file", "larger than
// LIMIT bytes", "cannot open: REASON").
std::string SmallFileReadText(const SmallFileRead& result, size_t limit);
// Whether path is a regular file that can be opened for reading, without reading it or waiting
// on a FIFO: Read, OpenFailed (with Errno) or NotRegular.
SmallFileRead CheckReadableRegularFile(const std::filesystem::path& path);
// The same check, keeping the file open for binary reading: empty unless result is Read.
COwnedFile OpenRegularFileForReading(const std::filesystem::path& path, SmallFileRead& result);

// Creates a side file of ours (a companion beside a recording) afresh for binary writing:
// whatever stood at the name (an old copy, a link another user planted in a shared folder) is
// removed first, never followed or written through, and the create is exclusive. Empty, with
// errno saying why, when the name cannot be had.
COwnedFile CreateFreshFile(const std::filesystem::path& path);
