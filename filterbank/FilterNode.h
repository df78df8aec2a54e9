// Placeholder until the filter-bank nodes land.
#ifndef PELVAR_FILTERBANK_FILTERNODE_H
#define PELVAR_FILTERBANK_FILTERNODE_H

#include <cstdint>

namespace pelvar {

class FilterNode {
public:
    virtual ~FilterNode() = default;
    int32_t Write(const float*, int32_t) { return 0; }
    int32_t Read(float*, int32_t) { return 0; }
    int32_t BlockLength() const { return 0; }
};

}  // namespace pelvar

#endif
