// SPDX-License-Identifier: MIT
#pragma once

// The common utility layer in one include.
#include "platform/common/BaseBuffer.h"
#include "platform/common/BaseString.h"
#include "platform/common/BaseThread.h"
#include "platform/common/DbgOutput.h"
#include "platform/common/DigitalParse.h"
#include "platform/common/FileUtil.h"
#include "platform/common/PtrList.h"
#include "platform/common/SerialPortNames.h"
#include "platform/common/TimeUtil.h"
