/*
 * Gives the printer layer its redirection and look-up hooks at load time, then puts the printer
 * and pipe file systems on the chain and takes them off again, each start step sharing one node
 * pointer with its tidy step.
 */
#include "cbl/pipe_printer_files.h"
#include "cbl/pc_routines.h"
#include "kernel/file_system_chain.h"
#include "loader/find_programs.h"
#include "os/library_attach.h"
#include "os/pipe_files.h"
#include "os/printer_files.h"

namespace {

fs_chain_node* printer_node;
fs_chain_node* pipe_node;

// Flags 0: a routine that is not there answers null, never a stand-in.
void* routine_address(const char* name) { return cobgetfuncaddr(0, name); }

} // namespace

// Runs as a constructor and only stores addresses, so it relies on nothing that ordinary start-up
// sets up.
__attribute__((constructor(os_hook_priority))) static void offer_printer_needs()
{
    os_printer_needs.redirection_active = pc_printer_redirection_active;
    os_printer_needs.redirection_procedure = pc_printer_redirection_proc;
    os_printer_needs.routine_address = routine_address;
}

void cbl_printer_files_start()
{
    fs_register_held(printer_node, &os_prn_record, os_prn_priority);
}

void cbl_printer_files_tidy() { fs_unregister_held(printer_node); }

void cbl_pipe_files_start()
{
    fs_register_held(pipe_node, &os_pipe_record, os_pipe_priority);
}

void cbl_pipe_files_tidy() { fs_unregister_held(pipe_node); }
