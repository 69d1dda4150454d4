#pragma once

#include "framework/Utils/AnchoreType.h"
#include "framework/Utils/DirectionType.h"

namespace VT::ENUM {

/// Holds nothing; the enumerations live beside it.
class VEnums {
public:
    VEnums() = default;
};

}  // namespace VT::ENUM
