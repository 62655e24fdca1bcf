// SPDX-License-Identifier: MIT
#pragma once

// The receiver's documented discovery keys per component, written down from its MQTT
// integration's documentation: which keys each component takes, which it needs, and the
// classes and units it knows. A discovery document is checked against this table, so a key the
// receiver would refuse, a missing one or an unknown class shows as a problem.

#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace schema {

// Checks a device-based MQTT discovery document against fixed tables and returns the problems as
// readable texts, an empty list meaning that none was found. DeviceDocumentProblems checks the
// root, device and origin keys, then passes each entry under "components" to Problems, which looks
// up the entry's platform and compares its keys and values with that platform's row. The tables
// are function-local statics, built on first use and then only read, so the checks keep no state
// between calls. Values read as text, such as platform or device_class, must be JSON strings,
// since the library throws on other types.
inline const std::set<std::string>& CommonKeys() {
    static const std::set<std::string> keys = {"availability",
                                               "availability_mode",
                                               "availability_template",
                                               "availability_topic",
                                               "device",
                                               "enabled_by_default",
                                               "encoding",
                                               "entity_category",
                                               "entity_picture",
                                               "icon",
                                               "json_attributes_template",
                                               "json_attributes_topic",
                                               "name",
                                               "object_id",
                                               "default_entity_id",
                                               "origin",
                                               "payload_available",
                                               "payload_not_available",
                                               "platform",
                                               "qos",
                                               "unique_id"};
    return keys;
}

// One row of the table returned by Components(). The sets list what is allowed, so a value absent
// from its set is reported, and an empty set would refuse every value.
struct Component {
    std::set<std::string> Keys;      // beyond the common ones
    std::set<std::string> Required;  // beyond platform/unique_id, which device discovery needs
    std::set<std::string> DeviceClasses;
    // Differs by platform: a sensor may only be "diagnostic", while a number, switch or button may
    // also be "config".
    std::set<std::string> EntityCategories;
};

// Rows are filled by position in the order Keys, Required, DeviceClasses, EntityCategories. All
// four have the same type, so two swapped lists would still compile and only show as wrong
// results.
inline const std::map<std::string, Component>& Components() {
    static const std::map<std::string, Component> table = {
        {"binary_sensor",
         {{"device_class", "expire_after", "force_update", "off_delay", "payload_off", "payload_on",
           "state_topic", "value_template"},
          {"state_topic"},
          {"battery",
           "battery_charging",
           "carbon_monoxide",
           "cold",
           "connectivity",
           "door",
           "garage_door",
           "gas",
           "heat",
           "light",
           "lock",
           "moisture",
           "motion",
           "moving",
           "occupancy",
           "opening",
           "plug",
           "power",
           "presence",
           "problem",
           "running",
           "safety",
           "smoke",
           "sound",
           "tamper",
           "update",
           "vibration",
           "window"},
          {"diagnostic"}}},
        {"sensor",
         {{"device_class", "expire_after", "force_update", "last_reset_value_template", "options",
           "state_class", "state_topic", "suggested_display_precision", "unit_of_measurement",
           "value_template"},
          {"state_topic"},
          {"distance", "duration", "frequency", "signal_strength", "timestamp", "enum"},
          {"diagnostic"}}},
        {"number",
         {{"command_template", "command_topic", "device_class", "max", "min", "mode", "optimistic",
           "payload_reset", "retain", "state_topic", "step", "unit_of_measurement",
           "value_template"},
          {"command_topic"},
          {"distance", "duration"},
          {"config", "diagnostic"}}},
        {"switch",
         {{"command_template", "command_topic", "device_class", "optimistic", "payload_off",
           "payload_on", "retain", "state_off", "state_on", "state_topic", "value_template"},
          {"command_topic"},
          {"outlet", "switch"},
          {"config", "diagnostic"}}},
        {"button",
         {{"command_template", "command_topic", "device_class", "payload_press", "retain"},
          {"command_topic"},
          {"identify", "restart", "update"},
          {"config", "diagnostic"}}},
    };
    return table;
}

// Units the documented device classes take (only those this device could use).
inline const std::map<std::string, std::set<std::string>>& Units() {
    // A device class without an entry here gets no unit check in Problems(), so a new class that
    // needs one has to be added both here and in its component's row.
    static const std::map<std::string, std::set<std::string>> units = {
        {"distance", {"km", "m", "cm", "mm", "mi", "yd", "in", "ft"}},
        {"duration", {"d", "h", "min", "s", "ms"}},
    };
    return units;
}

// What is wrong with one component's configuration (empty when nothing).
inline std::vector<std::string> Problems(const std::string& platform, const nlohmann::json& c) {
    std::vector<std::string> problems;
    const auto found = Components().find(platform);
    // Without a row there is nothing to compare with, so an unknown platform gives this single
    // problem and ends the check.
    if (found == Components().end()) {
        return {"unknown component " + platform};
    }
    const Component& spec = found->second;
    for (const auto& item : c.items()) {
        // A key passes if it is common or belongs to this platform. For example, "min" is fine on
        // a number but gives "unknown key min" on a sensor.
        if (CommonKeys().count(item.key()) == 0 && spec.Keys.count(item.key()) == 0) {
            problems.push_back("unknown key " + item.key());
        }
    }
    for (const std::string& key : spec.Required) {
        if (!c.contains(key)) {
            problems.push_back("missing " + key);
        }
    }
    // unique_id is among the common keys, which are merely allowed, so its presence is enforced
    // here for each platform. One that is not a string, such as the number 7, is reported as
    // missing too.
    if (!c.contains("unique_id") || !c["unique_id"].is_string()) {
        problems.push_back("missing unique_id");
    }
    // Each optional key is tested with contains() before it is read, because indexing a const JSON
    // object with an absent key is undefined behaviour in this library.
    if (c.contains("device_class") &&
        spec.DeviceClasses.count(c["device_class"].get<std::string>()) == 0) {
        problems.push_back("unknown device_class " + c["device_class"].get<std::string>());
    }
    // For example, "config" on a sensor gives "entity_category config not for sensor".
    if (c.contains("entity_category") &&
        spec.EntityCategories.count(c["entity_category"].get<std::string>()) == 0) {
        problems.push_back("entity_category " + c["entity_category"].get<std::string>() +
                           " not for " + platform);
    }
    // Checks the value only; whether the platform takes a state_class at all was settled by the
    // key loop above.
    if (c.contains("state_class")) {
        static const std::set<std::string> classes = {"measurement", "measurement_angle", "total",
                                                      "total_increasing"};
        if (classes.count(c["state_class"].get<std::string>()) == 0) {
            problems.push_back("unknown state_class");
        }
    }
    // Applies to classes listed in Units(), where the unit becomes mandatory. A "distance" in "cm"
    // passes; a "duration" in "cm", or with no unit at all, is reported.
    if (c.contains("device_class") && Units().count(c["device_class"].get<std::string>()) > 0) {
        const auto& units = Units().at(c["device_class"].get<std::string>());
        if (!c.contains("unit_of_measurement") ||
            units.count(c["unit_of_measurement"].get<std::string>()) == 0) {
            problems.push_back("no valid unit for device_class " +
                               c["device_class"].get<std::string>());
        }
    }
    if (c.contains("enabled_by_default") && !c["enabled_by_default"].is_boolean()) {
        problems.push_back("enabled_by_default is not a boolean");
    }
    if (platform == "number") {
        // The order of the tests matters, as both limits must exist before they are compared.
        // Equal limits are accepted: 5 and 5 pass, 6 and 5 do not.
        if (!c.contains("min") || !c.contains("max") || c["min"] > c["max"]) {
            problems.push_back("number without a valid min and max");
        }
        // The mode is optional, so only a value that is present and outside these three is a
        // problem.
        if (c.contains("mode") && c["mode"] != "box" && c["mode"] != "slider" &&
            c["mode"] != "auto") {
            problems.push_back("unknown mode");
        }
    }
    return problems;
}

// The root keys of a device-based document.
inline std::vector<std::string> DeviceDocumentProblems(const nlohmann::json& doc) {
    // These sets are matched by key name only, and each belongs to one level of the document:
    // "sw_version" is known under device and origin but is refused at the root.
    static const std::set<std::string> root = {
        "device",        "origin",       "components",         "state_topic",
        "command_topic", "availability", "availability_topic", "availability_mode",
        "encoding",      "qos"};
    static const std::set<std::string> device = {
        "configuration_url", "connections",    "hw_version", "identifiers",
        "manufacturer",      "model",          "model_id",   "name",
        "serial_number",     "suggested_area", "sw_version", "via_device"};
    static const std::set<std::string> origin = {"name", "sw_version", "support_url"};
    std::vector<std::string> problems;
    for (const auto& item : doc.items()) {
        if (root.count(item.key()) == 0) {
            problems.push_back("unknown root key " + item.key());
        }
    }
    // The code below indexes all three sections, so the first one that is absent or not an object
    // ends the check. An empty document therefore gives just "missing device", with nothing said
    // about the other two.
    for (const char* key : {"device", "origin", "components"}) {
        if (!doc.contains(key) || !doc[key].is_object()) {
            problems.push_back(std::string("missing ") + key);
            return problems;
        }
    }
    for (const auto& item : doc["device"].items()) {
        if (device.count(item.key()) == 0) {
            problems.push_back("unknown device key " + item.key());
        }
    }
    // The key loop above only refuses strangers, so a key that must be there needs its own test,
    // here and for the origin's name.
    if (!doc["device"].contains("identifiers")) {
        problems.push_back("device without identifiers");
    }
    for (const auto& item : doc["origin"].items()) {
        if (origin.count(item.key()) == 0) {
            problems.push_back("unknown origin key " + item.key());
        }
    }
    if (!doc["origin"].contains("name")) {
        problems.push_back("origin without a name");
    }
    // The key is the component's own name in the document and goes in front of each of its
    // problems, so a sensor named "range" without a state topic reads "range: missing
    // state_topic".
    for (const auto& [key, c] : doc["components"].items()) {
        if (!c.contains("platform")) {
            problems.push_back(key + ": missing platform");
            // Without a platform no row can be chosen, so only this entry is skipped and the
            // remaining ones are still checked.
            continue;
        }
        // The whole entry is passed on, platform included; that key is among the common ones and
        // so is not reported as unknown.
        for (const std::string& p : Problems(c["platform"].get<std::string>(), c)) {
            problems.push_back(key + ": " + p);
        }
    }
    return problems;
}

}  // namespace schema
