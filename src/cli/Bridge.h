// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

struct BridgeOptions {
    std::string Port;
    int Baud = 256000;
    std::string Mqtt;
    std::string Name;
    std::string Topic;
    bool Engineering = false;
    // A module that refuses engineering reports: basic ones, not exit 1.
    bool BasicIfRefused = false;
    // A module that stays plugged in but sends nothing for this long is offline until its next
    // report; 0: never. Five seconds is about fifty report intervals.
    double NoDataAfterSeconds = 5;
    std::string Username;
    std::string PasswordFile;
    std::string TlsCa;
    double MaxRate = 0;
    bool AllowConfig = false;
    double StateRate = 1;              // state documents a second at most
    std::string Discovery = "device";  // or "entity": one discovery document per entity
    bool Remove = false;               // clear the device's retained topics and exit
};

int RunBridge(const BridgeOptions& options);

// Replaces "--config FILE" among a bridge's arguments by the options the file holds: one
// "key = value" a line (a key is an option without its dashes; "true"/"false" for the flags),
// '#' starting a comment. False with a reason when the file cannot be read or a line is not of
// that form.
bool ExpandBridgeConfig(std::vector<std::string>& args, std::string& error);
