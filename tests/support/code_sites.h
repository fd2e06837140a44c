/*
 * Naming a place in a test copy of the program (tests/faults, tests/bench):
 * its harness records where a call came from as an address relative to the
 * image base, and the build writes the copy's symbols beside it
 * (`nm -C -n --defined-only`, see program_copy_symbols in tests/CMakeLists.txt).
 * A site is named by the function whose code holds it: the closest function
 * symbol at or below the address. A static helper the compiler inlined has
 * no code of its own, so its calls are named by the function it was inlined
 * into.
 */
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct CodeSymbol {
    uint32_t address; // relative to the image base
    std::string name; // without parameters, "(anonymous namespace)::" or clone suffixes
};

// The copy's symbols, from the listing written beside EXE (EXE with
// ".symbols" in place of ".exe"); false, with `problem` said, when the
// listing cannot be read or holds no function.
bool loadCodeSymbols(const std::string& exe, std::vector<CodeSymbol>& symbols, std::string& problem);

// The function that holds `address`, or "?" when it lies before them all.
std::string functionAt(const std::vector<CodeSymbol>& symbols, uint32_t address);
