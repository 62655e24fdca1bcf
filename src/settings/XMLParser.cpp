// SPDX-License-Identifier: MIT
#include "settings/XMLParser.h"

#include <strings.h>
#include <cinttypes>
#include <cstdio>

#include "platform/common/FileUtil.h"
#include "settings/AtomicFile.h"

// Wraps a pugixml tree whose elements and attributes are looked up by names compared without
// regard to case. LoadFromBuffer fills the tree or leaves it empty; FindElement and AppendElement
// then hand out XMLNode handles. These point into the tree, so an edit through a handle changes
// the document directly, and a handle must not be used after the next load or Reset. SaveFile and
// SaveToString serialise that same tree, the former by replacing the target file atomically.
bool XMLNameEquals(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) {
        return false;
    }
    return ::strcasecmp(a, b) == 0;
}

namespace {

pugi::xml_node FindChildElement(pugi::xml_node parent, const char* name) {
    if (name == nullptr) {
        return {};
    }
    for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
        // Text, comments and the XML declaration are siblings of elements in pugixml, so the type
        // is checked before the name.
        if (child.type() == pugi::node_element && XMLNameEquals(child.name(), name)) {
            return child;
        }
    }
    return {};
}

}  // namespace

XMLNode XMLNode::FindChild(const char* name) const {
    if (IsNull()) {
        return {};
    }
    return XMLNode(FindChildElement(Node, name));
}

XMLNode XMLNode::AppendChild(const char* name) {
    if (IsNull() || name == nullptr || name[0] == '\0') {
        return {};
    }
    return XMLNode(Node.append_child(name));
}

pugi::xml_attribute XMLNode::FindAttribute(const char* name) const {
    if (IsNull() || name == nullptr) {
        return {};
    }
    for (pugi::xml_attribute a = Node.first_attribute(); a; a = a.next_attribute()) {
        if (XMLNameEquals(a.name(), name)) {
            return a;
        }
    }
    return {};
}

// The text belongs to the document: copy it before changing the attribute or reloading.
const char* XMLNode::GetAttribute(const char* name) const {
    const pugi::xml_attribute a = FindAttribute(name);
    return a ? a.value() : nullptr;
}

bool XMLNode::SetAttribute(const char* name, const char* text) {
    if (IsNull() || name == nullptr || name[0] == '\0') {
        return false;
    }
    // Searching first keeps the spelling already in the file: setting "BaudRate" where "baudrate"
    // exists changes that one and adds no second attribute.
    pugi::xml_attribute a = FindAttribute(name);
    if (!a) {
        a = Node.append_attribute(name);
        if (!a) {
            return false;
        }
    }
    if (text != nullptr) {
        a.set_value(text);
    }
    return true;
}

bool XMLNode::SetAttribute(const char* name, int64_t value) {
    // The longest value, -9223372036854775808, takes 20 characters and the terminator.
    char text[32];
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
    return SetAttribute(name, text);
}

namespace {

// True when no element lies deeper than maxDepth below the document (walked without recursion,
// which is the point: the nesting is what is being checked).
bool NestsAtMost(const pugi::xml_node& document, int maxDepth) {
    pugi::xml_node node = document.first_child();
    int depth = 1;
    while (node) {
        // Top-level nodes have depth 1, so with maxDepth 32 an element at depth 33 fails, while
        // text at that depth passes.
        if (depth > maxDepth && node.type() == pugi::node_element) {
            return false;
        }
        if (node.first_child()) {
            node = node.first_child();
            ++depth;
            continue;
        }
        // Climbs from a finished branch to the nearest ancestor that still has a sibling; reaching
        // the document means the whole tree was walked.
        while (node && !node.next_sibling()) {
            node = node.parent();
            --depth;
            if (node == document) {
                return true;
            }
        }
        if (node) {
            node = node.next_sibling();
        }
    }
    return true;
}

}  // namespace

bool XMLParser::LoadFromBuffer(const void* data, size_t size) {
    Doc.reset();
    if (data == nullptr || size == 0) {
        return false;
    }
    const pugi::xml_parse_result result =
        Doc.load_buffer(data, size, pugi::parse_default, pugi::encoding_auto);
    // pugixml keeps the part parsed before an error, hence the second reset.
    if (!result || !NestsAtMost(Doc, kXMLMaxDepth)) {
        Doc.reset();
        return false;
    }
    return true;
}

void XMLParser::Reset() {
    Doc.reset();
}

XMLNode XMLParser::FindElement(const char* name) const {
    return XMLNode(FindChildElement(Doc, name));
}

XMLNode XMLParser::AppendElement(const char* name) {
    if (name == nullptr || name[0] == '\0') {
        return {};
    }
    return XMLNode(Doc.append_child(name));
}

namespace {

// pugixml's write returns nothing, so a failed sink is remembered in Ok and later chunks are
// skipped.
class SinkWriter final : public pugi::xml_writer {
public:
    explicit SinkWriter(const AtomicByteSink& sink) : Sink(sink) {}
    void write(const void* data, size_t size) override {
        if (Ok) {
            Ok = Sink(data, size);
        }
    }
    bool Ok = true;

private:
    const AtomicByteSink& Sink;
};

}  // namespace

bool XMLParser::SaveFile(const std::filesystem::path& path) const {
    if (IsProtected(path)) {
        return false;
    }
    return WriteFileAtomically(path.native(), [this](const AtomicByteSink& sink) {
        SinkWriter writer(sink);
        Doc.save(writer);
        // False here makes WriteFileAtomically drop the temporary file and leave the target as it
        // was.
        return writer.Ok;
    });
}

std::string XMLParser::SaveToString() const {
    struct StringWriter final : pugi::xml_writer {
        std::string Text;
        void write(const void* data, size_t size) override {
            Text.append(static_cast<const char*>(data), size);
        }
    } writer;
    Doc.save(writer);
    return writer.Text;
}
