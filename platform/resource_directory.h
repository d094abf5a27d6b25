// The resources compiled into the module on platforms without native module
// resources. The build's table generator writes the definitions.
#pragma once

#include <cstdint>

namespace rawfax::platform {

struct ResourceEntry {
    int id;
    int type;
    const unsigned char* data;
    uint32_t size;
};

extern const ResourceEntry kModuleResources[];
extern const int kModuleResourceCount;

}  // namespace rawfax::platform
