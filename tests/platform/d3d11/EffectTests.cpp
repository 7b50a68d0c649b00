#include "tests/platform/d3d11/Fixture.h"
