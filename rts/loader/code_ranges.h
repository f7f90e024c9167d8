// The code ranges in which marked routines may lie: this library's own
// and those of every image the loaders load (generated-code images and
// shared objects), registered when an image loads and withdrawn when it
// unloads. The context probes ask it from any thread without a lock.
#pragma once
#include <stdint.h>

extern "C" {
// 1 when the address lies in this library's code or a registered range.
int rt_code_address_known(uint32_t address);
// The start of the registered range that holds the address; 0 when none does.
uint32_t rt_code_range_start(uint32_t address);
// Adds [start, end); the table grows as needed. False only when it cannot
// grow (then that image's markers count as absent).
bool rt_code_range_register(uint32_t start, uint32_t end);
// Removes the first range equal to [start, end); nothing when there is none.
void rt_code_range_withdraw(uint32_t start, uint32_t end);
}
