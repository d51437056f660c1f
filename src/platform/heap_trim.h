#pragma once
// Hands memory the allocator holds free back to the system. After a large short-lived
// buffer (a font atlas while it is baked) glibc keeps the freed pages mapped, because its
// thresholds for returning memory rise with the sizes it has seen; a window would then
// carry tens of megabytes it no longer uses.
namespace tavro {

void trim_heap();

}  // namespace tavro
