// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include <pugixml.hpp>

// Handle to one element of an XMLParser's document; null when there is none. Every operation on a
// null node does nothing and answers null, a missing text or false. Names are compared without
// regard to (ASCII) case and the first match counts.
class XMLNode {
public:
    XMLNode() = default;
    explicit XMLNode(pugi::xml_node node) : Node(node) {}

    bool IsNull() const { return Node.type() != pugi::node_element; }
    explicit operator bool() const { return !IsNull(); }

    // Element name as stored in the document ("" for a null node).
    const char* GetName() const { return IsNull() ? "" : Node.name(); }

    XMLNode FindChild(const char* name) const;
    XMLNode AppendChild(const char* name);

    // The attribute's text, or null when the element has no such attribute.
    const char* GetAttribute(const char* name) const;

    // Finds the attribute (or appends it) and replaces its value. A null text leaves an existing
    // attribute's value as it was and gives a new one an empty value. True when the attribute
    // exists afterwards.
    bool SetAttribute(const char* name, const char* text);
    // The value written in decimal ("%lld").
    bool SetAttribute(const char* name, int64_t value);

    pugi::xml_node Raw() const { return Node; }

private:
    pugi::xml_attribute FindAttribute(const char* name) const;

    pugi::xml_node Node;
};

// Deepest element nesting a document may have. A settings file needs one level; anything near
// this is not a settings file, and deep nesting makes every indented save cost the square of it.
inline constexpr int kXMLMaxDepth = 32;

// The settings document, held for the whole run of the program.
class XMLParser {
public:
    // Replaces the document with the parse of the buffer (default options, encoding detected from
    // the bytes). A buffer that does not parse whole, or nests deeper than kXMLMaxDepth, leaves
    // the document empty and gives false: half a file is not a settings file, and its tree could
    // hold anything up to the fault.
    bool LoadFromBuffer(const void* data, size_t size);
    // Empties the document.
    void Reset();

    // Top-level element by name.
    XMLNode FindElement(const char* name) const;
    XMLNode AppendElement(const char* name);

    // Writes the document with the library's default format (declaration, tab indentation),
    // replacing the file atomically. True when every step of the write succeeded.
    bool SaveFile(const std::filesystem::path& path) const;
    // The bytes SaveFile writes.
    std::string SaveToString() const;
    // A file of the user's that could be neither read nor set aside: SaveFile refuses to replace
    // it for the rest of the run, so nothing the user wrote is lost.
    void ProtectFile(const std::filesystem::path& path) { ProtectedPath = path; }
    bool IsProtected(const std::filesystem::path& path) const {
        return !ProtectedPath.empty() && path == ProtectedPath;
    }

    pugi::xml_document& Document() { return Doc; }
    const pugi::xml_document& Document() const { return Doc; }

private:
    pugi::xml_document Doc;
    std::filesystem::path ProtectedPath;
};

// Element and attribute name comparison used by the wrapper.
bool XMLNameEquals(const char* a, const char* b);
