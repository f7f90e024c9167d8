// The file names of the run-time's support modules, in one table. They are
// loaded only by the absolute path of the run-time's directory
// (os_module_qualify), never searched for.
#pragma once

enum ld_support_module {
    ld_support_intermediate_code,   // runs intermediate code (.int)
    ld_support_xml,                 // the XML routines
    ld_support_mainframe,           // the mainframe-dialect loader
    ld_support_debugger,            // the debugger
    ld_support_usage_report,        // the usage reports
    ld_support_pc_win,              // the "PC_WIN" family of window routines
    ld_support_count
};

// The module's file name, without directory.
const char* ld_support_module_file(ld_support_module module);
