// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

enum eDIGITAL_VALUE_TYPE {
    DIGITAL_TYPE_INT32 = 0,
    DIGITAL_TYPE_UINT32 = 1,
    DIGITAL_TYPE_INT64 = 2,
    DIGITAL_TYPE_UINT64 = 3,
    DIGITAL_TYPE_FLOAT = 4,
    DIGITAL_TYPE_DOUBLE = 5,
};

// Decimal text to a number of the given type; value points to an int32_t, uint32_t, int64_t,
// uint64_t, float or double accordingly. length -1 reads up to the terminating zero. Spaces
// around the number are allowed; anything else, an empty text or a value out of the type's range
// fails: the value is set to 0 and the result is 0. Non-zero on success.
int DigtalStringToValue(const char* text, int length, void* value, eDIGITAL_VALUE_TYPE type);
int DigtalStringToValue(const wchar_t* text, int length, void* value, eDIGITAL_VALUE_TYPE type);

// Reads up to count entries from a list separated by any character of separators (for example
// "1, 2;3"). elementSize is the width of one array entry in bytes (1, 2, 4 or 8) and isSigned
// selects signed entries. An empty or unusable field, or one out of the entry's range, leaves its
// entry as it was; so do entries after the end of the list. Returns the number of entries set.
int ParseDigitalArrayValue(const char* text, int length, const char* separators, int elementSize,
                           int isSigned, int reserved, void* array, int count);
