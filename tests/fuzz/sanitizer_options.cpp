// Linked into every libFuzzer binary: the address sanitizer's defaults for long fuzzing runs.
//
// ASan keeps the call stack of every allocation in a depot it never frees, and it takes those
// stacks by walking frame pointers. Qt is built without them: QArrayData::allocate keeps its
// QArrayData** argument (a pointer into the caller's frame) in the frame-pointer register, so the
// walk past that frame reads the array being built as if it were saved frames. Heap addresses
// end up in the stack, so a run of the target stores stacks never seen before, and the depot
// grows by hundreds of megabytes per million runs without any leak to report.
// The allocating function and its caller are always read correctly, so the depot keeps two
// frames per stack. A finding's own stack is unaffected (it is unwound without frame pointers).
// ASAN_OPTIONS still override this; to replay a finding with full allocation and free stacks:
//   ASAN_OPTIONS=fast_unwind_on_malloc=0:malloc_context_size=30 ./fuzz_<name> <input>
extern "C" const char* __asan_default_options() { return "malloc_context_size=2"; }
