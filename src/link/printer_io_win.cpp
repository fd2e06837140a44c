/*
 * The program's writeCommand, readResponse and readLeftover: the transfer
 * as it is. A file of its own, so that printer-capture can link its
 * recorder in their place and still use the rest of the printer link
 * unchanged.
 */
#include "query/printer_io.h"

#include "link/pipe_transfer.h"

bool writeCommand(const uint8_t* bytes, uint32_t count) { return pipeWrite(bytes, count); }

bool readResponse(uint8_t* buffer, uint32_t count, uint32_t& received)
{
    ReadEnd end;
    uint32_t error;
    return pipeRead(buffer, count, received, end, error);
}

Leftover readLeftover(uint8_t* buffer, uint32_t count, uint32_t& received)
{
    ReadEnd end;
    uint32_t error;
    return pipeReadLeftover(buffer, count, received, end, error);
}
