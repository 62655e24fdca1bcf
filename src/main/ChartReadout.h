// SPDX-License-Identifier: MIT
#pragma once

#include <vector>

#include <QString>

// The read-out under the pointer on a gate chart: the gate, its distance, and the energy and
// threshold shown for it (values per wave: 0 energy, 1 threshold, 2 learned; NaN where none), in
// the window's language.
QString GateReadoutText(int gate, const std::vector<double>& values);
