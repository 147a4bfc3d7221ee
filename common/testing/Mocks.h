#pragma once

// Every mock of the layer interfaces.
#include "common/testing/ControllerMocks.h"
#include "common/testing/ModelMocks.h"
#include "common/testing/ViewMocks.h"
