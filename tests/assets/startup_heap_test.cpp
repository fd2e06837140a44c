/*
 * The start-up heap (src/app/startup_heap.cpp) as the program meets it from
 * WinMain on, when the runtime's start-up is over: a block the heap refuses
 * stays refused rather than coming from the reserve, so that the program's
 * own handling of a refused block is what runs, and a block goes back to the
 * heap that made it. The exe gets __real_malloc and __real_free from
 * --wrap; this program defines them over the heap, refusing on request. Its
 * static initialisers, the start-up heap's among them, have run before any
 * test, as the program's have before WinMain.
 */
#include <cstddef>
#include <cstdlib>

#include <gtest/gtest.h>

extern "C" void* __wrap_malloc(size_t size);
extern "C" void __wrap_free(void* memory);

namespace {

bool refuseBlocks = false;
void* lastReleased = nullptr;

} // namespace

extern "C" void* __real_malloc(size_t size) { return refuseBlocks ? nullptr : std::malloc(size); }

extern "C" void __real_free(void* memory)
{
    lastReleased = memory;
    std::free(memory);
}

namespace {

TEST(StartupHeap, RefusedBlockStaysRefusedOnceStartUpIsOver)
{
    refuseBlocks = true;
    for (size_t size : {1u, 16u, 4096u})
        EXPECT_EQ(__wrap_malloc(size), nullptr) << size << " bytes";
    refuseBlocks = false;
}

TEST(StartupHeap, BlockGoesBackToTheHeap)
{
    void* block = __wrap_malloc(32);
    ASSERT_NE(block, nullptr);
    __wrap_free(block);
    EXPECT_EQ(lastReleased, block);
}

} // namespace
