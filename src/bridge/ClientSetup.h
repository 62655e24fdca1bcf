// SPDX-License-Identifier: MIT
#pragma once

// What every broker connection of the bridge sets up alike: the login and TLS.

#include <string>

struct BridgeConfig;
struct mosquitto;

// False with a reason when the configuration cannot be used (e.g. an unreadable CA file).
bool ConfigureClient(mosquitto* client, const BridgeConfig& config, std::string& error);
