// SPDX-License-Identifier: MIT
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
public:
    // mkdtemp writes the real name over the six X characters in pattern. If it fails, Root stays
    // empty and the destructor removes nothing.
    TempFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kestro-test.XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            Root = pattern;
        }
    }
    ~TempFolder() {
        std::error_code ec;
        if (!Root.empty()) {
            // The overload with an error code keeps a failed removal from throwing out of the
            // destructor.
            std::filesystem::remove_all(Root, ec);
        }
    }
    // A copy would delete the folder while the original still uses it.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return Root; }
    std::filesystem::path operator/(const std::string& name) const { return Root / name; }

private:
    std::filesystem::path Root;
};

// A missing or unreadable file gives an empty string, the same as an empty file.
inline std::string ReadBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Does not create missing parent folders.
inline void WriteBytes(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
