// CRC-32 of the ZIP format: reflected polynomial 0xEDB88320, one table, one running register.
#pragma once
#include <stdint.h>

extern uint32_t crcTable[256];
extern uint32_t crcRegister;

uint32_t ComputeCrcEntry(uint32_t value);
void BuildCrcTable();
void AccumulateCrc(const uint8_t *data, int32_t count);
