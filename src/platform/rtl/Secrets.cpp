/*
 * Turns off memory dumps for the process and zeroes secret buffers before releasing them, since
 * clearing alone could leave the bytes behind.
 */
#include "platform/rtl/Secrets.h"

#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>

namespace rtl {

void KeepSecretsOutOfDumps() {
    const struct rlimit none = {0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

void Wipe(QByteArray& secret) {
    if (!secret.isEmpty()) ::explicit_bzero(secret.data(), static_cast<size_t>(secret.size()));
    secret.clear();
}

}  // namespace rtl
