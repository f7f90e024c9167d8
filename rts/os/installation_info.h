// Installation information: the product's installed versions, their
// components and each component version's "Install" (directories) and
// "Environment" keys, kept in the machine hive of the registry under
// "Software\Harnwell\Brevant". The library routines read, enumerate and
// change them; the run-time finds its work directory and configuration
// file through them.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "tarnrun/export.h"


// The library's own version: the built-in current version and the release
// whose registry environment applies.
#ifndef TARNRUN_VERSION_TEXT
#error "the build defines TARNRUN_VERSION_TEXT from the project version"
#endif

extern const char os_install_product_root[];   // "Software\Harnwell\Brevant"

// Directory block of CBL_GET_INSTALL_DIR.
struct install_dir_block {
    uint32_t version;              // 20
    uint32_t handle;
    uint32_t name_length;          // the component-name buffer
    uint32_t value_name_length;    // the value-name buffer
    uint32_t value_length;         // the value buffer
};
static_assert(sizeof(install_dir_block) == 20);
static_assert(offsetof(install_dir_block, handle) == 4);
static_assert(offsetof(install_dir_block, value_length) == 16);

// Version block of CBL_GET_INSTALL_VER (word 2 is not used).
struct install_ver_block {
    uint32_t version;   // 20
    uint32_t handle;
    uint32_t reserved;
    uint32_t first_length;
    uint32_t second_length;
};
static_assert(sizeof(install_ver_block) == 20);
static_assert(offsetof(install_ver_block, first_length) == 12);

// Update block of CBL_UPDATE_INSTALL_INFO.
struct install_update_block {
    uint32_t version;   // 8
    uint32_t handle;
};
static_assert(sizeof(install_update_block) == 8);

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

extern "C" {
// Lengths in the blocks are set to the length found, without the NUL a
// copy ends with; a length of 0 asks for the length only. Input texts end
// at a NUL.
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_GET_INSTALL_DIR(const uint8_t* function, install_dir_block* block, char* component,
                                                 char* value_name, char* value);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_GET_INSTALL_VER(const uint8_t* function, install_ver_block* block, char* first,
                                                 char* second);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_UPDATE_INSTALL_INFO(const uint8_t* function, install_update_block* block,
                                                     const char* first, const char* second);
}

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
