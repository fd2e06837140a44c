/*
 * The first thing both exes do: take the current folder, and every other
 * folder but Windows' own, out of the search for the DLLs they load later.
 * A program started from Explorer has its own folder as the current one,
 * typically Downloads, where any DLL a browser saved would otherwise be
 * found before the system's.
 */
#pragma once

// Best effort: a call the system lacks or refuses leaves the search as it
// was, and the exe runs on.
void narrowDllSearch();
