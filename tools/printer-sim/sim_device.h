/*
 * Making the simulated printer visible: a USB printing interface in the
 * device registry, and object-namespace links that route the interface's
 * pipe files to the simulator's own named pipes.
 */
#pragma once
#include <string>

#include "sim_plan.h"

// Removes what earlier simulators registered and did not remove (they were
// killed); live simulators are left alone, except that whatever is recorded
// under `ownId` is stale by definition (this process holds that id now).
void clearStaleRegistrations(const std::string& ownId = std::string());

// Registers the interface and routes its pipes to `pipeBase`.PIPE00/01.
// True with the device path the program will find.
bool registerDevice(const SimOptions& options, const std::string& pipeBase, std::string& devicePath, std::string& error);

// Marks the interface absent, removes its keys and drops the namespace links.
void unregisterDevice();

// The name of the event that stops the simulator with this id.
std::string stopEventName(const std::string& id);
