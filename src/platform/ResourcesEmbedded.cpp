#include "platform/Resources.h"

// The path comes from the build (KV_SKIN_ZIP_PATH); the data lands in read-only data and the
// note section keeps the stack non-executable.
#define KV_STR2(x) #x
#define KV_STR(x) KV_STR2(x)

__asm__(".section .rodata\n"
        ".balign 16\n"
        ".global kv_skin_zip_begin\n"
        "kv_skin_zip_begin:\n"
        ".incbin \"" KV_STR(KV_SKIN_ZIP_PATH) "\"\n"
        ".global kv_skin_zip_end\n"
        "kv_skin_zip_end:\n"
        ".byte 0\n"
        ".previous\n"
        ".section .note.GNU-stack,\"\",@progbits\n"
        ".previous\n");

extern "C" const char kv_skin_zip_begin[];
extern "C" const char kv_skin_zip_end[];

namespace kv::platform {

std::string_view SkinPackageBytes() {
    return std::string_view(kv_skin_zip_begin, static_cast<size_t>(kv_skin_zip_end - kv_skin_zip_begin));
}

}  // namespace kv::platform
