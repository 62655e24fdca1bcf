// SPDX-License-Identifier: MIT
#pragma once

// Paths to and from the texts of the window. QFile's name encoding (UTF-8 on Linux) is the one
// the system's file names use, so a name outside ASCII round-trips whatever the locale.

#include <QFile>
#include <QString>

#include <filesystem>

inline QString PathToQString(const std::filesystem::path& path) {
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

inline std::filesystem::path PathFromQString(const QString& text) {
    return std::filesystem::path(QFile::encodeName(text).toStdString());
}
