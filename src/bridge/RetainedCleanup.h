// SPDX-License-Identifier: MIT
#pragma once

// Finding what a bridge left on the broker under an earlier identity: a renamed bridge's old
// topic prefix, a device id that changed (a by-id adapter where there was none), the other
// discovery form, or the documents of an earlier version. The broker's retained discovery
// documents are the memory: each names its availability topic, hence its prefix.

#include <set>
#include <string>
#include <vector>

struct CleanupIdentity {
    std::string DeviceId;           // this run's id
    std::string LegacyNodeId;       // the id earlier versions derived from the name
    std::string Prefix;             // this run's topic prefix
    std::set<std::string> Current;  // the discovery topics this run publishes (kept)
};

// The id earlier versions used: "kestro_" and the name with every other byte than a letter,
// digit, '-' or '_' as '_'.
std::string LegacyNodeId(const std::string& name);

// The topic filters whose retained messages say what to clear.
std::vector<std::string> CleanupFilters(const CleanupIdentity& identity);

// For one retained message of those filters: the topics to clear (an empty retained message
// removes each). Messages of other devices give nothing.
std::vector<std::string> TopicsToClear(const CleanupIdentity& identity, const std::string& topic,
                                       const std::string& payload);
