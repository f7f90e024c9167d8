// The JVM option list: the configuration file found in an installation (a
// small file system claims "$COBDIR" for one directory, as the mapping one
// does), the class path and its lines, the debugging options, the shown
// class path, and freeing the list.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <filesystem>
#include <string>
#include <vector>
#include "intrinsic/jvm_default_args.h"
#include "kernel/file_system_chain.h"
#include "memory/memory.h"
#include "os/disk_files.h"
#include "os/installation_info.h"
#include "os/library_attach.h"
#include "support/temp_directory.h"

namespace {

constexpr char closing[] = "-Dcom.harnwell.cobol.allowLoadLibrary";
constexpr char jdwp[] = "-Xrunjdwp:transport=dt_socket,server=y,suspend=y";
// Cleared before and after each test, so that neither the caller's environment nor an earlier test
// shapes a list.
const char* const variables[] = {"COBJVMCFG", "CLASSPATH", "COBJNIDEBUG", "KQSHOWCLASSPATH"};

// "$COBDIR/name" is "name" under the directory "COBDIR" names.
std::string on_disk(const char* name)
{
    // "$COBDIR/etc" becomes the directory and "/etc"; a bare "$COBDIR" becomes the directory and a
    // slash. The variable must be set, as a string can't be built from null; claim turns names
    // away while it is not.
    const char* rest = strchr(name, '/');
    return std::string(getenv("COBDIR")) + (rest ? rest : "/");
}

// Declared ahead because the record needs the address of claim, and claim needs the address of the
// record.
fs_mount* claim(fs_mount* handle, const char* directory);
int release(fs_mount* handle)
{
    *handle = {};
    return 0;
}
const char* get_base(fs_mount*, const char*) { return getenv("COBDIR"); }
int stat(fs_mount*, const char* name, fs_info* info)
{
    // The disk's own record does the work on the translated path, with an empty mount that lives
    // for this one call.
    fs_mount disk = {};
    return os_disk_record.stat(&disk, on_disk(name).c_str(), info);
}
// The entries go by position. Only claiming, releasing, the base directory and the status are
// provided; the rest are null.
const fs_record cobdir_record = {claim, release, nullptr, nullptr, get_base, stat, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, fs_last};
fs_mount* claim(fs_mount* handle, const char* directory)
{
    // Seven characters are "$COBDIR" itself. The eighth has to be the end or a slash, so
    // "$COBDIRX/etc" is left to others.
    if (strncmp(directory, "$COBDIR", 7) != 0 || (directory[7] && directory[7] != '/') || !getenv("COBDIR"))
        return nullptr;
    *handle = {&cobdir_record, nullptr};
    return handle;
}

using strings = std::vector<std::string>;

// Gives each test an installation directory of its own and a file system that finds it, then takes
// both away from the process again. Tests write the configuration with config and read the list
// with args.
struct JvmArgs : ::testing::Test {
    temp_directory root;
    std::string inst;
    fs_chain_node* node = nullptr;
    void SetUp() override
    {
        inst = root.at("inst");
        for (const char* d : {"etc", "bin/sub", "bin.devel"})
            std::filesystem::create_directories(inst + "/" + d);
        for (const char* v : variables)
            unsetenv(v);
        setenv("COBDIR", inst.c_str(), 1);
        node = fs_register(&cobdir_record, 10);
    }
    void TearDown() override
    {
        // Unregistered before COBDIR goes, so the file system is not left in the chain without its
        // directory.
        fs_unregister(node);
        for (const char* v : variables)
            unsetenv(v);
        unsetenv("COBDIR");
    }
    void config(const std::string& text, const char* name = "cobjvm.cfg") { root.file("inst/etc/" + std::string(name), text); }
    // The list, checked against the count and freed.
    strings args(int flags = 0, const char* name = nullptr, const char* class_path = nullptr)
    {
        // Starts as a pointer that is not null and not usable, so a call that makes no list has to
        // store null itself.
        char** list = reinterpret_cast<char**>(1);
        int n = cobjvmgetdefaultargs(flags, name, class_path, &list);
        strings out;
        if (!list) {
            EXPECT_EQ(n, 0);
            return out;
        }
        // The list ends with a null pointer, which the returned count leaves out.
        for (char** p = list; *p; ++p)
            out.push_back(*p);
        EXPECT_EQ(n, int(out.size()));
        cobjvmfreedefaultargs(&list);
        EXPECT_EQ(list, nullptr);
        return out;
    }
};

} // namespace

TEST_F(JvmArgs, OnlyCommentsAndBlankLinesGiveTheClassPathAndTheClosingOption)
{
    config("# options\n\n   \r\n\t\n  # indented\n#-Xmx1g\n");
    EXPECT_EQ(args(), (strings{"-Djava.class.path=.", closing}));
    // An empty CLASSPATH counts as none and gives "." again. A class path passed as an argument,
    // below, goes before the variable.
    setenv("CLASSPATH", "", 1);
    EXPECT_EQ(args(), (strings{"-Djava.class.path=.", closing}));
    setenv("CLASSPATH", "/env/a.jar:/env/b.jar", 1);
    EXPECT_EQ(args(), (strings{"-Djava.class.path=/env/a.jar:/env/b.jar", closing}));
    EXPECT_EQ(args(0, nullptr, "/given"), (strings{"-Djava.class.path=/given", closing}));
}

TEST_F(JvmArgs, DebuggingListensOnTheLoopbackOnlyForAPortNumber)
{
    config("-Xmx64m\n");
    const std::string address = std::string(jdwp) + ",address=127.0.0.1:";
    // A value counts as a port only if it is all digits and from 1 to 65535. Anything else still
    // turns debugging on but adds no address, so a blank, a sign, a host or a further option in
    // the value never reaches the JVM. The eleven-digit value does not fit 32 bits and must not
    // wrap into the range.
    struct {
        const char* value;
        std::string option;
    } cases[] = {
        {"8000", address + "8000"},
        {"1", address + "1"},
        {"65535", address + "65535"},
        {"0", jdwp},
        {"", jdwp},
        {"8000,onthrow=x", jdwp},
        {"65536", jdwp},
        {"99999999999", jdwp},
        {" 8000", jdwp},
        {"0.0.0.0:8000", jdwp},
        {"-1", jdwp},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.value);
        setenv("COBJNIDEBUG", c.value, 1);
        // The debugging options come after the class path and before the file's own lines.
        EXPECT_EQ(args(), (strings{"-Djava.class.path=.", "-Xdebug", c.option, "-Xmx64m", closing}));
    }
}

TEST_F(JvmArgs, ClassPathLinesAreJoinedResolvedUnderBinThenBinDevel)
{
    // lib.jar lies in both directories and dev.jar only in bin.devel, so the expected path shows
    // bin being tried first.
    root.file("inst/bin/lib.jar");
    root.file("inst/bin.devel/lib.jar");
    root.file("inst/bin.devel/dev.jar");
    root.file("inst/bin/sub/y.jar");
    config("-Djava.class.path=/x.jar\n"
           "-Xms8m\n"
           "  -Djava.class.path=C:\\x.jar  \n"
           "-Djava.class.path=\\share\\z.jar\n"
           "-Djava.class.path=lib.jar\n"
           "-Djava.class.path=dev.jar\n"
           "-Djava.class.path=sub\\y.jar\n"
           "-Djava.class.path=none.jar\n"
           "-Xmx64m\n");
    // The default "." comes first, then the lines in file order. Names that start with a slash, a
    // backslash or a drive stay as written. "sub\y.jar" is found under bin with its separator
    // turned, and none.jar, found in neither directory, is kept as it stands.
    std::string joined = "-Djava.class.path=.:/x.jar:C:\\x.jar:\\share\\z.jar:" + inst + "/bin/lib.jar:" + inst +
                         "/bin.devel/dev.jar:" + inst + "/bin/sub/y.jar:none.jar";
    EXPECT_EQ(args(), (strings{joined, "-Xms8m", "-Xmx64m", closing}));
    // Flags 1: the lines are left out, and no class path is made up.
    EXPECT_EQ(args(jvm_args_no_class_path, nullptr, "/given"),
              (strings{"-Djava.class.path=/given", "-Xms8m", "-Xmx64m", closing}));
    setenv("CLASSPATH", "/env", 1);
    // With the flag set CLASSPATH is not consulted, and an empty argument counts as none. Without
    // a class path there is then no list at all, not even the file's options.
    EXPECT_EQ(args(jvm_args_no_class_path), strings{});
    EXPECT_EQ(args(jvm_args_no_class_path, nullptr, ""), strings{});
}

TEST_F(JvmArgs, OptionLinesAreTrimmedKeptInOrderAndCommentsSkipped)
{
    // Blanks and the carriage return go from both ends of a line, but the blank inside "-Dp=a b"
    // stays and does not split the option.
    config("  -Xb  \r\n#-Xskip\n\t-Xa\n\n-Dp=a b\n-Xc");   // the last line has no newline
    EXPECT_EQ(args(), (strings{"-Djava.class.path=.", "-Xb", "-Xa", "-Dp=a b", "-Xc", closing}));
    config("-Xother\n", "other.cfg");
    // The name picks another file in the installation's etc directory. COBJVMCFG, set next, gives
    // a whole path and wins over the name.
    EXPECT_EQ(args(0, "other.cfg"), (strings{"-Djava.class.path=.", "-Xother", closing}));
    setenv("COBJVMCFG", root.file("named.cfg", "-Xnamed\n").c_str(), 1);
    EXPECT_EQ(args(0, "other.cfg"), (strings{"-Djava.class.path=.", "-Xnamed", closing}));
}

TEST_F(JvmArgs, NoFileOrAFileOfOneByteGivesNoList)
{
    EXPECT_EQ(args(), strings{});   // no etc/cobjvm.cfg
    struct {
        const char* what;
        std::string path;
    } cases[] = {
        {"missing", root.at("missing.cfg")},
        {"one byte", root.file("one.cfg", "x")},
        {"empty", root.file("empty.cfg", "")},
        {"a directory", inst},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        setenv("COBJVMCFG", c.path.c_str(), 1);
        EXPECT_EQ(args(), strings{});
    }
    // Two bytes are the least a file must have: "-X" already makes a full list, while the single
    // "x" above made none.
    setenv("COBJVMCFG", root.file("two.cfg", "-X").c_str(), 1);
    EXPECT_EQ(args(), (strings{"-Djava.class.path=.", "-X", closing}));
}

TEST_F(JvmArgs, WithoutCobdirTheRuntimeDirectoryIsSearched)
{
    config("-Xruntime\n");
    unsetenv("COBDIR");
    EXPECT_EQ(args(), strings{}) << "the run-time directory is not the installation yet";
    char* saved = os_module_directory_ptr;
    // Static, because a global pointer is set to it. The path ends in a slash.
    static char directory[260];
    snprintf(directory, sizeof directory, "%s/", inst.c_str());
    // The pointer is changed between tidy and start, since the installation's directory is worked
    // out at the start. The same order puts the old one back below.
    install_info_tidy();
    os_module_directory_ptr = directory;
    install_info_start();
    root.file("inst/bin/lib.jar");
    config("-Djava.class.path=lib.jar\n-Xruntime\n");
    // The list is taken as copies while the changed directory is in force and compared only after
    // it has been restored.
    strings got = args();
    install_info_tidy();
    os_module_directory_ptr = saved;
    install_info_start();
    EXPECT_EQ(got, (strings{"-Djava.class.path=.:" + inst + "/bin/lib.jar", "-Xruntime", closing}));
}

TEST_F(JvmArgs, FreeingIgnoresNullAndClearsThePointer)
{
    cobjvmfreedefaultargs(nullptr);
    char** list = nullptr;
    cobjvmfreedefaultargs(&list);
    EXPECT_EQ(list, nullptr);
    // With nowhere to store the list the call answers 0.
    EXPECT_EQ(cobjvmgetdefaultargs(0, nullptr, nullptr, nullptr), 0);
    root.file("inst/bin/lib.jar");
    config("-Xa\n-Djava.class.path=lib.jar\n-Djava.class.path=none.jar\n");
    setenv("COBJNIDEBUG", "8000", 1);
    args();   // the environment table enters the variables it is asked for once
    uint32_t live = mem_live_blocks();
    // Five options: the class path, the two for debugging, -Xa and the closing one. The two class
    // path lines add text to the first option and no entries, but their blocks must be freed too.
    ASSERT_EQ(cobjvmgetdefaultargs(0, nullptr, nullptr, &list), 5);
    EXPECT_GT(mem_live_blocks(), live);
    cobjvmfreedefaultargs(&list);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(mem_live_blocks(), live) << "every block made for the list is freed";
    // The pointer was cleared, so freeing again does nothing.
    cobjvmfreedefaultargs(&list);
}

TEST_F(JvmArgs, ShownClassPathIsTheTwoLinesOnStandardError)
{
    config("-Djava.class.path=/x.jar\n");
    // An empty value leaves the display off; it takes a value such as "1" to turn it on.
    setenv("KQSHOWCLASSPATH", "", 1);
    testing::internal::CaptureStderr();
    args();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    setenv("KQSHOWCLASSPATH", "1", 1);
    testing::internal::CaptureStderr();
    // The length counts the whole option: 18 characters up to the equals sign and 10 for
    // "/cp:/x.jar" make 28.
    args(0, nullptr, "/cp");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "JVM CP arg is     -> -Djava.class.path=/cp:/x.jar\n"
              "JVM CP arg length -> 28\n");
}

TEST_F(JvmArgs, ExportedNamesReachTheRoutines)
{
    // Goes through the built library and looks the routines up by their plain names, so a lost
    // export or a changed name fails here although the direct calls above still work.
    void* lib = dlopen(TARNRUN_LIBRARY, RTLD_NOW);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto get = reinterpret_cast<int (*)(int, const char*, const char*, char***)>(dlsym(lib, "cobjvmgetdefaultargs"));
    auto free_args = reinterpret_cast<void (*)(char***)>(dlsym(lib, "cobjvmfreedefaultargs"));
    ASSERT_TRUE(get && free_args);
    setenv("COBJVMCFG", root.file("lib.cfg", "-Xlib\n").c_str(), 1);
    char** list = nullptr;
    // Three options: the class path, -Xlib and the closing one.
    ASSERT_EQ(get(0, nullptr, "/cp", &list), 3);
    EXPECT_STREQ(list[1], "-Xlib");
    // Freed through the library's own routine, since the library made the blocks, and before
    // dlclose, after which the pointer to that routine may no longer be used.
    free_args(&list);
    EXPECT_EQ(list, nullptr);
    dlclose(lib);
}
