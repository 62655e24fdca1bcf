// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <string>

struct BridgeConfig;

// Clears what a bridge of this configuration keeps retained on the broker: its discovery
// documents (either form, and those of earlier names and ids found on its topics) and its state
// topics. Needs no module. False with a reason when the broker cannot be reached or refuses.
bool RemoveBridgeDevice(const BridgeConfig& config,
                        const std::function<void(const std::string&)>& log, std::string& error);
