// Reads interleaved stereo int16 from a file, streams it through PelvarAPI in fixed blocks and
// writes every returned pair to another file: the C++ interface's own answer, for comparing
// the bindings with it.
// Usage: ReferenceHost IN OUT RATE STRENGTH MODE BLOCK_PAIRS
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "pelvar/pelvar.h"

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: ReferenceHost IN OUT RATE STRENGTH MODE BLOCK_PAIRS\n");
        return 2;
    }
    std::FILE* in = std::fopen(argv[1], "rb");
    std::FILE* out = std::fopen(argv[2], "wb");
    if (!in || !out) return 1;
    const int rate = std::atoi(argv[3]);
    const float strength = static_cast<float>(std::atof(argv[4]));
    const int mode = std::atoi(argv[5]);
    const int block = std::atoi(argv[6]);

    PelvarAPI* engine = GetPelvarDLL(nullptr);
    if (!engine || engine->Init(2, 16, rate) != 0) return 1;
    engine->SetLevel(strength);
    engine->SetMode(mode);
    std::vector<int16_t> input(2 * static_cast<size_t>(block)), output(input.size());
    for (;;) {
        const size_t pairs = std::fread(input.data(), 4, static_cast<size_t>(block), in);
        if (pairs == 0) break;
        int32_t got = 0;
        if (engine->Process(input.data(), output.data(), static_cast<int32_t>(pairs * 4), 0,
                            &got) != 0)
            return 1;
        std::fwrite(output.data(), 4, static_cast<size_t>(got), out);
    }
    PelvarDestroy(engine);
    std::fclose(in);
    return std::fclose(out) == 0 ? 0 : 1;
}
