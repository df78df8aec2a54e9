// Placeholder until the filter-bank nodes land.
#ifndef PELVAR_FILTERBANK_QMFNODE_H
#define PELVAR_FILTERBANK_QMFNODE_H

#include "filterbank/FilterNode.h"

namespace pelvar {

class QmfAnalysisNode : public FilterNode {};
class QmfSynthesisNode : public FilterNode {};

}  // namespace pelvar

#endif
