// SPDX-License-Identifier: MIT
#pragma once

// The home-automation discovery documents of a bridged module: one device-based document with
// every entity (the default), or one document per entity for older releases of the receiver.

#include <string>
#include <vector>

enum class DiscoveryForm { Device, PerEntity };

struct DiscoveryInput {
    std::string DeviceId;       // DeviceIdentity::Id
    std::string DeviceName;     // as the user named the bridge
    std::string Prefix;         // topic prefix
    std::string Firmware;       // the module's revision (empty: not known)
    int GateCount = 0;          // the module's gates (0: not known, no per-gate entities)
    bool GateEntities = false;  // per-gate energies (engineering mode, or it can be switched on)
    bool AllowConfig = false;   // configuration entities
    std::string OriginName = "kestro-cli";
    std::string OriginVersion;
    // The learning's numbers (the parameters take the module's own table of ranges).
    int LearnSecondsMin = 2;
    int LearnSecondsMax = 600;
    int LearnMarginMax = 100;
};

struct DiscoveryMessage {
    std::string Topic;
    std::string Payload;  // JSON
};

// The documents of the form, each published retained.
std::vector<DiscoveryMessage> DiscoveryMessages(const DiscoveryInput& input, DiscoveryForm form);
// Every topic either form may use for this device (to clear them): the device document's and
// each entity's.
std::vector<std::string> DiscoveryTopics(const DiscoveryInput& input);

// The retained topics under a prefix that the bridge keeps.
std::vector<std::string> RetainedStateTopics(const std::string& prefix);

// The topic leaves (under PREFIX/set/) of the configuration entities, and what each changes.
namespace bridgetopic {
inline constexpr const char* kState = "state";
inline constexpr const char* kPresence = "presence";
inline constexpr const char* kAvailability = "availability";
inline constexpr const char* kParameters = "parameters";
inline constexpr const char* kLearn = "learn";
}  // namespace bridgetopic
