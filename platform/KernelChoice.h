// Which kernel table an engine runs. The processor and the operating system are probed once;
// the choice is the widest form this build compiled and this machine runs, and it cannot
// change while the process runs. Nothing else steers the forms (no switch, no environment
// variable): tests and benchmarks that want another form ask for its table and give it to the
// engine or part they construct, so engines in different forms can run side by side.
#ifndef PELVAR_PLATFORM_KERNELCHOICE_H
#define PELVAR_PLATFORM_KERNELCHOICE_H

#include "platform/KernelTable.h"

namespace pelvar {

// The table of the widest form available; chosen at the first call, then constant.
const KernelTable& ChosenKernels();

// The table of `form`, or null when this build did not compile it or this processor cannot
// run it. The scalar form is always there.
const KernelTable* KernelsFor(KernelForm form);

}  // namespace pelvar

#endif
