/*
 * A DLL that does nothing: what a browser might have saved into Downloads
 * under a name a program loads. The DLL search test copies it where such a
 * file would lie and asks LoadLibrary whether it is found.
 */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
