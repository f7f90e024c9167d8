// The routines of libtarnrun.so that C hosts and compiled programs call by
// name: a host includes this header alone. Every cob* and CBL_* name the
// library exports by name is declared here, with the library's own calling
// convention: the C convention, one word per argument; routines marked
// TARNRUN_CALLED_FROM_COBOL take their parameters as COBOL passes them (by
// reference unless said otherwise) and accept a 4-byte aligned stack.
// C99 and C++ alike.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "tarnrun/export.h"

// The trace forwarders pass whatever they are given on unchanged, so they
// have no fixed parameters: C before C23 declares them without a prototype,
// C++ and C23 with "...".
#if defined(__cplusplus) || (defined(__STDC_VERSION__) && __STDC_VERSION__ >= 202311L)
#define TARNRUN_ANY_ARGUMENTS ...
#else
#define TARNRUN_ANY_ARGUMENTS
#endif

#ifdef __cplusplus
extern "C" {
#endif

// ---- types ------------------------------------------------------------

// An error procedure gets the message text (the error number follows its
// NUL as two bytes, high byte first); answering 0 stops the run of procedures.
typedef int (*tarnrun_error_procedure)(char* message);
typedef void (*tarnrun_exit_procedure)(void);
typedef int (*tarnrun_message_handler)(void* context, uint32_t message_type, void* data);
// The handle of a registered message procedure, as cobpostmessageproc
// answers it: opaque, never the same for two procedures.
typedef struct tarnrun_message_node tarnrun_message_node;

#pragma pack(push, 1)
// CBL_EXIT_PROC's parameter block.
typedef struct tarnrun_exit_proc_block {
    void* procedure;
    uint8_t priority;
} tarnrun_exit_proc_block;
#pragma pack(pop)

// Directory block of CBL_GET_INSTALL_DIR.
typedef struct tarnrun_install_dir_block {
    uint32_t version;              // 20
    uint32_t handle;
    uint32_t name_length;          // the component-name buffer
    uint32_t value_name_length;    // the value-name buffer
    uint32_t value_length;         // the value buffer
} tarnrun_install_dir_block;

// Version block of CBL_GET_INSTALL_VER (word 2 is not used).
typedef struct tarnrun_install_ver_block {
    uint32_t version;              // 20
    uint32_t handle;
    uint32_t reserved;
    uint32_t first_length;
    uint32_t second_length;
} tarnrun_install_ver_block;

// Update block of CBL_UPDATE_INSTALL_INFO.
typedef struct tarnrun_install_update_block {
    uint32_t version;              // 8
    uint32_t handle;
} tarnrun_install_update_block;

// The parameter block of CBL_NLS_GET_MSG; numbers big-endian.
typedef struct tarnrun_nls_get_parameters {
    uint8_t set[2];
    uint8_t message[2];
    uint8_t buffer_length[2];
    uint8_t returned_length[2];    // written
    uint8_t flags[2];              // bit 0: use the inserts
} tarnrun_nls_get_parameters;

// ---- dates and times: types ----------------------------------------------

#pragma pack(push, 1)
// The date-time block of CBL_DATETIME (17 bytes, native order): a count of
// milliseconds since the start of 31 December 1600 (or a tick count or a
// zone bias, by function) and broken-down fields.
typedef struct tarnrun_datetime_block {
    uint64_t count;
    uint16_t year;
    uint8_t month;                 // 1-12
    uint8_t day;                   // 1-31
    uint8_t hour, minute, second;
    uint16_t milliseconds;
} tarnrun_datetime_block;
#pragma pack(pop)

// The record of CBL_SET_DATETIME and CBL_GET_DATETIME: seven native words.
typedef struct tarnrun_datetime_record {
    uint32_t year;                 // the full year
    uint32_t month, day, hour, minute, second, hundredths;
} tarnrun_datetime_record;

// The data of the date-change message (type 0x18000) that handlers
// registered with cobpostmessageproc get after each CBL_SET_DATETIME.
typedef struct tarnrun_datetime_message {
    uint32_t flags;
    tarnrun_datetime_record record;
} tarnrun_datetime_message;

// ---- start and end of the run-time and of a thread --------------------

// Starts the run-time stages that have not run yet; 0.
TARNRUN_EXPORT int cobinit(void);
// Stops the run unit and ends the process with the exit code.
TARNRUN_EXPORT void cobexit(int exit_code);
// Stops the run unit; the process goes on and a later cobinit starts again. 0.
TARNRUN_EXPORT int cobtidy(void);
// Tidies the calling thread; 0.
TARNRUN_EXPORT int cobthreadtidy(void);
// Forgets the calling thread's current program, for a thread whose COBOL
// stack the host has abandoned; 0.
TARNRUN_EXPORT int cobthreadclearstack(void);
// cobthreadtidy for a host's own thread-detach handling.
TARNRUN_EXPORT int cobthreadtidydll(void);

// ---- main entries of executables ------------------------------------------

// The main of a COBOL program linked as an executable: starts the run-time,
// runs the program entry as the run unit's main program (with the command-
// line item when the tunable command_line_linkage is on) and ends the
// process with its result as the exit code.
TARNRUN_EXPORT void _kQgmain(void* entry);
// The same for an executable that passes an argument block.
TARNRUN_EXPORT void _kQgmain2(void* entry, void* block);

// ---- environment variables (names match without regard to case) ------

// The value, owned by the run-time, or null when the variable is not set.
// Initialises the run-time first when it is not yet initialised.
TARNRUN_EXPORT char* cobgetenv(const char* name);
// Sets the variable from "NAME=value" ("NAME=" sets it empty). 0, or -1
// when there is no "=" after the first byte, memory runs out, or the process
// environment refuses the change (nothing then changes).
TARNRUN_EXPORT int cobputenv(const char* text);
// Tells every listener that the environment is to be read again; 0.
TARNRUN_EXPORT int cobrescanenv(void);

// ---- finding programs ---------------------------------------------------

// Finds a program file along COBPATH, the executable's directory and the
// current program's directory without loading it: 32 found, 64 found but
// not executable, 0 not found. Flags: 0x01 a file that is not executable
// is no error, 0x02 the full file name goes back into the buffer (which
// then must hold 260 bytes), 0x04 the disk only, 0x08 the kind into *kind
// (1 shared object, 2 generated code, 3 intermediate code, 4 mainframe
// dialect, 5 program library, 0 other).
TARNRUN_EXPORT int cobfindprog(char* name, int flags, int* kind);
// The entry address of a name, or null; with flag 0x01 the procedure-
// pointer error routine instead of null; 0x02 lets the system's own search
// take names with any extension.
TARNRUN_EXPORT void* cobgetfuncaddr(int flags, const char* name);

// ---- CALL by name -------------------------------------------------------

// Finds the named program along COBPATH (loading it when needed) and calls
// it with argc words (addresses of its parameters); answers its return
// value. A name no search finds raises run-time error 173.
TARNRUN_EXPORT int cobcall(const char* name, int argc, void** argv);
// cobcall, then the cancel of the program: the next call finds it in its
// initial state.
TARNRUN_EXPORT int cobfunc(const char* name, int argc, void** argv);
// Calls a procedure pointer with argc words; answers its 64-bit result.
TARNRUN_EXPORT int64_t cobcallpp(void* routine, int argc, void** argv);
// The library routine; flags, count and reserved (which must be 0) by value,
// the arguments are count words. Flags: 0x01 the callee gets the count,
// 0x02 the flags are stated (else CBL_CALL states them).
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_CALL(const char* name, uint32_t flags, uint32_t count,
                                                      uint32_t reserved, const uint32_t* arguments);

// ---- memory ----------------------------------------------------------

// Flags: 1 zeroes the data, 2 raises error 105 when no memory is left; keys
// are 0 or 0x8000-0xFFFF. Status: 0, 1000 (no block; also for a block of
// 2 GiB or more) or 1009 (bad argument); the status address may be null.
TARNRUN_EXPORT void* cobmemalloc(uint32_t length, uint32_t flags, uint32_t key, int* status);
// Ignored unless the address is 4-byte aligned. An address that is no live
// block of the library's (freed already, or never its own) raises error 252.
TARNRUN_EXPORT void cobmemfree(void* data);
// Blocks never shrink; 1009 also for an unaligned address.
TARNRUN_EXPORT void* cobmemrealloc(void* data, uint32_t length, uint32_t flags, int* status);
// A copy of the text with its NUL in a block of the key; flags 0 or 2.
TARNRUN_EXPORT char* cobmemstrdup(const char* text, uint32_t flags, uint32_t key, int* status);
// Whether the range at *address is usable memory; `length` is 4 bytes, most
// significant first. 1 when the address itself is not accessible (nothing
// stored); else 0, with the length cut back to what is accessible.
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_MEMCK(void* const* address, uint8_t* length);

// ---- names ------------------------------------------------------------

// Direction 0: COBOL text to string; 1: string (source length 0) to COBOL
// text. *target_length holds the capacity in and the length produced (or,
// with status 40, needed) out. Status 0, 10 bad direction, 20 bad argument,
// 30 unclosed quotation, 40 target too small, 50 source of 260 or more
// characters.
TARNRUN_EXPORT int cobfilename_convert(int direction, const char* source, int source_length, char* target,
                                       int* target_length);

// ---- message procedures ------------------------------------------------

// Only the run-time's two types (0x18000, 0x18001) are accepted; null for
// others or when memory fails.
TARNRUN_EXPORT tarnrun_message_node* cobpostmessageproc(uint32_t message_type, int32_t priority,
                                                        tarnrun_message_handler handler);
// 0; an unknown or already removed node's handle removes nothing.
TARNRUN_EXPORT int cobremovemessageproc(tarnrun_message_node* node);
// 181 for the run-time's reserved types (no handler is called), else 0.
TARNRUN_EXPORT int cobsendmessage(void* context, uint32_t message_type, void* data);

// ---- error and exit procedures of C programs ---------------------------

// Install kind 0: run-unit scope, 1: process scope. A procedure runs at
// rank 255 - priority (0 for a priority outside 0-255), lower ranks first.
// A handle of the procedure's entry (never one answered before for another
// entry), or null.
TARNRUN_EXPORT void* cobadderrorproc(int install_kind, int priority, tarnrun_error_procedure procedure);
TARNRUN_EXPORT void* cobposterrorproc(int priority, tarnrun_error_procedure procedure);
TARNRUN_EXPORT void* cobaddexitproc(int install_kind, int priority, tarnrun_exit_procedure procedure);
TARNRUN_EXPORT void* cobpostexitproc(int priority, tarnrun_exit_procedure procedure);
// Takes out the entry that cobaddexitproc or cobpostexitproc answered: 0,
// or 1 when it is not in the list (removed, or has run), leaving the others.
TARNRUN_EXPORT int cobremoveexitproc(void* entry);

// ---- signal handlers ----------------------------------------------------

// Called with the signal and its value; 0 calls no further handler.
typedef int (*tarnrun_signal_handler)(int signal, int value);
// A handler runs at rank 255 - priority (0 for a priority outside 0-255),
// lower ranks first; a handler added again moves to its new rank. Null for
// a signal outside 1-22, one that is ignored or a scope flag above 1. Scope
// flag 1: the process; 0: the current run unit, whose end takes it out.
TARNRUN_EXPORT void* cobpostsighandler(int signal, int priority, tarnrun_signal_handler handler);
TARNRUN_EXPORT void* cobaddsighandler(int scope, int signal, int priority, tarnrun_signal_handler handler);
// Takes out the handler that a handle names; a null or stale handle does nothing.
TARNRUN_EXPORT void cobremovesighandler(void* handle);

// ---- errors and exit procedures of COBOL programs ----------------------

// `procedure` is the address of a procedure address. 0 done, 1 nothing
// installed or removed, -1 bad flag.
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_ERROR_PROC(const uint8_t* install_flag, void* const* procedure);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_EXIT_PROC(const uint8_t* install_flag,
                                                           tarnrun_exit_proc_block* block);
// These raise a run-time error and do not return; arguments by value.
TARNRUN_EXPORT TARNRUN_NO_RETURN TARNRUN_CALLED_FROM_COBOL void CBL_RTS_ERROR(int flags, int error_number,
                                                                              const char* name, int message,
                                                                              void* message_file, ...);
TARNRUN_EXPORT TARNRUN_NO_RETURN TARNRUN_CALLED_FROM_COBOL void CBL_RUNTIME_ERROR(int flags, const char* text);
TARNRUN_EXPORT TARNRUN_NO_RETURN TARNRUN_CALLED_FROM_COBOL void CBL_ERROR_API_REPORT(int code,
                                                                                     const char* routine_name,
                                                                                     void* handle);
TARNRUN_EXPORT TARNRUN_NO_RETURN TARNRUN_CALLED_FROM_COBOL void CBL_ABORT_RUN_UNIT(uint32_t exit_code);

// ---- byte-stream files, their locks and semaphores ----------------------

// Statuses: 0, or a file status (status key 1 as a character in the high
// byte, key 2 in the low byte; "9" with a binary key 2). `handle` is the
// address of the 4-byte handle field. Offsets (8 bytes), counts and lengths
// (4 bytes) and lock flags (2 bytes) are big-endian COMP-X; access, deny,
// device, read flags and semaphore types are one byte each.
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_OPEN_FILE(const char* name, const uint8_t* access,
                                                           const uint8_t* deny, uint8_t* device, void* handle);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_CREATE_FILE(const char* name, const uint8_t* access,
                                                             const uint8_t* deny, uint8_t* device, void* handle);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_READ_FILE(const void* handle, uint8_t* offset, uint8_t* count,
                                                           const uint8_t* flags, void* buffer);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_WRITE_FILE(const void* handle, uint8_t* offset, uint8_t* count,
                                                            const uint8_t* flags, const void* buffer);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_CLOSE_FILE(const void* handle);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_FLUSH_FILE(const void* handle);
// The handle by value; the length native (little-endian), stored also on an error.
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_FILE_LENGTH(void* handle, uint64_t* length);
// Stores high:low as an 8-byte big-endian COMP-X item.
TARNRUN_EXPORT void cobput_x8_compx(uint8_t* destination, uint32_t low, uint32_t high);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_GET_LOCK(const void* handle, const uint8_t* offset,
                                                          const uint8_t* length, const uint8_t* flags);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_TEST_LOCK(const void* handle, const uint8_t* offset,
                                                           const uint8_t* length, const uint8_t* flags);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_FREE_LOCK(const void* handle, const uint8_t* offset,
                                                           const uint8_t* length, const uint8_t* flags);
// The record forms take a 4-byte offset.
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_GET_RECORD_LOCK(const void* handle, const uint8_t* offset,
                                                                 const uint8_t* length, const uint8_t* flags);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_TEST_RECORD_LOCK(const void* handle, const uint8_t* offset,
                                                                  const uint8_t* length, const uint8_t* flags);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_FREE_RECORD_LOCK(const void* handle, const uint8_t* offset,
                                                                  const uint8_t* length, const uint8_t* flags);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_SET_SEMAPHORE(const void* handle, const uint8_t* type);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_FREE_SEMAPHORE(const void* handle, const uint8_t* type);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_SETSEMA(const void* handle);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_RELSEMA(const void* handle);
// Frees every lock and semaphore held through the handle.
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_UNLOCK(const void* handle);
// Gives up the processor for about a millisecond, between lock retries.
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL void cob_COYIELD(void);

// ---- installation information ------------------------------------------

// Lengths in the blocks are set to the length found, without the NUL a copy
// ends with; a length of 0 asks for the length only. Input texts end at a NUL.
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_GET_INSTALL_DIR(const uint8_t* function,
                                                                 tarnrun_install_dir_block* block, char* component,
                                                                 char* value_name, char* value);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_GET_INSTALL_VER(const uint8_t* function,
                                                                 tarnrun_install_ver_block* block, char* first,
                                                                 char* second);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_UPDATE_INSTALL_INFO(const uint8_t* function,
                                                                     tarnrun_install_update_block* block,
                                                                     const char* first, const char* second);

// ---- application message files (handles, numbers, lengths big-endian) --
// A null argument answers the status of what is missing: 405 the name (or
// its length), 404 the handle, 402 the numbers, 403 the buffer or the
// parameter block that holds its length.

TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_NLS_OPEN_MSG_FILE(const char* file_name, const uint8_t* name_length,
                                                                   uint8_t* handle);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_NLS_READ_MSG(const uint8_t* handle, const uint8_t* numbers,
                                                              uint8_t* buffer, const uint8_t* inserts);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_NLS_GET_MSG(const char* file_name, const char* directory,
                                                             const char* extension,
                                                             tarnrun_nls_get_parameters* parameters, char* buffer,
                                                             const uint8_t* inserts);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_NLS_CLOSE_MSG_FILE(const uint8_t* handle);

// ---- string conversion -------------------------------------------------

// Encodings: 0 UTF-8, 1 UTF-16 little-endian, 2 UTF-16 big-endian, 3 the
// ANSI code page, 4 EBCDIC, 5 the OEM code page, 6 Base64 text, 7 Base64
// text in EBCDIC, 8 binary bytes (8 to 6 or 7 encodes, 6 or 7 to 8
// decodes). *target_length: on entry the target's capacity (0 asks only
// for the length), on return the bytes needed or produced. Answers 0; 1
// when the target is too small or a Base64 text ends inside a group; 2 out
// of memory; 3 a pair that is not supported; 5 a character outside the
// Base64 alphabet. A character the target cannot hold becomes '?', a
// malformed UTF-8 or UTF-16 sequence U+FFFD. `flags` is not used.
TARNRUN_EXPORT int cobstringconvert(const void* source, unsigned int source_length, int source_encoding,
                                    void* target, unsigned int* target_length, int target_encoding,
                                    unsigned int flags);
// The same from COBOL: every parameter pic x(4) comp-5 by reference but
// the target length, pic x(4) comp-x, written back only on success.
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_STRING_CONVERT(const void* source, const uint32_t* source_length,
                                                                const uint32_t* source_encoding, void* target,
                                                                uint8_t* target_length,
                                                                const uint32_t* target_encoding,
                                                                const uint32_t* flags);
// With a double-byte OEM code page (932, 936, 949, 950): stores the two
// bytes of the character's double-byte form, in order, and answers 0;
// otherwise answers -1.
TARNRUN_EXPORT int cobconvertsbtodb(unsigned char character, unsigned short* double_byte);

// ---- Java virtual machine start-up options ------------------------------

// Makes the default option list of a Java virtual machine: the class path
// ("-Djava.class.path=", the given path, else "CLASSPATH", else "."), the
// debugging options when "COBJNIDEBUG" is set (a listener on
// 127.0.0.1 when its whole text is a port from 1 to 65535), the option
// lines of the configuration file ("COBJVMCFG", else "etc/cobjvm.cfg" or
// etc/ + config_name of the installation), then the library's own option.
// Flags 1: no class path from the file or the environment. Answers the
// number of strings (the list ends with a null pointer), or 0 and a null
// list when no file is found, it has at most one byte, or flags 1 is given
// without a class path. The list is freed with cobjvmfreedefaultargs.
TARNRUN_EXPORT int cobjvmgetdefaultargs(int flags, const char* config_name, const char* class_path, char*** options);
// Frees every string and the list, and sets *options to null; a null
// address or a null list is ignored.
TARNRUN_EXPORT void cobjvmfreedefaultargs(char*** options);
// ---- file and directory routines ---------------------------------------
// Names are COBOL texts (space- or NUL-ended, quoted where they hold
// spaces). Results are two-byte file statuses: 0, or status key 1 as a
// character in the high byte and key 2 in the low byte ("9" with a binary
// key 2: 0x390D not found, 0x3915 a directory, 0x391D in use, 0x3924
// exists, 0x3941 sharing).

TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_DELETE_FILE(const char* file_name);
// Replaces an existing target only once the copy is whole.
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_COPY_FILE(const char* source, const char* target);
// Never replaces an existing target.
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_RENAME_FILE(const char* old_name, const char* new_name);
// Details (16 bytes): size pic x(8) comp-x, day, month, year pic x(2)
// comp-x, hour, minute, second, hundredths (0). Flags by value: 1 the name
// unmapped, 2 size 0.
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_GET_FILE_INFO(uint32_t flags, const char* file_name,
                                                               uint8_t* details);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_CHECK_FILE_EXIST(const char* file_name, uint8_t* details);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_CREATE_DIR(const char* directory_name);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_DELETE_DIR(const char* directory_name);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_CHANGE_DIR(const char* directory_name);
// Flags must be 0 (else 129); 128 when the directory does not fit the
// field of name_length bytes, which is space-padded otherwise.
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_GET_CURRENT_DIR(uint32_t flags, uint32_t name_length,
                                                                 char* directory_name);
// The field's length in a pic x comp-x; 0x39BC when the directory does not fit.
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_READ_DIR(char* directory_name, const uint8_t* name_length);
// Output: nine 32-bit words, low halves first: 0, 36 (both set by the
// caller), free bytes, total bytes, bytes free to the caller, the class (13
// optical, 31 network, 15 other). 2 for a missing name or area or a bad block.
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_GET_FILE_SYSTEM_INFO(uint32_t function, const char* file_name,
                                                                      void* output);
// Locates a file along the "$VAR" search lists and the file-name mapping.
// User mode: bit 7 the name is NUL-terminated (and so is the result), bits
// 0-6 0 the first element under which it exists, 1 the first element, 2 the
// next one. The buffer: pic x(2) comp-x length (at most 260 used), then the
// text. The exist flag is 1 when the result exists; the path index (in and
// out) counts the list's elements. 4 for an empty name or nothing located.
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_LOCATE_FILE(const char* user_name, const uint8_t* user_mode,
                                                             uint8_t* buffer, uint8_t* exist_flag,
                                                             uint8_t* path_index);
// Sets the file handler's last error from a two-byte file status.
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL void CBL_FILE_ERROR(const uint8_t* file_status);

// ---- directory scans ---------------------------------------------------
// The pattern: pic x(2) comp-x length (0: NUL-terminated) and the text; a
// directory's name scans all of it. Mask by value: 1 files, 2
// directories, 4 hidden and system entries too. Flags by value: 1 any
// letter case, 2 a pattern, 4 full paths, 8 names only. START answers 0 or
// 1; READ 0, 3 at the end, 127 for a handle that is not an open scan;
// END 0, or 2 for one that is not. The entry: attribute word, year - 1900,
// six 16-bit fields (month from 0, day, hour, minute, second, 0), a byte,
// the 64-bit size at 21, the name field's 16-bit length at 29 (in) and the
// space-padded name at 31, all native.
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_DIR_SCAN_START(void** handle, const uint8_t* pattern,
                                                                uint32_t attribute_mask, uint32_t flags);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_DIR_SCAN_READ(void** handle, void* entry);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_DIR_SCAN_END(void** handle);

// ---- file-handler names and settings ---------------------------------
// Resolves a COBOL file's name as the file handler opens it. Resolve
// flags: bit 7 map with the environment, bits 0-6 an indexed file (exactly
// 2: ".dat" for a base without extension). Organisation: 1 line
// sequential. Name kind (out): 10 plain, 1 device name, 9 a device of a
// file system, 2, 3, 4 console input, output, error. The data and index
// names (out) are written as COBOL text followed by one space; the status
// (pic x(2) comp-5, indexed files only) is cleared.
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_RESNAME(const uint8_t* resolve_flags, const uint8_t* organisation,
                                                         uint8_t* name_kind, const char* file_name,
                                                         char* data_name, char* index_name, uint16_t* status);
// The last write (MS-DOS date and time, local) and the low 32 bits of the
// size of an open byte-stream file, each most significant byte first; 0,
// or 0x3902 for a handle that is not open.
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int kQ_GETFILEINFO(const void* file_handle, uint8_t* info);
// The file handler's settings as pic x(2) comp-x; each answers 0.
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int kQ_GETIXBLKSZ(uint8_t* size);       // isam_block_size
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int kQ_GETLOCKMODE(uint8_t* mode);      // lock_mode
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int kQ_GETRETRY(uint8_t* flag);         // 1 when noretry_on_decl is on
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int kQ_GETSKIPONLOCK(uint8_t* flag);    // 1 when skip_on_lock is on

// ---- dynamic link libraries --------------------------------------------

// Loads a library (a bare name is searched as the system's loader does):
// answers 0 and its handle, or 173 when it was not found (174 when it
// exists but does not load) with a null handle, 181 for a null handle
// argument. Flag 0x01 raises the error instead of answering it.
TARNRUN_EXPORT int cobdlload(int flags, const char* name, void** handle);
// Answers 0 and the symbol's address, or 118 with a null address (also for
// a handle cobdlload did not give out), 181 for a null address argument.
// Flag 0x01 raises the error instead of answering it.
TARNRUN_EXPORT int cobdlgetsym(int flags, void* handle, const char* symbol, void** address);
// Frees a library cobdlload loaded, unless the process is closing; an
// unknown handle is left alone. Answers 0.
TARNRUN_EXPORT int cobdlunload(void* handle);

// ---- optional modules ---------------------------------------------------

// The XML routines, forwarded to the XML support module with their
// arguments and result unchanged; a missing module raises error 164.
TARNRUN_EXPORT int CBL_XMLIO(TARNRUN_ANY_ARGUMENTS);
TARNRUN_EXPORT int CBL_XMLIO_INTERFACE(TARNRUN_ANY_ARGUMENTS);
TARNRUN_EXPORT int CBL_XMLPARSE_EXCEPTION(TARNRUN_ANY_ARGUMENTS);
TARNRUN_EXPORT int CBL_XMLPARSE_INTERFACE(TARNRUN_ANY_ARGUMENTS);
TARNRUN_EXPORT int CBL_XMLP_CLOSE(TARNRUN_ANY_ARGUMENTS);
TARNRUN_EXPORT int CBL_XMLP_INIT(TARNRUN_ANY_ARGUMENTS);
TARNRUN_EXPORT int CBL_XMLP_NEXTEVENT(TARNRUN_ANY_ARGUMENTS);
// The usage reports, forwarded to the usage-report module; 173 without it.
TARNRUN_EXPORT int CBL_CEIP_USAGE(TARNRUN_ANY_ARGUMENTS);
TARNRUN_EXPORT int CBL_CEIP_EXTERNAL_USAGE(TARNRUN_ANY_ARGUMENTS);
// A database query of intermediate code, forwarded to the intermediate-code
// module with its arguments and result unchanged; 173 without it.
TARNRUN_EXPORT int cob_db_runquery(TARNRUN_ANY_ARGUMENTS);

// ---- dynamic trace -----------------------------------------------------

// Each forwarder hands its arguments unchanged to the tracer module and
// answers its result; 0 before the trace facility has started.
TARNRUN_EXPORT int CBL_CTF_COMP_PROPERTY_GET(TARNRUN_ANY_ARGUMENTS);
TARNRUN_EXPORT int CBL_CTF_COMP_PROPERTY_SET(TARNRUN_ANY_ARGUMENTS);
TARNRUN_EXPORT int CBL_CTF_DEST(TARNRUN_ANY_ARGUMENTS);
TARNRUN_EXPORT int CBL_CTF_EMITTER(TARNRUN_ANY_ARGUMENTS);
TARNRUN_EXPORT int CBL_CTF_EMITTER_PROPERTY_GET(TARNRUN_ANY_ARGUMENTS);
TARNRUN_EXPORT int CBL_CTF_EMITTER_PROPERTY_SET(TARNRUN_ANY_ARGUMENTS);
TARNRUN_EXPORT int CBL_CTF_LEVEL(TARNRUN_ANY_ARGUMENTS);
TARNRUN_EXPORT int CBL_CTF_TRACE(TARNRUN_ANY_ARGUMENTS);
TARNRUN_EXPORT int CBL_CTF_TRACER_GET(TARNRUN_ANY_ARGUMENTS);
TARNRUN_EXPORT int CBL_CTF_TRACER_LEVEL_GET(TARNRUN_ANY_ARGUMENTS);
TARNRUN_EXPORT int cobctf_trace(TARNRUN_ANY_ARGUMENTS);
TARNRUN_EXPORT int cobctf_tracer_notify(TARNRUN_ANY_ARGUMENTS);
// Tracer notification, arguments by value. Action 0 (a tracer attaches to a
// program) keeps no record yet: the attach is undone at once and the answer
// is 5.
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_CTF_TRACER_NOTIFY(uint32_t action, void* block);

// ---- thread exit procedures ------------------------------------------------

// A routine run when the calling thread is tidied, at rank 255 - priority
// (higher priorities first; equal ones newest first). The same routine
// twice answers the first entry. Null for a negative priority or a null
// routine.
TARNRUN_EXPORT void* cobpostthreadexitproc(int priority, tarnrun_exit_procedure procedure);
// 0 when the entry was taken out of the calling thread's list, else 1.
TARNRUN_EXPORT int cobremovethreadexitproc(void* entry);

// ---- program cancellation ---------------------------------------------------

// Cancel procedures of a program: function 0/1 register (word 3: the
// program's header, or 0 for the calling program; on return the handle), 2
// re-ranks, 3 removes, 4 removes and runs. The block is six native words:
// reserved (0), reserved (0), routine, handle, user data, priority 0-255.
// 0, 1000 no memory, 1001 no program, 1009 a bad parameter or an unknown
// handle.
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_CANCEL_PROC(uint32_t function, uint32_t* block, uint32_t data_length);
// Cancels a program by name (space- or NUL-terminated). Flags: bit 0 mode
// 0, bit 3 mode 4, else mode 2; bit 2 adds 0x21, bit 4 0x100; bit 31
// cancels every program of the save-area chain, bit 30 the per-context
// ones. 0, or 1009 for bits 5-29 or both top bits.
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_CANCEL(uint32_t flags, const char* name);
// Cancels a program by name with the mode the tunable default_cancel_mode gives.
TARNRUN_EXPORT void cobcancel(const char* name);

// ---- run units ------------------------------------------------------------

// Starts a run unit in a new process. The command line (`length` bytes, by
// value, blanks around it ignored) names an executable, with its directory
// or found along PATH, and its arguments; a first word that names none runs
// the launcher "rulaunch" (found along PATH) with the whole line. Flags, by
// value (low byte): 0x01 waits for the run unit and answers its exit code,
// leaving `run_unit_id` alone; 0x08 starts it with the debugger switch on.
// Otherwise the 8-byte `run_unit_id` receives the process id, sign-extended
// (0 when none was started). `stack_size` (by value) is not used. Answers 0, 181 for an empty line,
// 198 when nothing to run is found, 105 when no process could be made, 173
// when the program vanished, 115 or 200 when a waited run unit was killed
// or its wait failed.
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_EXEC_RUN_UNIT(const char* command_line, uint32_t length,
                                                               uint8_t* run_unit_id, uint32_t stack_size,
                                                               uint32_t flags);
// Reaps the run units started here that have ended; answers 0.
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_CULL_RUN_UNITS(void);
// Gives up the processor for a millisecond; answers 0.
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_YIELD_RUN_UNIT(void);

// ---- command line and the operating system ------------------------------
// Builds the run unit's command-line item (a 2-byte big-endian length, the
// text, a NUL) from arguments 1 onward of *argument_vector (count
// *argument_count; null addresses take the process's own arguments) and
// answers it. Flags: 1 takes the first argument as the program name (a C
// text of at most 259 characters, stored through `name`) and drops it
// from the vector, which is written back; 2 leaves the start-up callback
// alone.
TARNRUN_EXPORT const uint8_t* cobcommandline(int flags, int* argument_count, char*** argument_vector, void* unused,
                                             char** name);
// Sets the file-handler initialised bit of the calling program; answers 0.
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_FHINIT(void);

// The screen: its columns and lines (the screen opens on first use).
TARNRUN_EXPORT int cobcols(void);
TARNRUN_EXPORT int coblines(void);
// The red, green and blue (0-255) of a colour name or "#" form, given as a
// counted text, into a 6-byte area (red, 0, green, 0, blue, 0); 0, or 1
// when the colour is unknown.
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int32_t CBL_SCR_NAME_TO_RGB(const uint8_t* colour, uint8_t* rgb);
// ---- terminal module and screen attributes -------------------------------

// The window routines: each sets up the terminal session and hands its
// arguments unchanged to the terminal module's slot, answering its result;
// -1 when the module does not serve it.
TARNRUN_EXPORT int DWGetFlags(TARNRUN_ANY_ARGUMENTS);
TARNRUN_EXPORT int DWGetTitle(TARNRUN_ANY_ARGUMENTS);
TARNRUN_EXPORT int DWMsgBox(TARNRUN_ANY_ARGUMENTS);
TARNRUN_EXPORT int DWSetFlags(TARNRUN_ANY_ARGUMENTS);
TARNRUN_EXPORT int DWSetFocus(TARNRUN_ANY_ARGUMENTS);
TARNRUN_EXPORT int DWSetTitle(TARNRUN_ANY_ARGUMENTS);
TARNRUN_EXPORT int DWShow(TARNRUN_ANY_ARGUMENTS);
TARNRUN_EXPORT int DWVioGetMode(TARNRUN_ANY_ARGUMENTS);
TARNRUN_EXPORT int DWVioSetMode(TARNRUN_ANY_ARGUMENTS);
// Screen attributes and colours: each calls the operation of the calling
// thread's screen handler with (run-time area, its arguments) under the
// thread's screen lock and answers its result unchanged.
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_SCR_GET_ATTR_INFO(void* info);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_SCR_ALLOCATE_COLOR(void* method, void* value, void* index);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_SCR_QUERY_COLORMAP(void* first, void* count, void* colours);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_SCR_CREATE_VC(void);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_SCR_ALLOCATE_VC_COLOR(void* a, void* b, void* c);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_SCR_DESTROY_VC(void);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_SCR_SET_ATTRIBUTES(void* a, void* b, void* c);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_SCR_GET_ATTRIBUTES(void* a, void* b, void* c);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_SCR_SET_PC_ATTRIBUTES(void);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_SCR_SAVE_ATTRIBUTES(void* a);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_SCR_RESTORE_ATTRIBUTES(void* a);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_SCR_ALLOCATE_ATTR(void* a, void* b, void* c);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_SCR_FREE_ATTR(void* a);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_SCR_FREE_ATTRS(void* a, void* b);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_SCR_GET_ATTR_DETAILS(void* a, void* b, void* c, void* d);
// ---- screen and keyboard routines and screen contexts -------------------
// Each works on the image of the caller's current screen context under its
// screen lock. A position is two bytes (row, column, from 0); a length or
// count is two bytes, high byte first. Runs continue across line ends and
// stop at the last cell; read routines store the cells they read.
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int32_t CBL_CLEAR_SCR(const uint8_t* character, const uint8_t* attribute);
// The cursor's row and column; 255 and 255 while it is hidden.
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int32_t CBL_GET_CSR_POS(uint8_t* position);
// Moves and shows the cursor, or hides it for 255/255; -1 for a position off the screen.
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int32_t CBL_SET_CSR_POS(const uint8_t* position);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int32_t CBL_GET_SCR_SIZE(uint8_t* depth, uint8_t* width);
// 1 when a key is waiting, else 0.
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int32_t CBL_GET_KBD_STATUS(uint8_t* status);
// Waits for one key byte (an extended key gives 0, then its scan code).
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int32_t CBL_READ_KBD_CHAR(uint8_t* character);
// Reads: 0, or -1 (65535 for CHATTRS) with the length left as it was.
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int32_t CBL_READ_SCR_ATTRS(const uint8_t* position, uint8_t* buffer, uint8_t* length);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int32_t CBL_READ_SCR_CHARS(const uint8_t* position, uint8_t* buffer, uint8_t* length);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int32_t CBL_READ_SCR_CHATTRS(const uint8_t* position, uint8_t* chars,
                                                                    uint8_t* attrs, uint8_t* length);
// Writes: 0, or -1 (65535 for CHATTRS and the repeat writes; 105 when a
// repeat buffer cannot be had).
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int32_t CBL_WRITE_SCR_ATTRS(const uint8_t* position, const uint8_t* buffer,
                                                                   const uint8_t* length);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int32_t CBL_WRITE_SCR_CHARS(const uint8_t* position, const uint8_t* buffer,
                                                                   const uint8_t* length);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int32_t CBL_WRITE_SCR_CHARS_ATTR(const uint8_t* position, const uint8_t* buffer,
                                                                        const uint8_t* length, const uint8_t* attribute);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int32_t CBL_WRITE_SCR_CHATTRS(const uint8_t* position, const uint8_t* chars,
                                                                     const uint8_t* attrs, const uint8_t* length);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int32_t CBL_WRITE_SCR_N_ATTR(const uint8_t* position, const uint8_t* attribute,
                                                                    const uint8_t* count);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int32_t CBL_WRITE_SCR_N_CHAR(const uint8_t* position, const uint8_t* character,
                                                                    const uint8_t* count);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int32_t CBL_WRITE_SCR_N_CHATTR(const uint8_t* position, const uint8_t* character,
                                                                      const uint8_t* attribute, const uint8_t* count);
// Exchanges the run on the screen with the buffers: 0, -1 or 105.
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int32_t CBL_SWAP_SCR_CHATTRS(const uint8_t* position, uint8_t* chars,
                                                                    uint8_t* attrs, uint8_t* length);
// Teletype output at the cursor: 0, or -1 when the handler fails.
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int32_t CBL_WRITE_SCR_TTY(const uint8_t* buffer, const uint8_t* length);
// Saves lines first..last (from 1; 0 means the last line) and answers the
// save handle, or 0. The restore copies back the cells the screen still
// has and frees the block; a handle that is not a live save does nothing.
// Both answer 0 otherwise; the first parameter is not read.
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL uintptr_t CBL_SCR_SAVE(void* reserved, uint32_t first_line, uint32_t last_line);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int32_t CBL_SCR_RESTORE(void* reserved, uintptr_t handle);
// The handler's ruled-line colour operation; 0 when the handler has none.
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int32_t CBL_SCR_SET_KEISEN_COLOR(void* first, void* second);
// Screen contexts (flags by value): 0; 1013 in a console process (CREATE);
// 1009 flags out of range; 1011 not a context; 1010 still attached; 1001
// a null handle; 1006 not the caller's context; 1000 no memory.
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int32_t CBL_SCR_CONTEXT_CREATE(uint32_t flags, void** handle);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int32_t CBL_SCR_CONTEXT_ATTACH(uint32_t flags, void* handle);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int32_t CBL_SCR_CONTEXT_DETACH(uint32_t flags, void* handle);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int32_t CBL_SCR_CONTEXT_DESTROY(uint32_t flags, void* handle);
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int32_t CBL_SCR_CONTEXT_GET(uint32_t flags, void** handle);
// ---- dates and times -----------------------------------------------------
// Function 0-9 on the block (0 the current time and its local fields, 1
// the current time, 2 and 3 a count's local and UTC fields, 4 the count of
// the fields as UTC, 5 the current time and its UTC fields, 6 the zone's
// bias (UTC - local) in milliseconds, 7-9 milliseconds since the system
// started, 8 and 9 with the current UTC and local fields). 0, or 1 with the
// block unchanged for another function or a time that cannot be converted.
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_DATETIME(uint32_t function, tarnrun_datetime_block* block);
// Sets the simulated clock that later date and time requests see (flags
// by value: 1 a date, 2 a time, 4 the date runs on at each midnight, 8 the
// time runs on with the real clock). 0, or 181 with nothing changed for
// flags above 15, a time out of range, or no real date of 1601-9999.
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_SET_DATETIME(uint32_t flags, const tarnrun_datetime_record* record);
// The simulated clock's flags and record; 0.
TARNRUN_EXPORT TARNRUN_CALLED_FROM_COBOL int CBL_GET_DATETIME(uint32_t* flags, tarnrun_datetime_record* record);
// The current date or time in the form of `code`, at most size - 1
// characters and a NUL; answers the number of characters (0, and nothing
// written, for a size of 0 or less).
TARNRUN_EXPORT int cobgetdatetime(uint32_t code, char* buffer, int size);

#ifdef __cplusplus
}
static_assert(sizeof(void*) == 4, "libtarnrun.so is a 32-bit library");
static_assert(sizeof(tarnrun_exit_proc_block) == 5, "packed: procedure, then the priority byte");
static_assert(sizeof(tarnrun_install_dir_block) == 20 && offsetof(tarnrun_install_dir_block, handle) == 4 &&
                  offsetof(tarnrun_install_dir_block, value_length) == 16,
              "directory block of five words");
static_assert(sizeof(tarnrun_install_ver_block) == 20 && offsetof(tarnrun_install_ver_block, first_length) == 12,
              "version block of five words");
static_assert(sizeof(tarnrun_install_update_block) == 8, "update block of two words");
static_assert(sizeof(tarnrun_nls_get_parameters) == 10, "five big-endian half-words");
static_assert(sizeof(tarnrun_datetime_block) == 17 && offsetof(tarnrun_datetime_block, year) == 8 &&
                  offsetof(tarnrun_datetime_block, hour) == 12 && offsetof(tarnrun_datetime_block, milliseconds) == 15,
              "date-time block of 17 bytes");
static_assert(sizeof(tarnrun_datetime_record) == 28, "seven words");
static_assert(sizeof(tarnrun_datetime_message) == 32, "the flags, then the record");
#endif
