#pragma once
// The whole JSON library, for code that builds or reads values. Headers declare with json_types.h.
#include <nlohmann/json.hpp>

#include "app/foundation/json/json_types.h"
