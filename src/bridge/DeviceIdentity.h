// SPDX-License-Identifier: MIT
#pragma once

// Who a bridged module is to the home automation: an id that survives a restart, a rename of the
// bridge and a re-numbered port where the adapter allows, and the slugs that ids are made of.

#include <string>

// Text reduced to what discovery ids allow (letters, digits, '_' and '-'): ASCII letters and
// digits stay as they are, accented Latin letters lose their accents ("küche" -> "kuche"), other
// characters become "u" and their code point in hex, and anything else becomes '_'. Invalid
// UTF-8 bytes become '_'.
std::string DiscoverySlug(const std::string& text);

struct DeviceIdentity {
    std::string Id;      // "kestro_" and a slug: the device's identifier and the ids' stem
    std::string Source;  // what the id was made from, for the log
};

// The adapter's stable name (the by-id link's last component) when there is one, else the
// bridge's name.
DeviceIdentity DeviceIdentityFor(const std::string& stableName, const std::string& name);
