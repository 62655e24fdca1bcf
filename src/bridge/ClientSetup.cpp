// SPDX-License-Identifier: MIT
#include "bridge/ClientSetup.h"

#include <mosquitto.h>

#include "bridge/MqttBridge.h"

// Applies login and TLS settings to a mosquitto client, and has to run before the client connects.
// The first step that fails fills error and ends the call, leaving earlier settings in place. A
// named CA file takes precedence over the system store, even when Address.Tls is false; with
// neither, TLS is not set up here.
bool ConfigureClient(mosquitto* client, const BridgeConfig& config, std::string& error) {
    // An empty password is passed as null, which sends the user name alone; an empty user name
    // skips the login, whatever the password.
    if (!config.Username.empty() &&
        mosquitto_username_pw_set(client, config.Username.c_str(),
                                  config.Password.empty() ? nullptr : config.Password.c_str()) !=
            MOSQ_ERR_SUCCESS) {
        error = "the user name or password cannot be used";
        return false;
    }
    if (!config.TlsCaFile.empty()) {
        const int rc =
            mosquitto_tls_set(client, config.TlsCaFile.c_str(), nullptr, nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            error = "cannot use the CA file " + config.TlsCaFile + ": " + mosquitto_strerror(rc);
            return false;
        }
    } else if (config.Address.Tls) {
        // The system's CA store, as every other TLS client of the system trusts it.
        const int rc = mosquitto_int_option(client, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        if (rc != MOSQ_ERR_SUCCESS) {
            error =
                std::string("cannot use the system's CA certificates: ") + mosquitto_strerror(rc);
            return false;
        }
    }
    return true;
}
