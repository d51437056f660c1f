/*
 * Asks glibc to return free heap memory; elsewhere does nothing.
 */
#include "platform/heap_trim.h"

#include <malloc.h>

namespace tavro {

void trim_heap() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace tavro
