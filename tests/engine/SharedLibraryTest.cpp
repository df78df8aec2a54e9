// Loads the built shared library at run time and drives an engine through the interface only,
// as a host does: no internal header, no link-time dependency on the library.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <vector>

#include "pelvar/pelvar.h"

#ifndef PELVAR_LIBRARY_PATH
#error "the build passes the path of the shared library"
#endif

namespace {

using FactoryFn = PelvarAPI* (*)(PelvarAPI*);

#if defined(_WIN32)
// The same three calls on Windows, where the DLL sits beside the test executable.
void* dlopen(const char* path, int) {
    // The int flags argument of this dlopen is unnamed and ignored, because LoadLibraryA takes
    // only a path.
    return reinterpret_cast<void*>(LoadLibraryA(path));
}
void* dlsym(void* handle, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
void dlclose(void* handle) {
    FreeLibrary(static_cast<HMODULE>(handle));
}
const char* dlerror() {
    return "LoadLibrary or GetProcAddress failed";
}
// Both are zero so that SetUp can pass the same flag expression on either platform.
constexpr int RTLD_NOW = 0;
constexpr int RTLD_LOCAL = 0;
#endif

class SharedLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        // RTLD_NOW binds undefined functions at load, so a missing one fails here and not in the
        // middle of a test.
        handle = dlopen(PELVAR_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        factory = reinterpret_cast<FactoryFn>(dlsym(handle, "GetPelvarDLL"));
        ASSERT_NE(factory, nullptr) << dlerror();
    }
    void TearDown() override {
        // gtest calls TearDown even after a failed assertion in SetUp, when handle may still be
        // null.
        if (handle) dlclose(handle);
    }
    void* handle = nullptr;
    FactoryFn factory = nullptr;
};

TEST_F(SharedLibrary, HidesEverythingButTheFactoryAndTheInterface) {
    // These are Itanium-ABI mangled names: the NoiseReducer constructor and rdft must not be
    // found, the PelvarAPI vtable must be.
    EXPECT_EQ(dlsym(handle, "_ZN6pelvar12NoiseReducerC1Ev"), nullptr);
    EXPECT_EQ(dlsym(handle, "_ZN6pelvar4rdftEiiPfPiS0_"), nullptr);
    EXPECT_NE(dlsym(handle, "_ZTV9PelvarAPI"), nullptr);
}

TEST_F(SharedLibrary, StreamsThroughTheInterfaceLikeAHost) {
    PelvarAPI* engine = factory(nullptr);
    ASSERT_NE(engine, nullptr);
    // Passing an existing engine returns that same pointer, so there is still only one to destroy.
    EXPECT_EQ(factory(engine), engine);
    // A refused rate must leave the engine able to accept the next Init.
    EXPECT_EQ(engine->Init(2, 16, 22050), E_FAIL);
    ASSERT_EQ(engine->Init(2, 16, 44100), 0);
    ASSERT_EQ(engine->SetLevel(0.6f), 0);
    ASSERT_EQ(engine->SetMode(PELVAR_MODE_LOW_CUT), 0);

    std::vector<int16_t> in(2 * 512), out(2 * 512);
    std::vector<int32_t> counts;
    for (int call = 0; call < 8; ++call) {
        for (int i = 0; i < 512; ++i) {
            in[2 * i] = static_cast<int16_t>((call * 512 + i) % 2000 - 1000);
            in[2 * i + 1] = static_cast<int16_t>(-in[2 * i]);
        }
        int32_t pairs = -1;
        ASSERT_EQ(engine->Process(in.data(), out.data(), 512 * 4, call * 116100, &pairs), 0);
        counts.push_back(pairs);
    }
    // Frames complete at 1024, 1536 and 2048 pairs, but the first is only analysed, the second's
    // output is discarded and the third's 512 pairs stay as reserve. From the fifth call on, each
    // call releases 512.
    EXPECT_EQ(counts, (std::vector<int32_t>{0, 0, 0, 0, 512, 512, 512, 512}));

    float level = 0.0f, seconds = 0.0f;
    int32_t mode = -1;
    EXPECT_EQ(engine->GetLevel(&level), 0);
    EXPECT_FLOAT_EQ(level, 0.6f);
    EXPECT_EQ(engine->GetMode(&mode), 0);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(engine->GetFrameDuration(&seconds), 0);
    EXPECT_FLOAT_EQ(seconds, 1024.0f / 44100.0f);
    EXPECT_EQ(engine->Reserved1(0, 0, 0), E_FAIL);
    EXPECT_EQ(engine->Reserved2(0, 0, 0, 0, 0), 0);
    // Refused while no schedule is set; the same call succeeds after SetSchedule.
    EXPECT_EQ(engine->SetTimeBase(0), E_FAIL);
    const ScheduleSegment segments[1] = {{0, 0, 10, 10, 0.5f, 0}};
    const ScheduleSegment* array = segments;
    EXPECT_EQ(engine->SetSchedule(1, &array), 0);
    EXPECT_EQ(engine->SetTimeBase(0), 0);
    EXPECT_EQ(engine->Reset(), 0);
    EXPECT_EQ(engine->Uninit(), 0);
    // Must come before TearDown unloads the library that holds the engine's code.
    PelvarDestroy(engine);
}

}  // namespace
