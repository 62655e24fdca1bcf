// SPDX-License-Identifier: MIT
#include "bridge/Discovery.h"

#include <nlohmann/json.hpp>

#include "platform/device/RadarParameterRanges.h"

using ordered_json = nlohmann::ordered_json;

namespace {

// Builds the MQTT discovery messages that make a module appear in Home Assistant. Entities turns
// the input into one list of key, platform and configuration, and both publishing forms are made
// from that list: a single device document, or one message per entity. The key goes into the
// unique id, the component name and the entity topic, so changing one makes Home Assistant see a
// new entity. DiscoveryTopics walks the same list with every option on, to name all topics that a
// removal has to cover.
struct Entity {
    std::string Key;
    const char* Platform;
    ordered_json Config;
};

// The field has to be a top-level name in the topic's JSON: "firmware" gives "{{
// value_json.firmware }}".
std::string Template(const std::string& field) {
    return "{{ value_json." + field + " }}";
}

// A per-gate value that only engineering reports carry: unknown without them.
std::string GateTemplate(const char* list, int gate) {
    // For "moving_gates" and gate 3 the template reads element 3 only if the list is defined and
    // longer than 3, and otherwise yields none. The length test also covers a list shorter than
    // the gate count.
    const std::string v = std::string("value_json.") + list;
    return "{{ " + v + "[" + std::to_string(gate) + "] if " + v + " is defined and " + v +
           "|length > " + std::to_string(gate) + " else none }}";
}

ordered_json BinarySensor(const char* name, const char* deviceClass, const std::string& topic,
                          const char* field) {
    ordered_json j;
    j["name"] = name;
    j["device_class"] = deviceClass;
    j["state_topic"] = topic;
    // Without a field the whole payload is the value, so the topic itself must carry ON or OFF;
    // with one, the JSON field must render as ON or OFF.
    if (field != nullptr) {
        j["value_template"] = Template(field);
    }
    j["payload_on"] = "ON";
    j["payload_off"] = "OFF";
    return j;
}

ordered_json Sensor(const std::string& name, const std::string& topic, const std::string& tmpl,
                    const char* unit) {
    ordered_json j;
    j["name"] = name;
    j["state_topic"] = topic;
    j["value_template"] = tmpl;
    if (unit != nullptr) {
        j["unit_of_measurement"] = unit;
    }
    // Marks the value as a numeric measurement, which Home Assistant keeps statistics for. Text
    // values therefore must not be built with this helper.
    j["state_class"] = "measurement";
    return j;
}

ordered_json Number(const std::string& name, const std::string& prefix, const std::string& leaf,
                    const std::string& stateTopic, const std::string& tmpl,
                    radar_protocol::ParamRange range) {
    // Commands and state use separate topics: a new value is sent to prefix/set/leaf, while the
    // value shown is extracted from stateTopic by the template. The leaf is thus part of the
    // command interface, and whatever handles the commands must know the same word.
    ordered_json j;
    j["name"] = name;
    j["entity_category"] = "config";
    j["command_topic"] = prefix + "/set/" + leaf;
    j["state_topic"] = stateTopic;
    j["value_template"] = tmpl;
    j["min"] = range.Low;
    j["max"] = range.High;
    j["step"] = 1;
    j["mode"] = "box";
    return j;
}

// A button has no state topic; pressing it just sends PRESS to its command topic.
ordered_json Button(const char* name, const std::string& prefix, const char* leaf) {
    ordered_json j;
    j["name"] = name;
    j["entity_category"] = "config";
    j["command_topic"] = prefix + "/set/" + leaf;
    j["payload_press"] = "PRESS";
    return j;
}

std::vector<Entity> Entities(const DiscoveryInput& in) {
    // The list is built in two parts: the readings, which are there for any input, and after the
    // early return below the settings and learning controls.
    const std::string state = in.Prefix + "/" + bridgetopic::kState;
    std::vector<Entity> e;
    // The first keys keep the ids earlier versions gave, so existing entities keep their history.
    e.push_back({"presence", "binary_sensor",
                 BinarySensor("Occupancy", "occupancy", in.Prefix + "/" + bridgetopic::kPresence,
                              nullptr)});
    e.push_back({"moving_target", "binary_sensor",
                 BinarySensor("Moving target", "motion", state, "moving_target")});
    e.push_back({"still_target", "binary_sensor",
                 BinarySensor("Still target", "occupancy", state, "still_target")});
    struct Measured {
        const char* Key;
        const char* Name;
        bool Distance;
    };
    static const Measured measured[] = {
        {"moving_distance", "Moving distance", true},
        {"moving_energy", "Moving energy", false},
        {"motionless_distance", "Still distance", true},
        {"motionless_energy", "Still energy", false},
    };
    for (const auto& m : measured) {
        ordered_json j = Sensor(m.Name, state, Template(m.Key), m.Distance ? "cm" : "%");
        // Only the distances get a device class; the energies are plain percentages.
        if (m.Distance) {
            j["device_class"] = "distance";
        }
        e.push_back({m.Key, "sensor", std::move(j)});
    }
    {
        // Built by hand rather than with Sensor, because a version is text and must not carry the
        // measurement state class.
        ordered_json j;
        j["name"] = "Firmware";
        j["entity_category"] = "diagnostic";
        j["state_topic"] = state;
        j["value_template"] = Template("firmware");
        j["icon"] = "mdi:chip";
        e.push_back({"firmware", "sensor", std::move(j)});
    }
    {
        ordered_json j =
            Sensor("Reports per second", state, Template("reports_per_second"), "reports/s");
        j["entity_category"] = "diagnostic";
        e.push_back({"reports_per_second", "sensor", std::move(j)});
    }
    if (in.GateEntities) {
        for (int g = 0; g < in.GateCount; ++g) {
            // std::tuple deduces const char* for the literals, so both entries have one type
            // although the strings differ in length; the loop's braced list needs that.
            for (const auto& [key, name, list] :
                 {std::tuple{"moving_energy_gate_", "Moving energy gate ", "moving_gates"},
                  std::tuple{"motionless_energy_gate_", "Still energy gate ",
                             "motionless_gates"}}) {
                ordered_json j =
                    Sensor(name + std::to_string(g), state, GateTemplate(list, g), "%");
                j["entity_category"] = "diagnostic";
                // Home Assistant registers the entity but leaves it off until the user enables it.
                // With 9 gates this keeps 18 extra sensors out of the way.
                j["enabled_by_default"] = false;
                e.push_back({key + std::to_string(g), "sensor", std::move(j)});
            }
        }
    }
    // The limits and per-gate settings below depend on the gate count, so with a count of zero no
    // controls are offered, even if configuration is allowed.
    if (!in.AllowConfig || in.GateCount <= 0) {
        return e;
    }
    // Settings show their values from the parameters topic and learning from its own; only the
    // engineering switch below reads the state topic.
    const std::string params = in.Prefix + "/" + bridgetopic::kParameters;
    const std::string learn = in.Prefix + "/" + bridgetopic::kLearn;
    using radar_protocol::RadarParam;
    using radar_protocol::RangeFor;
    e.push_back({"farthest_moving_gate", "number",
                 Number("Farthest moving gate", in.Prefix, "farthest_moving_gate", params,
                        Template("farthest_moving_gate"),
                        RangeFor(RadarParam::FarthestMovingGate, in.GateCount))});
    e.push_back({"farthest_motionless_gate", "number",
                 Number("Farthest still gate", in.Prefix, "farthest_motionless_gate", params,
                        Template("farthest_motionless_gate"),
                        RangeFor(RadarParam::FarthestMotionlessGate, in.GateCount))});
    {
        // Range and unit come from the same limits entry, so the number box cannot disagree with
        // the protocol table.
        const auto& delay = radar_protocol::LimitsOf(RadarParam::NoOneDelay);
        ordered_json j = Number("No-one delay", in.Prefix, "no_one_delay", params,
                                Template("no_one_delay"), delay.Range);
        j["device_class"] = "duration";
        j["unit_of_measurement"] = std::string(delay.Unit);
        e.push_back({"no_one_delay", "number", std::move(j)});
    }
    for (int g = 0; g < in.GateCount; ++g) {
        for (const auto& [key, name, list] :
             {std::tuple{"moving_sensitivity_", "Moving sensitivity gate ", "moving_sensitivity"},
              std::tuple{"motionless_sensitivity_", "Still sensitivity gate ",
                         "motionless_sensitivity"}}) {
            // The leaf serves as both command topic ending and entity key: gate 3 gives
            // "moving_sensitivity_3" and the topic prefix/set/moving_sensitivity_3.
            const std::string leaf = key + std::to_string(g);
            // Both kinds of sensitivity take their limits from the moving one.
            ordered_json j =
                Number(name + std::to_string(g), in.Prefix, leaf, params,
                       "{{ value_json." + std::string(list) + "[" + std::to_string(g) + "] }}",
                       radar_protocol::RangeOf(RadarParam::MovingSensitivity));
            j["enabled_by_default"] = false;
            e.push_back({leaf, "number", std::move(j)});
        }
    }
    {
        ordered_json j;
        j["name"] = "Engineering mode";
        j["entity_category"] = "config";
        j["command_topic"] = in.Prefix + "/set/engineering";
        j["state_topic"] = state;
        j["value_template"] = Template("engineering");
        // The payload pair is what the switch sends; the state pair is what the rendered template
        // is compared with.
        j["payload_on"] = "ON";
        j["payload_off"] = "OFF";
        j["state_on"] = "ON";
        j["state_off"] = "OFF";
        e.push_back({"engineering", "switch", std::move(j)});
    }
    {
        // The limits come from the input rather than the radar's parameter table, since learning
        // time is not a RadarParam here.
        ordered_json j = Number("Learning seconds", in.Prefix, "learn_seconds", learn,
                                Template("seconds"), {in.LearnSecondsMin, in.LearnSecondsMax});
        j["device_class"] = "duration";
        j["unit_of_measurement"] = "s";
        e.push_back({"learn_seconds", "number", std::move(j)});
    }
    e.push_back({"learn_margin", "number",
                 Number("Learning margin", in.Prefix, "learn_margin", learn, Template("margin"),
                        {0, in.LearnMarginMax})});
    e.push_back({"learn", "button", Button("Learn empty room", in.Prefix, "learn")});
    e.push_back({"apply_learned", "button",
                 Button("Apply learned thresholds", in.Prefix, "apply_learned")});
    {
        // The learning's state, with the proposal as its attributes.
        ordered_json j;
        j["name"] = "Learning";
        j["entity_category"] = "diagnostic";
        j["state_topic"] = learn;
        j["value_template"] = Template("state");
        // The same topic feeds state and attributes: the template picks "state", while the whole
        // JSON object becomes the attributes.
        j["json_attributes_topic"] = learn;
        e.push_back({"learning", "sensor", std::move(j)});
    }
    return e;
}

ordered_json DeviceBlock(const DiscoveryInput& in) {
    ordered_json d;
    // Home Assistant groups entities by this identifier, so it has to be the same in every message
    // for one module.
    d["identifiers"] = ordered_json::array({in.DeviceId});
    d["name"] = in.DeviceName;
    d["model"] = "human-presence radar module";
    // An unknown firmware version is left out rather than published as an empty string.
    if (!in.Firmware.empty()) {
        d["sw_version"] = in.Firmware;
    }
    return d;
}

ordered_json OriginBlock(const DiscoveryInput& in) {
    ordered_json o;
    o["name"] = in.OriginName;
    o["sw_version"] = in.OriginVersion;
    return o;
}

std::string DeviceTopic(const DiscoveryInput& in) {
    return "homeassistant/device/" + in.DeviceId + "/config";
}

std::string EntityTopic(const DiscoveryInput& in, const Entity& e) {
    // The platform is part of the topic, so moving a key to another platform also changes its
    // topic: "sensor" and "firmware" give homeassistant/sensor/<DeviceId>/firmware/config.
    return std::string("homeassistant/") + e.Platform + "/" + in.DeviceId + "/" + e.Key + "/config";
}

}  // namespace

std::vector<DiscoveryMessage> DiscoveryMessages(const DiscoveryInput& in, DiscoveryForm form) {
    const std::string availability = in.Prefix + "/" + bridgetopic::kAvailability;
    std::vector<DiscoveryMessage> out;
    if (form == DiscoveryForm::Device) {
        ordered_json doc;
        doc["device"] = DeviceBlock(in);
        doc["origin"] = OriginBlock(in);
        ordered_json components = ordered_json::object();
        for (Entity& e : Entities(in)) {
            ordered_json c;
            // Inside the device document the platform must be stated for each component, because
            // the single topic cannot carry it.
            c["platform"] = e.Platform;
            c["unique_id"] = in.DeviceId + "_" + e.Key;
            c["availability_topic"] = availability;
            // update overwrites keys that already exist. An entity's Config must therefore not
            // define platform, unique_id or availability_topic, or it would replace the shared
            // values.
            c.update(e.Config);
            components[e.Key] = std::move(c);
        }
        doc["components"] = std::move(components);
        out.push_back({DeviceTopic(in), doc.dump()});
        return out;
    }
    for (Entity& e : Entities(in)) {
        ordered_json c;
        c["unique_id"] = in.DeviceId + "_" + e.Key;
        c["availability_topic"] = availability;
        c.update(e.Config);
        // Each message stands alone in this form, so device and origin are repeated in every one.
        c["device"] = DeviceBlock(in);
        c["origin"] = OriginBlock(in);
        out.push_back({EntityTopic(in, e), c.dump()});
    }
    return out;
}

std::vector<std::string> DiscoveryTopics(const DiscoveryInput& input) {
    // Works on a copy with everything enabled, so topics published under earlier, wider settings
    // are listed too. With 24 gates that is 96 per-gate entities, 18 others and the device topic:
    // 115 topics, covering both forms.
    DiscoveryInput all = input;
    all.GateCount = 24;  // as many as a module can have: a removal clears every one
    all.GateEntities = true;
    all.AllowConfig = true;
    std::vector<std::string> topics{DeviceTopic(all)};
    for (const Entity& e : Entities(all)) {
        topics.push_back(EntityTopic(all, e));
    }
    return topics;
}

std::vector<std::string> RetainedStateTopics(const std::string& prefix) {
    std::vector<std::string> topics;
    // Only topics the bridge reports on are listed; the command topics under prefix/set are not. A
    // new retained topic has to be added here to be covered by a removal.
    for (const char* leaf : {bridgetopic::kAvailability, bridgetopic::kPresence,
                             bridgetopic::kState, bridgetopic::kParameters, bridgetopic::kLearn}) {
        topics.push_back(prefix + "/" + leaf);
    }
    return topics;
}
