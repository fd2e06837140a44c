/*
 * The runtime's start-up copies the argument vector with malloc before
 * WinMain and writes through what it gets without looking (mingw-w64 10's
 * crtexe.c), so a heap that refuses those first few bytes crashed the
 * process before any of our code ran. The exe is linked with
 * --wrap=malloc --wrap=free: every malloc comes here first. Until the
 * runtime's start-up is over, a refused block comes from a static reserve
 * instead, which the runtime never gives back (the vector lives as long as
 * the process); from then on a refused block is refused, as the program's
 * own failure handling expects.
 */
#include <cstddef>
#include <cstdint>

extern "C" void* __real_malloc(size_t size);
extern "C" void __real_free(void* memory);

namespace {

// Room for a command line of the platform's longest with a few dozen
// arguments; only touched when the heap refused. In .bss by name: with
// -fdata-sections GCC gives it a .data section of its own, 64 KB of zeros
// in the exe.
constexpr size_t kReserveSize = 64 * 1024;
alignas(16) __attribute__((section(".bss"))) unsigned char reserve[kReserveSize];
size_t reserveUsed = 0;

// The start-up copies the vector before it runs the static initialisers,
// and those run before WinMain: this one marks the start-up as over.
// Volatile, so that the store is made then and not folded into the
// variable's first value.
volatile bool startupOver = false;
[[maybe_unused]] const bool marked = (startupOver = true);

bool inReserve(const void* memory)
{
    auto* at = static_cast<const unsigned char*>(memory);
    // Defensive: a block of the reserve is never given back (see __wrap_free).
    return at >= reserve && at < reserve + kReserveSize;
}

} // namespace

extern "C" void* __wrap_malloc(size_t size)
{
    void* block = __real_malloc(size);
    if (block != nullptr || startupOver)
        return block;
    // One thread at this point; 16-byte steps keep malloc's alignment.
    const size_t step = (size + 15) & ~static_cast<size_t>(15);
    // Defensive: the start-up asks for a few small blocks; no zero, huge or
    // over-large request takes from the reserve.
    if (size == 0 || step < size || step > kReserveSize - reserveUsed)
        return nullptr;
    block = reserve + reserveUsed;
    reserveUsed += step;
    return block;
}

extern "C" void __wrap_free(void* memory)
{
    // Defensive: the runtime keeps what it took at start-up for the life of
    // the process; should it give a block back, the heap never made it.
    if (!inReserve(memory))
        __real_free(memory);
}
