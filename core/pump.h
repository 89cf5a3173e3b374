// The write check after every output write, and the busy pump.
#pragma once
#include "sfx.h"

// The queue is looked at after the first write of a run and then after any
// write that comes PollInterval ms or more after the last look.
enum : uint32_t { PollInterval = 10 };
extern uint32_t lastPollTick;
void CheckWriteAndPoll(int32_t written);
int32_t PumpBusyMessages();
