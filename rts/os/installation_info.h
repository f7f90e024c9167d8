// Installation information: the product's installed versions, their
// components and each component version's "Install" (directories) and
// "Environment" keys, kept in the machine hive of the registry under
// "Software\Harnwell\Brevant". The library routines read, enumerate and
// change them; the run-time finds its work directory and configuration
// file through them.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "tarnrun/tarnrun.h"


// The library's own version: the built-in current version and the release
// whose registry environment applies.
#ifndef TARNRUN_VERSION_TEXT
#error "the build defines TARNRUN_VERSION_TEXT from the project version"
#endif

extern const char os_install_product_root[];   // "Software\Harnwell\Brevant"

// The blocks of the library routines, and the routines themselves
// (CBL_GET_INSTALL_DIR, CBL_GET_INSTALL_VER, CBL_UPDATE_INSTALL_INFO), are
// in tarnrun/tarnrun.h.
typedef tarnrun_install_dir_block install_dir_block;
typedef tarnrun_install_ver_block install_ver_block;
typedef tarnrun_install_update_block install_update_block;

enum : int {
    install_done = 0,
    install_too_small = 2,
    install_bad_block = 3,
    install_not_installed = 4,
    install_no_value = 5,
    install_no_version = 10,
    install_version_exists = 11,
    install_no_component = 12,
    install_component_exists = 13,
    install_bad_handle = 100,
    install_failed = 255,
    install_no_more = 500,
};

// The run-time configuration file: the "CONFIG" directory of component
// "KQCOMMON" joined with "cobopt.cfg"; worked out on the first call and kept
// until the tidy; null when the directory is not set.
const char* os_install_config_file();
// The run-time's own directory as recorded at start-up (null before).
const char* os_install_runtime_dir();
// Creates the directory and every missing one above it; a path in double
// quotes is taken without them. 0, or -1.
int os_make_directories(const char* path);
// 0 when the user's key "Software\Harnwell\Pellory\Pellink" has a value
// "CACHE", else -1.
int os_pellink_cache_present();
// Removes trailing "/", ";" and "\" from the `length` bytes of `text`,
// keeping a root's own separator ("/" and "D:\"); answers the new length.
uint32_t os_install_trim_separators(const char* text, uint32_t length);

// Start-up: records the run-time directory (error 105 when that copy
// cannot be had) and makes the "WORK" directory of component "COBOL".
void install_info_start();
// Tidy: closes every handle and frees the cached configuration path and
// the run-time directory copy, once.
void install_info_tidy();
