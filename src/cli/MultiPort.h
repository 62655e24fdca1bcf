// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <string>
#include <vector>

class CModuleConnection;
struct ParamChanges;

struct PortOutcome {
    bool Ok = false;
    std::string Text;  // what the port answered, or why it failed
};

// Runs work for every port in parallel, each with a connection of its own (not yet open); the
// outcomes in the ports' order.
std::vector<PortOutcome> ForEachPort(
    const std::vector<std::string>& ports,
    const std::function<PortOutcome(const std::string&, CModuleConnection&)>& work);
// One line per port, "PORT<tab>ok|failed<tab>TEXT", in the order given; 1 when any failed.
int PrintPortSummary(const std::vector<std::string>& ports,
                     const std::vector<PortOutcome>& outcomes);

// Asks every port (every listed port when none is given) whether a module answers:
// "PORT<tab>FIRMWARE<tab>protocol N", or "PORT<tab>no answer" / the reason.
int RunPortsProbe(std::vector<std::string> ports, int baud);
int RunVersionOnPorts(const std::vector<std::string>& ports, int baud);
int RunParamsReadOnPorts(const std::vector<std::string>& ports, int baud);
int RunParamsWriteOnPorts(const std::vector<std::string>& ports, int baud, const std::string& file,
                          const ParamChanges& options);
