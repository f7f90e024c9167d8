// The start and tidy steps of the device file system: its record put on
// the file-system chain, and taken off again.
#pragma once

void rt_devfs_start();
void rt_devfs_tidy();
