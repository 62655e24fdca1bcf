#pragma once

#include <string>

struct BridgeOptions {
    std::string Port;
    int Baud = 256000;
    std::string Mqtt;
    std::string Name;
    std::string Topic;
    bool Engineering = false;
    std::string Username;
    std::string PasswordFile;
    std::string TlsCa;
    double MaxRate = 0;
    bool AllowConfig = false;
};

int RunBridge(const BridgeOptions& options);
