// The text, file-name and path utilities over any names, under any quote
// and escape character and every double-byte code page: a name made COBOL
// text reads back as the same name; a split name joins back to itself;
// composed and joined paths are their parts; search lists, directory names
// and marked copies stay inside their buffers (each allocated to its size).
//
// Input: the quote character, the escape character, the code page (its
// number mod 5: none, 932, 936, 949, 950; bit 3 turns device names off), a
// size byte, then up to three parts separated by newlines.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>
#include "fuzz/fuzz_support.h"
#include "iface/cobol_text.h"
#include "iface/file_names.h"
#include "iface/filename_settings.h"
#include "iface/path_utils.h"
#include "iface/text_copy.h"
#include "kernel/tunables.h"
#include "memory/memory.h"
#include "platform/dbcs_lead.h"

namespace {

// A heap copy of exactly the text's bytes and a NUL, so that reads past it are caught.
struct exact {
    char* p;
    explicit exact(const std::string& s) : p(static_cast<char*>(malloc(s.size() + 1)))
    {
        memcpy(p, s.c_str(), s.size() + 1);
    }
    ~exact() { free(p); }
    exact(const exact&) = delete;
    exact& operator=(const exact&) = delete;
};

struct buffer {
    char* p;
    explicit buffer(size_t size) : p(static_cast<char*>(malloc(size ? size : 1))) { memset(p, 0x5A, size ? size : 1); }
    ~buffer() { free(p); }
    buffer(const buffer&) = delete;
    buffer& operator=(const buffer&) = delete;
};

void check_text_round_trip(const std::string& name, char quote)
{
    exact source(name);
    buffer field(260);
    int length = filename_trim_length(source.p, -1, field.p, -1);
    if (length < 0) {
        FUZZ_CHECK(length == -1 && field.p[0] == ' ', "a name that does not fit: %d", length);
        return;
    }
    FUZZ_CHECK(length <= 259 && (length == 259 || field.p[length] == ' '), "a text of %d in the field", length);
    if (quote == 0 || quote == ' ' || name.empty())
        return;   // no quoting holds a space, or nothing is named
    buffer back(260);
    int consumed = cob_text_to_cstr(field.p, length, back.p, 260, 0);
    FUZZ_CHECK(consumed == length, "the whole text is read: %d of %d", consumed, length);
    FUZZ_CHECK(name == back.p, "the name reads back: [%s] [%s]", name.c_str(), back.p);
    FUZZ_CHECK(cob_text_to_cstr(field.p, length, nullptr, 0, cobol_text_measure) == length, "the measure");

    // The C interface's two directions.
    int text_length = 260;
    buffer text(260);
    if (name.size() < 260 && cobfilename_convert(1, source.p, 0, text.p, &text_length) == 0) {
        FUZZ_CHECK(text_length == length && memcmp(text.p, field.p, size_t(length)) == 0, "the same text");
        int string_length = 260;
        buffer again(260);
        FUZZ_CHECK(cobfilename_convert(0, text.p, text_length, again.p, &string_length) == 0, "back again");
        FUZZ_CHECK(name == again.p && string_length == int(name.size()), "the same name");
    }
}

void check_split(const std::string& name)
{
    if (name.size() >= 260)
        return;   // raises "file name too long"
    exact source(name);
    char *d = nullptr, *b = nullptr, *e = nullptr;
    char* parts = filename_split(source.p, nullptr, &d, &b, &e);
    if (!parts)
        return;
    std::string joined = std::string(d) + b;
    if (e[0] == '.' && !e[1])
        joined += ".";
    else if (e[0])
        joined += std::string(".") + e;
    const char* rest = source.p;
    bool drive_alone = filename_classify(&rest, int(name.size())) == filename_drive && name.size() == 2;
    FUZZ_CHECK(drive_alone || joined == name, "[%s] splits into [%s][%s][%s]", name.c_str(), d, b, e);
    mem_free_core(parts, nullptr, 0);
}

void check_compose(const std::string& dir, const std::string& base, const std::string& ext)
{
    if (dir.size() + base.size() + ext.size() + 2 >= 256)
        return;   // raises "file name too long"
    exact d(dir), b(base), e(ext);
    buffer target(260);
    int rc = path_compose(target.p, d.p, b.p, e.p);
    FUZZ_CHECK(rc == 0 || rc == 4, "compose answers %d", rc);
    std::string made = target.p;
    size_t dl = strlen(d.p), bl = strlen(b.p), el = strlen(e.p);
    FUZZ_CHECK(made.compare(0, dl, d.p) == 0, "the directory leads");
    FUZZ_CHECK(made.size() >= bl + el && made.compare(made.size() - el, el, e.p) == 0, "the extension ends it");
    FUZZ_CHECK(made.size() <= dl + 1 + bl + 1 + el, "nothing more");

    buffer joined(dl + 1 + bl + 1);
    path_join(joined.p, d.p, b.p);
    std::string name = b.p;
    name.erase(0, name.find_first_not_of("/\\") == std::string::npos ? name.size() : name.find_first_not_of("/\\"));
    std::string j = joined.p;
    FUZZ_CHECK(j.compare(0, dl, d.p) == 0 && j.size() >= name.size() &&
                   j.compare(j.size() - name.size(), name.size(), name) == 0 && j.size() <= dl + 1 + name.size(),
               "[%s] joins [%s] and [%s]", j.c_str(), d.p, b.p);
}

void check_list(const std::string& list, int size)
{
    exact source(list);
    const char* cursor = source.p;
    uint32_t state = 0;
    buffer target{size_t(size)};
    for (int steps = 0;; ++steps) {
        FUZZ_CHECK(steps <= int(list.size()) + 2, "the walk ends");
        const char* before = cursor;
        path_list_next(&cursor, target.p, size, &state);
        if (state & path_list_exhausted)
            break;
        FUZZ_CHECK(cursor >= before && cursor <= source.p + strlen(source.p), "the cursor stays in the list");
        FUZZ_CHECK(memchr(target.p, 0, size_t(size)) && strlen(target.p) <= 259, "the entry fits its buffer");
    }
}

void check_directory(const std::string& name, int size)
{
    buffer b{size_t(size)};
    memcpy(b.p, name.data(), name.size() < size_t(size) ? name.size() : size_t(size));
    if (name.size() < size_t(size))
        memset(b.p + name.size(), ' ', size_t(size) - name.size());
    int rc = kQ_directory_to_internal(size, b.p);
    FUZZ_CHECK(rc == 0 || rc == -1, "%d", rc);
    if (rc == 0)
        FUZZ_CHECK(memchr(b.p, 0, size_t(size)) && strlen(b.p) <= 259, "a name that fits");
}

void check_marked_copy(const std::string& text, size_t size)
{
    exact source(text);
    buffer target(size);
    copy_with_rts_message(target.p, source.p, size, 1);
    if (size < 4)
        return;   // no room for the mark: nothing is done
    FUZZ_CHECK(memchr(target.p, 0, size), "the copy ends inside its buffer");
    // Whole when its NUL lies within the first size - 1 bytes, else cut
    // to make room for the mark ("...") and its NUL.
    std::string got = target.p, whole = source.p;
    if (whole.size() < size - 1)
        FUZZ_CHECK(got == whole, "a text that fits is copied whole");
    else
        FUZZ_CHECK(got.size() == size - 1 && got.compare(0, size - 4, whole, 0, size - 4) == 0 &&
                       got.compare(size - 4, 3, "...") == 0,
                   "cut and marked");
}

std::vector<std::string> parts_of(const uint8_t* data, size_t size)
{
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n' && parts.size() < 3)
            parts.emplace_back();
        else
            parts.back() += char(data[i]);
    }
    parts.resize(3);
    for (std::string& p : parts)
        p = p.c_str();
    return parts;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    static const int code_pages[] = {0, 932, 936, 949, 950};
    char quote = char(data[0]), escape = char(data[1]);
    rt_tunables_block[tn_at_filename_quote_char] = uint8_t(quote);
    rt_tunables_block[tn_at_filename_escape_char] = uint8_t(escape);
    rt_tunables_block[tn_at_device_name_detection] = (data[2] & 8) ? 0 : 1;
    FUZZ_CHECK(plat_dbcs_set_code_page(code_pages[(data[2] & 7) % 5]), "every double-byte code page has a table");
    int room = 1 + data[3] % 260;
    std::vector<std::string> parts = parts_of(data + 4, size - 4);

    check_text_round_trip(parts[0], quote);
    check_split(parts[0]);
    check_compose(parts[0], parts[1], parts[2]);
    check_list(parts[0], room);
    check_directory(parts[0], room);
    check_marked_copy(parts[0], size_t(room));

    const char* rest = parts[0].c_str();
    int name_class = filename_classify(&rest, int(parts[0].size()));
    FUZZ_CHECK(name_class >= 0 && name_class <= 3 && rest >= parts[0].c_str() && rest <= parts[0].c_str() + 2, "class");
    if (name_class < filename_device)
        filename_validate(name_class, rest, int(parts[0].size() - size_t(rest - parts[0].c_str())));

    rt_tunables_block[tn_at_filename_quote_char] = '"';
    rt_tunables_block[tn_at_filename_escape_char] = 0;
    rt_tunables_block[tn_at_device_name_detection] = 1;
    plat_dbcs_set_code_page(0);
    return 0;
}
