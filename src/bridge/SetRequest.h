// SPDX-License-Identifier: MIT
#pragma once

// The configuration requests published on PREFIX/set and the answers on PREFIX/set/result. Anyone
// who may publish on the broker reaches this code, so it takes any bytes: a request is read into
// parameter changes or refused with a reason, and nothing is thrown.

#include <cstddef>
#include <string>
#include <string_view>

#include "config/ParameterJson.h"

// Larger requests are refused whole, unread.
inline constexpr size_t kMaxSetRequestBytes = 4096;

// Reads a request's keys into changes; false with the reason when it is too large, not UTF-8
// text, not one JSON object (trailing bytes, a NUL) or not parameter keys.
bool ParseSetRequest(std::string_view payload, ParamChanges& changes, std::string& error);

// The answer document: {"ok":true,"parameters":PARAMETERS} (parameters is the parameter JSON
// text) or {"ok":false,"error":TEXT}, with "write":WRITE_RESULT (WriteResultToJsonText) when a
// write was tried, so a write that stopped half-way says what reached the module. Always valid
// JSON in UTF-8, whatever bytes the error quotes from the request.
std::string SetResultDocument(bool ok, const std::string& errorOrParameters,
                              const RadarWriteResult* written = nullptr);
