// The interface class's non-virtual members as a host built with Microsoft's compiler calls
// them, for hosts that derive their own classes from PelvarAPI and link the import library.
// pelvar-<arch>.def exports these functions under Microsoft's decorated names; the
// assignment operator needs no stand-in and is exported under both names directly.
//
// Microsoft's constructors return the object's address (its callers may go on using it),
// GCC's return nothing, so the constructors and the destructor get stand-ins here. They take
// the object first, in the member-function convention: thiscall on 32-bit x86 (object in ECX,
// the rest on the stack, popped by the callee), the ordinary convention on x86-64.
#include <new>

#include "pelvar/pelvar.h"

#if defined(__i386__)
#define PELVAR_MEMBER_CALL __attribute__((thiscall))
#else
#define PELVAR_MEMBER_CALL
#endif

namespace {

// The interface part of a host's object while the host's own constructor or destructor has
// not yet set, or has already left, its table of operations. Its table has Microsoft's slot
// order too (slot 0 standing for the deleting destructor), and every operation refuses, as a
// call through a half-built object deserves; the host's constructor replaces the table.
class InterfacePart final : public PelvarAPI {
public:
    InterfacePart() = default;
    explicit InterfacePart(const PelvarAPI& other) : PelvarAPI(other) {}

    static void Destroy(PelvarAPI* object) {
        static_cast<InterfacePart*>(object)->~InterfacePart();
    }

    void* DeletingDestructor(unsigned int) override { return this; }
    int32_t Init(int32_t, int32_t, int32_t) override { return PELVAR_E_FAIL; }
    int32_t Uninit() override { return PELVAR_E_FAIL; }
    int32_t Reset() override { return PELVAR_E_FAIL; }
    int32_t Process(const int16_t*, int16_t*, int32_t, int64_t, int32_t*) override {
        return PELVAR_E_FAIL;
    }
    int32_t Reserved1(int32_t, int32_t, int32_t) override { return PELVAR_E_FAIL; }
    int32_t SetLevel(float) override { return PELVAR_E_FAIL; }
    int32_t SetMode(int32_t) override { return PELVAR_E_FAIL; }
    int32_t GetLevel(float*) override { return PELVAR_E_FAIL; }
    int32_t GetMode(int32_t*) override { return PELVAR_E_FAIL; }
    int32_t Reserved2(int32_t, int32_t, int32_t, int32_t, int32_t) override {
        return PELVAR_E_FAIL;
    }
    int32_t GetFrameDuration(float*) override { return PELVAR_E_FAIL; }
    int32_t SetSchedule(int32_t, const ScheduleSegment* const*) override { return PELVAR_E_FAIL; }
    int32_t SetTimeBase(int64_t) override { return PELVAR_E_FAIL; }
};

}  // namespace

// PelvarAPI::PelvarAPI()
extern "C" PELVAR_MEMBER_CALL PelvarAPI* PelvarMicrosoftConstruct(PelvarAPI* object) {
    return ::new (static_cast<void*>(object)) InterfacePart();
}

// PelvarAPI::PelvarAPI(const PelvarAPI&)
extern "C" PELVAR_MEMBER_CALL PelvarAPI* PelvarMicrosoftCopyConstruct(PelvarAPI* object,
                                                                      const PelvarAPI* other) {
    return ::new (static_cast<void*>(object)) InterfacePart(*other);
}

// PelvarAPI::~PelvarAPI(), the destructor proper (no freeing): what a host's destructor calls
// for its base.
extern "C" PELVAR_MEMBER_CALL void PelvarMicrosoftDestruct(PelvarAPI* object) {
    InterfacePart::Destroy(object);
}
