/*
 * printer-capture's Win32 side: what its main (capture_main_win.cpp), its
 * folder and files (capture_folder_win.cpp), its interface listing
 * (capture_interfaces_win.cpp), its console (capture_console_win.cpp) and
 * the Windows half of its words (capture_words_win.cpp) share.
 */
#pragma once
#include <cstdio>
#include <string>

#include <windows.h>

// A Windows error code in words, about a folder or about the printer's
// pipes and interfaces (capture_words_win.cpp).
std::string folderReason(DWORD code);
std::string printerReason(DWORD code);

// The capture folder and its files (capture_folder_win.cpp).
extern std::string folderPath;
// session.txt's path, and the stream while it is open: the end for lack of
// memory closes it and may take none to name it.
extern std::string sessionPath;
extern std::FILE* sessionFile;
std::string inFolder(const char* name);
// Takes the capture folder back once nothing is to be kept in it.
void takeFolderBack();
std::string defaultFolderName();
bool makeFolder(const std::string& wanted, bool pickAnother, std::string& error);
bool writeFile(const std::string& path, const void* bytes, size_t count, int& error, bool& removed);

// The printer interfaces (capture_interfaces_win.cpp): --list, the printer
// to capture, and its pipes opened.
int listPrinters();
int choosePrinter(int wanted, std::string& devicePath);
DWORD openChosenPrinter(const std::string& devicePath, char* pathBuffer);

// The console (capture_console_win.cpp): whether it is the tool's own
// (judged at start), the wait for Enter there, and Ctrl+C and the console's
// close.
void judgeConsole();
void waitIfOwnConsole();
BOOL WINAPI onConsoleEvent(DWORD event);
