// SPDX-License-Identifier: MIT
#include "bridge/RetainedCleanup.h"

#include <nlohmann/json.hpp>

#include "bridge/Discovery.h"

namespace {

// The prefixes whose availability topics a discovery document names.
std::set<std::string> PrefixesOf(const nlohmann::json& doc) {
    std::set<std::string> prefixes;
    const std::string leaf = std::string("/") + bridgetopic::kAvailability;
    auto take = [&](const nlohmann::json& j) {
        const auto it = j.find("availability_topic");
        if (it == j.end() || !it->is_string()) {
            return;
        }
        const std::string t = it->get<std::string>();
        // The size test is strict: a topic that is nothing but the leaf would otherwise give an
        // empty prefix.
        if (t.size() > leaf.size() && t.compare(t.size() - leaf.size(), leaf.size(), leaf) == 0) {
            prefixes.insert(t.substr(0, t.size() - leaf.size()));
        }
    };
    take(doc);
    // The availability topic may stand at the top of the document or inside single components, so
    // both are read; the set folds repeats.
    const auto components = doc.find("components");
    if (components != doc.end() && components->is_object()) {
        for (const auto& c : *components) {
            if (c.is_object()) {
                take(c);
            }
        }
    }
    return prefixes;
}

// homeassistant/device/ID/config or homeassistant/PLATFORM/ID/KEY/config with ID one of ids.
bool IsDocumentOf(const std::string& topic, const std::vector<std::string>& ids) {
    for (const std::string& id : ids) {
        if (topic == "homeassistant/device/" + id + "/config") {
            return true;
        }
        const std::string middle = "/" + id + "/";
        const size_t at = topic.find(middle);
        // The id must be the level right after the platform. In homeassistant/sensor/ID/KEY/config
        // the search starts at 14 and finds the slash at 20, where "/ID/" has to begin too.
        const size_t platformEnd = topic.find('/', std::string("homeassistant/").size());
        if (topic.rfind("homeassistant/", 0) == 0 && at != std::string::npos && at == platformEnd &&
            topic.size() > 7 && topic.compare(topic.size() - 7, 7, "/config") == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string LegacyNodeId(const std::string& name) {
    std::string id = "kestro_";
    for (char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_';
        // Works byte by byte, so a two-byte UTF-8 letter gives two underscores: "Büro 1" becomes
        // "kestro_B__ro_1".
        id.push_back(plain ? c : '_');
    }
    return id;
}

std::vector<std::string> CleanupFilters(const CleanupIdentity& identity) {
    // The first filter brings in every device's document, because one left under an unknown id can
    // be recognised only by the prefix inside it; TopicsToClear drops the foreign ones.
    std::vector<std::string> filters{"homeassistant/device/+/config",
                                     "homeassistant/+/" + identity.DeviceId + "/+/config"};
    // With equal ids the third filter would only repeat the second.
    if (identity.LegacyNodeId != identity.DeviceId) {
        filters.push_back("homeassistant/+/" + identity.LegacyNodeId + "/+/config");
    }
    return filters;
}

std::vector<std::string> TopicsToClear(const CleanupIdentity& identity, const std::string& topic,
                                       const std::string& payload) {
    if (payload.empty()) {
        return {};
    }
    // Parsing without exceptions turns malformed text into a discarded value, which then fails the
    // object test.
    const nlohmann::json doc = nlohmann::json::parse(payload, nullptr, false);
    if (!doc.is_object()) {
        return {};
    }
    const std::set<std::string> prefixes = PrefixesOf(doc);
    const bool mine = IsDocumentOf(topic, {identity.DeviceId, identity.LegacyNodeId});
    const bool current = identity.Current.count(topic) > 0;
    std::vector<std::string> clear;
    if (mine) {
        if (!current) {
            clear.push_back(topic);
        }
        // A renamed bridge: what it kept under its old prefix goes.
        for (const std::string& old : prefixes) {
            // With Prefix kestro/new, a document naming kestro/old adds the state topics of
            // kestro/old, even when the document itself is current and stays. The present prefix
            // is skipped, as its state topics are still in use.
            if (old != identity.Prefix) {
                for (std::string& t : RetainedStateTopics(old)) {
                    clear.push_back(std::move(t));
                }
            }
        }
    } else if (!current && prefixes.count(identity.Prefix) > 0) {
        // Another id on this bridge's own topics: this bridge under its earlier identity.
        clear.push_back(topic);
    }
    return clear;
}
