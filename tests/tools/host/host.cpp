// The smallest useful host, built against an installed tree: it streams a tone through one
// engine and checks that the delayed tone comes back.
#include <pelvar/pelvar.h>

#include <cmath>
#include <cstdio>
#include <vector>

int main() {
    PelvarAPI* engine = GetPelvarDLL(nullptr);
    if (!engine || engine->Init(2, 16, 48000) != PELVAR_S_OK) {
        std::fprintf(stderr, "host: no engine\n");
        return 1;
    }
    engine->SetLevel(0.0f);
    const int pairs = 512;
    std::vector<int16_t> in(pairs * 2), out(pairs * 2);
    long returned = 0;
    double power = 0.0;
    for (int block = 0; block < 40; ++block) {
        for (int i = 0; i < pairs; ++i) {
            const double t = (block * pairs + i) / 48000.0;
            in[2 * i] = in[2 * i + 1] =
                static_cast<int16_t>(8000.0 * std::sin(2 * 3.14159265 * 440 * t));
        }
        int32_t count = 0;
        engine->Process(in.data(), out.data(), pairs * 4, 0, &count);
        returned += count;
        for (int i = 0; i < 2 * count; ++i) power += static_cast<double>(out[i]) * out[i];
    }
    PelvarDestroy(engine);
    std::printf("host: %ld pairs back\n", returned);
    return returned > 0 && power > 0.0 ? 0 : 1;
}
