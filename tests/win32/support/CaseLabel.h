#pragma once
// Moved to tests/support/; kept until the Windows suites include it from there.
#include "tests/support/CaseLabel.h"
