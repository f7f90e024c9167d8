// The file-backed registry over directories, one values file per key.
#include "platform/registry.h"
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <string>
#include <vector>
#include "platform/environment.h"
#include "platform/module.h"

namespace {

// Both names begin with a dot. split_path refuses such a key name and the listings skip such
// entries, so neither file can be taken for a key.
const char values_file[] = ".values";
const char lock_file[] = ".lock";

// One value in memory. A dword's data is its 4 bytes in the machine's own order, while the file
// holds it in decimal.
struct reg_value {
    uint32_t type;
    std::string name;
    std::string data;   // texts as they are; dwords as 4 bytes
};

// Folds ASCII letters only, whatever the locale. Names that differ in the case of a letter outside
// ASCII stay two names.
char fold(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

bool same_name(const std::string& a, const char* b)
{
    size_t n = strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (fold(a[i]) != fold(b[i]))
            return false;
    return true;
}

// A value name follows the key names' rule on characters: no control
// character (a NUL included, which no caller's name could hold).
bool value_name_ok(const char* name, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative, thus below 0x20, and
        // be refused without the cast.
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7F)
            return false;
    }
    return true;
}

// A null name is refused, an empty one passes: a key can hold a value whose name is empty.
bool value_name_ok(const char* name) { return name && value_name_ok(name, strlen(name)); }

std::string folded(const std::string& s)
{
    std::string f(s);
    for (char& c : f)
        c = fold(c);
    return f;
}

std::string env_value(const char* name)
{
    char buffer[1024];
    int32_t n = plat_env_get(name, uint32_t(strlen(name)), nullptr, nullptr, buffer, sizeof buffer);
    // An answer that does not fit is treated like a variable that is not set, so hive_root does
    // not build on a cut path.
    if (n <= 0 || uint32_t(n) >= sizeof buffer)
        return std::string();
    return std::string(buffer, size_t(n));
}

// The hive's directory, without a trailing "/"; empty when none can be had.
std::string hive_root(plat_reg_hive hive)
{
    // The override holds both hives: with /tmp/r they are /tmp/r/HKLM and /tmp/r/HKCU. Without it
    // the machine's hive is the "registry" directory beside the path that plat_module_path_of
    // gives for this very function.
    std::string base = env_value("TARNRUN_REGISTRY");
    if (!base.empty())
        return base + (hive == plat_reg_machine ? "/HKLM" : "/HKCU");
    if (hive == plat_reg_machine) {
        char path[4096];
        size_t n = plat_module_path_of(reinterpret_cast<const void*>(&hive_root), path, sizeof path);
        if (n == 0 || n >= sizeof path)
            return std::string();
        char* slash = strrchr(path, '/');
        if (!slash)
            return std::string();
        *slash = '\0';
        return std::string(path) + "/registry";
    }
    std::string config = env_value("XDG_CONFIG_HOME");
    if (config.empty()) {
        std::string home = env_value("HOME");
        if (home.empty())
            return std::string();
        config = home + "/.config";
    }
    return config + "/tarnrun/registry";
}

// Splits a key path at "\"; false for a refused name. An empty path is the hive itself.
bool split_path(const char* path, std::vector<std::string>* parts)
{
    if (!path || !*path)
        return true;
    std::string part;
    // The closing NUL is handled as one more separator, so the last name gets the same checks.
    // "A\B" gives A and B, while "\A" and "A\" each have an empty part and are refused.
    for (const char* p = path;; ++p) {
        if (*p == '\\' || *p == '\0') {
            // The names "." and ".." would walk the directory tree, and a leading dot also marks
            // the store's own files.
            if (part.empty() || part[0] == '.')
                return false;
            parts->push_back(part);
            part.clear();
            if (*p == '\0')
                return true;
            continue;
        }
        unsigned char c = static_cast<unsigned char>(*p);
        // A "/" would act as a directory separator and let one name reach down several levels.
        if (c < 0x20 || c == 0x7F || c == '/')
            return false;
        part += *p;
    }
}

// The directory entry of `dir` that names the key `name`: the exact
// spelling first, else the first whose name folds equal.
// Only a real directory is a key: a link is not followed, so no key path
// leads out of its hive.
bool find_entry(const std::string& dir, const std::string& name, std::string* found)
{
    struct stat st;
    std::string exact = dir + "/" + name;
    if (lstat(exact.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        *found = name;
        return true;
    }
    // readdir gives no fixed order: with ABC and abc both there, a request for Abc may find
    // either.
    DIR* d = opendir(dir.c_str());
    if (!d)
        return false;
    bool ok = false;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.' || !same_name(name, e->d_name))
            continue;
        std::string full = dir + "/" + e->d_name;
        if (lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            *found = e->d_name;
            ok = true;
            break;
        }
    }
    closedir(d);
    return ok;
}

// The key's directory, or empty when it does not exist (or is refused).
// With `create`, missing keys are made as spelt.
std::string resolve(plat_reg_hive hive, const char* path, bool create, bool* made = nullptr)
{
    std::vector<std::string> parts;
    if (!split_path(path, &parts))
        return std::string();
    std::string dir = hive_root(hive);
    if (dir.empty())
        return std::string();
    struct stat st;
    // stat follows links, so the hive's own directory may be one, unlike the keys below it.
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (!create)
            return std::string();
        // The hive's own directory and those above it.
        for (size_t i = 1; i <= dir.size(); ++i)
            if (i == dir.size() || dir[i] == '/')
                mkdir(dir.substr(0, i).c_str(), 0755);
        // The results of mkdir were not looked at, since it also fails for a directory that is
        // already there. This check decides.
        if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return std::string();
    }
    // The path grows by the spelling found on disk, not the one asked for: with Soft there,
    // "soft\App" goes on in Soft. A failure further down leaves the keys made so far.
    for (const std::string& part : parts) {
        std::string found;
        if (!find_entry(dir, part, &found)) {
            if (!create)
                return std::string();
            // EEXIST, after find_entry found nothing, means that the key has appeared in between
            // or that something other than a directory has the name. The second search tells the
            // two apart.
            if (mkdir((dir + "/" + part).c_str(), 0755) == 0) {
                found = part;
            } else if (errno != EEXIST || !find_entry(dir, part, &found)) {
                return std::string();   // also a link in the key's place
            }
            if (made)
                *made = true;
        }
        dir += "/" + found;
    }
    return dir;
}

// The hive's lock, held for the life of the object.
struct hive_lock {
    // The lock belongs to this open file, so closing the descriptor releases it. Another hive_lock
    // opens the file anew and conflicts even within one thread: taking a second one on the same
    // hive while either is exclusive would wait forever. So resolve and key_values take none and
    // rely on their caller's.
    int fd = -1;
    hive_lock(plat_reg_hive hive, bool exclusive)
    {
        std::string root = hive_root(hive);
        if (root.empty())
            return;
        std::string path = root + "/" + lock_file;
        // Readers create the lock file too, once the hive's directory exists. Nothing is written
        // into it.
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0 && !exclusive)
            return;   // a hive not yet made is read without a lock
        if (fd < 0) {
            // A writer may be the hive's first user, and the lock file needs its directory. For
            // /a/b this makes /a at i = 2 and /a/b at i = 4; starting at 1 passes over the leading
            // "/".
            for (size_t i = 1; i <= root.size(); ++i)
                if (i == root.size() || root[i] == '/')
                    mkdir(root.substr(0, i).c_str(), 0755);
            fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        }
        if (fd >= 0)
            while (flock(fd, exclusive ? LOCK_EX : LOCK_SH) != 0 && errno == EINTR) {
            }
    }
    ~hive_lock()
    {
        if (fd >= 0)
            close(fd);
    }
    hive_lock(const hive_lock&) = delete;
    hive_lock& operator=(const hive_lock&) = delete;
};

// parse_line reads these words back. A new type needs its word in both places, or it would be
// stored as "string".
const char* type_word(uint32_t type)
{
    switch (type) {
    case plat_reg_expandable: return "expand";
    case plat_reg_dword: return "dword";
    default: return "string";
    }
}

// Makes a text fit for one line of the values file, where tabs and newlines separate and a
// backslash starts an escape. Byte 0x1F becomes \x1F, from 0x1F >> 4 = 1 and 0x1F & 15 = 15. Bytes
// from 0x80 up pass unchanged, so UTF-8 stays readable. unescape undoes all this.
void escape(const std::string& in, std::string* out)
{
    static const char hex[] = "0123456789ABCDEF";
    for (char ch : in) {
        unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
        case '\\': *out += "\\\\"; break;
        case '\t': *out += "\\t"; break;
        case '\n': *out += "\\n"; break;
        case '\r': *out += "\\r"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                *out += "\\x";
                *out += hex[c >> 4];
                *out += hex[c & 15];
            } else {
                *out += ch;
            }
        }
    }
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    // Lower case is accepted as well, though escape writes capitals.
    c = fold(c);
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool unescape(const std::string& in, std::string* out)
{
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '\\') {
            *out += in[i];
            continue;
        }
        // A backslash at the very end escapes nothing, and the text is refused.
        if (++i == in.size())
            return false;
        switch (in[i]) {
        case '\\': *out += '\\'; break;
        case 't': *out += '\t'; break;
        case 'n': *out += '\n'; break;
        case 'r': *out += '\r'; break;
        case 'x': {
            // Both digits must be there. In "\x4" the x is at index 1 and the size is 3, so 1 + 2
            // >= 3 refuses it before the missing digit is read.
            if (i + 2 >= in.size())
                return false;
            int h = hex_digit(in[i + 1]), l = hex_digit(in[i + 2]);
            if (h < 0 || l < 0)
                return false;
            *out += char(h * 16 + l);
            i += 2;
            break;
        }
        default: return false;
        }
    }
    return true;
}

// Parses one line; false for a line that is not well formed (it is dropped).
bool parse_line(const std::string& line, reg_value* v)
{
    // A line is type, tab, name, tab, data. With dword, Count and 16 the tabs are at 5 and 11, so
    // the name is the 5 characters from index 6 and the data starts at 12.
    size_t t1 = line.find('\t');
    size_t t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
    if (t2 == std::string::npos)
        return false;
    std::string type = line.substr(0, t1);
    if (type == "string")
        v->type = plat_reg_string;
    else if (type == "expand")
        v->type = plat_reg_expandable;
    else if (type == "dword")
        v->type = plat_reg_dword;
    else
        return false;
    // Checked after unescaping, because an escape such as \n could bring a control character into
    // the name.
    if (!unescape(line.substr(t1 + 1, t2 - t1 - 1), &v->name) || !value_name_ok(v->name.data(), v->name.size()))
        return false;
    std::string data;
    if (!unescape(line.substr(t2 + 1), &data))
        return false;
    if (v->type == plat_reg_dword) {
        char* end = nullptr;
        unsigned long n = strtoul(data.c_str(), &end, 10);
        // "12a" stops strtoul at the a and drops the line. An empty text would stop at its NUL and
        // pass as 0, so it has its own check.
        if (data.empty() || *end)
            return false;
        uint32_t w = uint32_t(n);
        v->data.assign(reinterpret_cast<const char*>(&w), 4);
    } else {
        v->data = data;
    }
    return true;
}

// Appends the key's values in file order, the order plat_reg_value_at counts in. A key without a
// values file has none and succeeds; other failures answer false, so that a caller about to
// rewrite the file does not start from a partial list. A line that parse_line drops is also left
// out by the next write_values.
bool read_values(const std::string& dir, std::vector<reg_value>* values)
{
    std::string path = dir + "/" + values_file;
    // Opened without waiting on a named pipe; only a regular file holds values.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT;
    struct stat st;
    FILE* f = nullptr;
    // Until fdopen succeeds the descriptor must be closed by hand; afterwards fclose closes it
    // with the stream.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !(f = fdopen(fd, "rbe"))) {
        close(fd);
        return false;
    }
    std::string line;
    int c;
    while ((c = fgetc(f)) != EOF) {
        if (c != '\n') {
            line += char(c);
            continue;
        }
        reg_value v;
        if (parse_line(line, &v))
            values->push_back(v);
        line.clear();
    }
    reg_value v;
    // The last line counts even without its newline.
    if (!line.empty() && parse_line(line, &v))
        values->push_back(v);
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

// Replaces the whole values file: the text goes to a second file, is synced, and is renamed over
// the old one. The rename swaps the name in one step, so a reader finds the old list or the new
// one, and a failed write leaves the old list in place.
bool write_values(const std::string& dir, const std::vector<reg_value>& values)
{
    std::string text;
    for (const reg_value& v : values) {
        text += type_word(v.type);
        text += '\t';
        escape(v.name, &text);
        text += '\t';
        if (v.type == plat_reg_dword) {
            uint32_t w = 0;
            // Copies into a zeroed word and not past the end of shorter data.
            memcpy(&w, v.data.data(), v.data.size() < 4 ? v.data.size() : 4);
            text += std::to_string(w);
        } else {
            escape(v.data, &text);
        }
        text += '\n';
    }
    std::string path = dir + "/" + values_file;
    // The process number keeps two processes' new files apart, and the leading dot keeps the file
    // out of key listings. O_TRUNC empties one left over under the same name.
    std::string temp = path + ".new." + std::to_string(getpid());
    // A named pipe left in the new file's place fails the write instead of waiting for a reader.
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += size_t(n);
    }
    bool ok = done == text.size() && fsync(fd) == 0;
    // close stands on the left so that it runs even when the write has already failed.
    ok = close(fd) == 0 && ok;
    if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    return true;
}

// `size` goes in as the room in the buffer and comes out as the bytes needed, even when the buffer
// is null or too small, so a caller can ask first and then allocate. A text counts its NUL and a
// dword has none: "abcd" needs 5 bytes, a dword 4.
int copy_out(const std::string& data, uint32_t type, void* buffer, uint32_t* size)
{
    bool text = type != plat_reg_dword;
    uint32_t need = uint32_t(data.size()) + (text ? 1 : 0);
    uint32_t room = *size;
    *size = need;
    if (!buffer)
        return plat_reg_ok;
    if (need > room)
        return plat_reg_too_small;
    memcpy(buffer, data.data(), data.size());
    if (text)
        static_cast<char*>(buffer)[data.size()] = '\0';
    return plat_reg_ok;
}

// Unlike in copy_out, `size` comes out without the NUL. "Path" gives 4 but needs room for 5, so a
// caller told plat_reg_too_small must add one.
int copy_name(const std::string& name, char* buffer, uint32_t* size)
{
    uint32_t room = *size;
    *size = uint32_t(name.size());
    if (name.size() + 1 > room)
        return plat_reg_too_small;
    memcpy(buffer, name.c_str(), name.size() + 1);
    return plat_reg_ok;
}

bool remove_tree(const std::string& dir)
{
    DIR* d = opendir(dir.c_str());
    if (!d)
        return false;
    // The names are gathered first, so that nothing is removed while readdir is still running and
    // no directory stays open during the recursion.
    std::vector<std::string> names;
    while (dirent* e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            names.push_back(e->d_name);
    closedir(d);
    bool ok = true;
    for (const std::string& n : names) {
        std::string full = dir + "/" + n;
        struct stat st;
        // lstat does not follow a link: the link itself is unlinked and its target stays. An entry
        // that cannot be looked up is passed over, and the rmdir below fails if it is still there.
        if (lstat(full.c_str(), &st) != 0)
            continue;
        // The removal stands left of "&&", so it runs even after an earlier failure and the rest
        // of the tree still goes.
        if (S_ISDIR(st.st_mode))
            ok = remove_tree(full) && ok;
        else
            ok = unlink(full.c_str()) == 0 && ok;
    }
    return rmdir(dir.c_str()) == 0 && ok;
}

} // namespace

bool plat_reg_key_exists(plat_reg_hive hive, const char* path)
{
    // An empty path asks whether the hive's own directory exists; a refused path answers false.
    hive_lock lock(hive, false);
    return !resolve(hive, path, false).empty();
}

int plat_reg_key_create(plat_reg_hive hive, const char* path)
{
    // The path is checked before locking, because an exclusive hive_lock makes the hive's
    // directory even if no key follows.
    std::vector<std::string> parts;
    if (!split_path(path, &parts))
        return plat_reg_failed;
    hive_lock lock(hive, true);
    bool made = false;
    if (resolve(hive, path, true, &made).empty())
        return plat_reg_failed;
    // One new key anywhere along the path is enough for plat_reg_ok. The hive's own directory does
    // not count, so an empty path answers plat_reg_exists.
    return made ? plat_reg_ok : plat_reg_exists;
}

int plat_reg_key_delete(plat_reg_hive hive, const char* path)
{
    if (!path || !*path)
        return plat_reg_failed;   // never the hive itself
    hive_lock lock(hive, true);
    std::string dir = resolve(hive, path, false);
    if (dir.empty())
        return plat_reg_missing;
    // Subkeys go with the key. After plat_reg_failed part of the tree may already be gone.
    return remove_tree(dir) ? plat_reg_ok : plat_reg_failed;
}

int plat_reg_subkey_at(plat_reg_hive hive, const char* path, uint32_t index, char* name, uint32_t* size)
{
    if (!name || !size)
        return plat_reg_failed;
    // The lock covers this one call. A key made or removed between two calls can shift the indexes
    // of a listing in progress.
    hive_lock lock(hive, false);
    std::string dir = resolve(hive, path, false);
    if (dir.empty())
        return plat_reg_missing;
    DIR* d = opendir(dir.c_str());
    if (!d)
        return plat_reg_failed;
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        struct stat st;
        if (lstat((dir + "/" + e->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            names.push_back(e->d_name);
    }
    closedir(d);
    // Sorting gives an index the same meaning from call to call while the keys stay the same.
    // Names that fold equal are ordered by their bytes, APP before app, so the order does not
    // depend on readdir.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        std::string fa = folded(a), fb = folded(b);
        return fa != fb ? fa < fb : a < b;
    });
    if (index >= names.size())
        return plat_reg_missing;
    return copy_name(names[index], name, size);
}

namespace {

// The directory of an existing key and its values, read under the caller's
// hive lock: plat_reg_ok, plat_reg_missing or plat_reg_failed.
int key_values(plat_reg_hive hive, const char* path, std::string* dir, std::vector<reg_value>* values)
{
    *dir = resolve(hive, path, false);
    if (dir->empty())
        return plat_reg_missing;
    return read_values(*dir, values) ? plat_reg_ok : plat_reg_failed;
}

} // namespace

int plat_reg_value_get(plat_reg_hive hive, const char* path, const char* name, uint32_t* type, void* data,
                       uint32_t* size)
{
    if (!value_name_ok(name) || !size)
        return plat_reg_failed;
    hive_lock lock(hive, false);
    std::string dir;
    std::vector<reg_value> values;
    if (int rc = key_values(hive, path, &dir, &values); rc != plat_reg_ok)
        return rc;
    for (const reg_value& v : values)
        if (same_name(v.name, name)) {
            // The type is filled in even when the data does not fit, and also when `data` is null
            // to ask for the size.
            if (type)
                *type = v.type;
            return copy_out(v.data, v.type, data, size);
        }
    return plat_reg_missing;
}

int plat_reg_value_at(plat_reg_hive hive, const char* path, uint32_t index, char* name, uint32_t* name_size,
                      uint32_t* type, void* data, uint32_t* size)
{
    if (!name || !name_size || !size)
        return plat_reg_failed;
    hive_lock lock(hive, false);
    std::string dir;
    std::vector<reg_value> values;
    if (int rc = key_values(hive, path, &dir, &values); rc != plat_reg_ok)
        return rc;
    // Indexes follow the file, unsorted: a replaced value keeps its place, a new one goes to the
    // end, and a deletion moves the later ones down by one.
    if (index >= values.size())
        return plat_reg_missing;
    const reg_value& v = values[index];
    if (type)
        *type = v.type;
    // Both copies run before either result is judged, so one call tells both sizes. If both are
    // too small, the name's answer is returned.
    int name_rc = copy_name(v.name, name, name_size);
    int data_rc = copy_out(v.data, v.type, data, size);
    return name_rc != plat_reg_ok ? name_rc : data_rc;
}

int plat_reg_value_set(plat_reg_hive hive, const char* path, const char* name, uint32_t type, const void* data,
                       uint32_t length)
{
    if (!value_name_ok(name) || (type != plat_reg_string && type != plat_reg_expandable && type != plat_reg_dword))
        return plat_reg_failed;
    // `data` may be null only with length 0, which stores an empty text.
    if ((type == plat_reg_dword && length != 4) || (!data && length != 0))
        return plat_reg_failed;
    // Held over reading, changing and writing. Otherwise two processes could each write back its
    // own list, and the later one would lose the other's value.
    hive_lock lock(hive, true);
    std::string dir;
    std::vector<reg_value> values;
    // The key must already exist: setting a value does not create it.
    if (int rc = key_values(hive, path, &dir, &values); rc != plat_reg_ok)
        return rc;
    // `length` should leave out a text's closing NUL, since copy_out adds one. A NUL that is
    // counted is stored as part of the data.
    std::string bytes = length ? std::string(static_cast<const char*>(data), length) : std::string();
    bool replaced = false;
    for (reg_value& v : values)
        if (same_name(v.name, name)) {
            // The name keeps its first spelling: setting PATH where Path exists leaves Path in the
            // file.
            v.type = type;
            v.data = bytes;
            replaced = true;
            break;
        }
    if (!replaced)
        values.push_back(reg_value{type, name, bytes});
    return write_values(dir, values) ? plat_reg_ok : plat_reg_failed;
}

int plat_reg_value_delete(plat_reg_hive hive, const char* path, const char* name)
{
    if (!value_name_ok(name))
        return plat_reg_failed;
    hive_lock lock(hive, true);
    std::string dir;
    std::vector<reg_value> values;
    if (int rc = key_values(hive, path, &dir, &values); rc != plat_reg_ok)
        return rc;
    for (size_t i = 0; i < values.size(); ++i)
        if (same_name(values[i].name, name)) {
            // The loop is left right after the erase, which moves the later values. Deleting the
            // last value leaves an empty file, and that reads back as no values.
            values.erase(values.begin() + long(i));
            return write_values(dir, values) ? plat_reg_ok : plat_reg_failed;
        }
    return plat_reg_missing;
}
