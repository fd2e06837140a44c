/*
 * The device interface class of USB printers (GUID_DEVINTERFACE_USBPRINT):
 * the program looks for a printer among its members, and the printer
 * simulator registers one.
 */
#pragma once
#include <windows.h>

// In an unnamed namespace, as a file's own constants are: each file that
// includes this has a copy of its own.
namespace {

// {28D78FAD-5A12-11D1-AE5B-0000F803A8C2}
const GUID kUsbPrintInterface = {0x28d78fad, 0x5a12, 0x11d1, {0xae, 0x5b, 0x00, 0x00, 0xf8, 0x03, 0xa8, 0xc2}};

} // namespace
