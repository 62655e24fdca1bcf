// SPDX-License-Identifier: MIT
#pragma once

// The common utility layer in one include.
#include "BaseBuffer.h"
#include "BaseString.h"
#include "BaseThread.h"
#include "DbgOutput.h"
#include "DigitalParse.h"
#include "FileUtil.h"
#include "PtrList.h"
#include "SerialPortNames.h"
#include "TimeUtil.h"
