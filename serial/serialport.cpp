// SPDX-License-Identifier: MIT
#include "serial/serialport.h"
