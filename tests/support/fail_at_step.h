// Forwards to the one file of injected faults, for tests that still include this header.
#pragma once

#include "support/faults.h"
