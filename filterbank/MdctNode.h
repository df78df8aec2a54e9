// Placeholder until the filter-bank nodes land.
#ifndef PELVAR_FILTERBANK_MDCTNODE_H
#define PELVAR_FILTERBANK_MDCTNODE_H

#include "filterbank/FilterNode.h"

namespace pelvar {

class MdctAnalysisNode : public FilterNode {};
class MdctSynthesisNode : public FilterNode {};

}  // namespace pelvar

#endif
