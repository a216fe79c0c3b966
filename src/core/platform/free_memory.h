#pragma once
// Gives the allocator's free memory back to the system: after work that freed much of what it
// allocated (start-up's temporaries, a long catch-up), so the idle program does not keep it.
// Takes about a millisecond; does nothing where the C library offers no way to.

void releaseFreeMemory();
