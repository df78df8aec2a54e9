// pelvar: the command-line host of the noise-reduction engine.
#include <cstdio>
#include <exception>
#include <new>

#include "Denoise.h"
#include "Messages.h"
#include "Options.h"
#include "ToolError.h"

#ifndef PELVAR_VERSION
#define PELVAR_VERSION "unknown"
#endif

int main(int argc, char** argv) {
    using namespace pelvar_tool;
    try {
        const Command command = ParseCommandLine(argc, argv);
        switch (command.kind) {
            case CommandKind::kHelp:
                std::fputs(HelpText(), stdout);
                return 0;
            case CommandKind::kVersion:
                std::printf("pelvar %s\n", PELVAR_VERSION);
                return 0;
            case CommandKind::kDenoise:
                RunDenoise(command.denoise);
                return 0;
        }
    } catch (const ToolError& error) {
        PrintError(error.what());
        // The tool's own errors carry their exit status, so different failures can end the process
        // differently; the handlers below have none to ask and settle on kExitIo.
        return error.Status();
    } catch (const std::bad_alloc&) {
        // std::bad_alloc derives from std::exception, so this handler must stay ahead of the
        // general one, or its fixed message would never be used.
        PrintError("out of memory");
        return kExitIo;
    } catch (const std::exception& error) {
        PrintError(error.what());
        return kExitIo;
    }
    return 0;
}
