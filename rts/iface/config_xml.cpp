// The application-configuration document of a block. Every attribute value
// is escaped, so that no text of the block can end an attribute or add
// markup: the five markup characters become entities and control
// characters are left out.
#include <string.h>
#include "iface/config_apply.h"
#include "iface/config_forwarders.h"
#include "iface/config_tree.h"
#include "kernel/file_system_chain.h"
#include "kernel/text_snprintf.h"

namespace {

// Written twice in the root element, as the kq prefix's namespace and as the first half of the
// schemaLocation pair. The two must be the same text for the schema to apply to the kq elements.
constexpr char namespace_uri[] = "urn:tarnrun:application-configuration";

// Output gathers in pending and goes to the file 1024 bytes at a time. A failed write sets failed
// for good: later text is accepted and dropped, so the section writers need no error tests and the
// outcome is read once, at the end.
struct document {
    fs_open_file* file;
    bool failed;
    uint32_t used;
    char pending[1024];

    void flush()
    {
        uint32_t at = 0;
        // A write may take fewer bytes than asked, so the loop goes on from where it stopped. A
        // count of zero or less is a failure, which also keeps a write without progress from
        // looping for ever.
        while (!failed && at < used) {
            int32_t n = file->mount.record->write(file, pending + at, used - at);
            if (n <= 0)
                failed = true;
            else
                at += uint32_t(n);
        }
        // Emptied after a failure too. If used stayed at the full size, raw would find no room,
        // take 0 bytes and never end.
        used = 0;
    }
    void raw(const char* text, uint32_t n)
    {
        while (n) {
            // The buffer is flushed only when more text is waiting, so the last bytes stay in it
            // until the final flush. With 1000 bytes used, a text of 50 is stored as 24, a flush,
            // then 26.
            if (used == sizeof pending)
                flush();
            uint32_t take = n < sizeof pending - used ? n : uint32_t(sizeof pending - used);
            memcpy(pending + used, text, take);
            used += take;
            text += take;
            n -= take;
        }
    }
    void put(const char* text) { raw(text, uint32_t(strlen(text))); }
    void number(long long value)
    {
        char digits[24];
        int n = text_snprintf(digits, sizeof digits, "%lld", value);
        raw(digits, n > 0 ? uint32_t(n) : 0);
    }
    void escaped(const char* text, uint32_t n)
    {
        for (uint32_t i = 0; i < n; i++) {
            // Unsigned, so that the bytes of a multi-byte UTF-8 character, 0x80 and up, pass the
            // test against 0x20. As negative chars they would be dropped.
            unsigned char c = static_cast<unsigned char>(text[i]);
            switch (c) {
            case '"': put("&quot;"); break;
            case '&': put("&amp;"); break;
            case '\'': put("&apos;"); break;
            case '<': put("&lt;"); break;
            case '>': put("&gt;"); break;
            default:
                if (c >= 0x20)
                    raw(&text[i], 1);
            }
        }
    }
    void escaped(const char* text) { escaped(text, uint32_t(strlen(text))); }
};

// The first key present among the candidates that the filter lists.
const cf_key* section_key(const tarnrun_cf_block* block, const int32_t* filter, int32_t first, int32_t second)
{
    // Order decides: when both keys are present and admitted, only the first is written and the
    // two are not merged. A negative id stands for no candidate.
    const int32_t candidates[] = {first, second};
    for (int32_t id : candidates)
        if (id >= 0 && cf_filter_admits(filter, id))
            if (const cf_key* k = cf_key_find(block, id))
                return k;
    return nullptr;
}

// A scalar counts as one element because its elements pointer leads to its own scalar slot, so
// callers walk scalars and arrays alike. An array of count 0 yields nothing.
uint32_t elements_of(const cf_value* v) { return v->count < 0 ? 1 : uint32_t(v->count); }

// The text in the document's encoding, or null when it cannot be converted.
char* to_utf8(const char* text)
{
    // The first conversion has no target and only yields the size; the second fills the block. The
    // extra byte comes zeroed from the allocator and ends the text. Null also means that memory
    // ran out; otherwise the caller releases the result.
    uint32_t length = uint32_t(strlen(text)), size = 0;
    if (cf_string_convert(text, length, cf_encoding_ansi, nullptr, &size, cf_encoding_utf8) != 0)
        return nullptr;
    auto* out = static_cast<char*>(cf_memory.alloc(size + 1, mem_key_cf_text));
    if (out && cf_string_convert(text, length, cf_encoding_ansi, out, &size, cf_encoding_utf8) != 0) {
        cf_memory.release(out);
        return nullptr;
    }
    return out;
}

void environment_section(document& d, const cf_key* key)
{
    d.put("    <kq:envvars>\n");
    bool converted = true;   // a text that cannot be converted ends the section
    for (const cf_value* v = key->values; v && converted; v = v->next) {
        if (cf_type_code(v->type) != tarnrun_cf_envvar || !v->name)
            continue;
        for (uint32_t i = 0; i < elements_of(v) && converted; i++) {
            if (!v->elements[i].set)
                continue;
            // Name and value are both converted before any markup is put, so a failure never
            // leaves a half-written element. The section's closing tag still follows.
            char* name = to_utf8(v->name);
            char* value = name ? to_utf8(reinterpret_cast<const char*>(v->elements[i].datum)) : nullptr;
            if (value) {
                d.put("        <kq:envvar name=\"");
                d.escaped(name);
                d.put("\" value=\"");
                d.escaped(value);
                d.put("\"/>\n");
            }
            cf_memory.release(name);
            cf_memory.release(value);
            converted = value != nullptr;
        }
    }
    d.put("    </kq:envvars>\n");
}

void switches_section(document& d, const cf_key* key)
{
    d.put("    <kq:switches>\n");
    for (const cf_value* v = key->values; v; v = v->next) {
        const rt_tunable* t = v->id < 0 ? nullptr : rt_tunable_descriptor(uint32_t(v->id));
        // For a bit tunable held in the switch bytes, max is the letter's distance from A (2 gives
        // "C") and step is the index written with it.
        bool rts_switch = t && (t->flags & rt_tunable_bits) && t->min == tn_switch_bytes;
        if (!rts_switch && v->id != tn_cobol_switch)
            continue;
        for (uint32_t i = 0; i < elements_of(v); i++) {
            // Text values are skipped because their datum is an address, which would read as a
            // switch that is on.
            uint32_t datum = uint32_t(v->elements[i].datum);
            if (!v->elements[i].set || cf_is_text(v->type))
                continue;
            if (rts_switch) {
                char name[2] = {char('A' + t->max), 0};
                d.put("        <kq:rts_switch name=\"");
                d.put(name);
                d.put(datum ? "\" value=\"on\" index=\"" : "\" value=\"off\" index=\"");
                // An integer datum of 2 selects the next index: with step 0, datum 1 gives on with
                // index 0, and datum 2 gives on with index 1.
                d.number(t->step + ((t->flags & rt_tunable_type) == rt_tunable_integer && datum == 2));
                d.put("\"/>\n");
            } else if (datum) {
                // Unlike the lettered switches, which are written as on or off, a COBOL switch
                // gets a line only when it is on. Its number is its place in the array, or 0 for a
                // scalar.
                d.put("        <kq:cobol_switch number=\"");
                d.number(v->count < 0 ? 0 : i);
                d.put("\" value=\"on\"/>\n");
            }
        }
    }
    d.put("    </kq:switches>\n");
}

void setting_line(document& d, const char* name, const cf_value* v, uint32_t i)
{
    uintptr_t datum = v->elements[i].datum;
    d.put("        <kq:");
    d.put(name);
    d.put(" value=\"");
    switch (cf_type_code(v->type)) {
    // Integers are written unsigned: a datum of 0xFFFFFFFF becomes 4294967295, not -1.
    case tarnrun_cf_integer: d.number(uint32_t(datum)); break;
    case tarnrun_cf_boolean: d.put(datum ? "true" : "false"); break;
    case tarnrun_cf_char: {
        // A single byte has no ending zero, so it is passed with its length. A control character
        // leaves the attribute empty.
        char c = char(datum);
        d.escaped(&c, 1);
        break;
    }
    default: d.escaped(reinterpret_cast<const char*>(datum));
    }
    d.put("\"");
    // Only arrays carry an index, even those with one element, so a reader can tell them from
    // scalars.
    if (v->count >= 0) {
        d.put(" index=\"");
        d.number(i);
        d.put("\"");
    }
    d.put("/>\n");
}

// A tunable without a name (a hidden one) has no element name and is left out.
void tunables_section(document& d, const cf_key* key)
{
    d.put("    <kq:tunables>\n");
    for (const cf_value* v = key->values; v; v = v->next) {
        const rt_tunable* t = v->id < 0 ? nullptr : rt_tunable_descriptor(uint32_t(v->id));
        // Bit tunables are either written by switches_section or left out of the document, and the
        // COBOL switch value has its lines there already. Taking them here as well would list
        // switches twice.
        if (!t || !t->name || (t->flags & rt_tunable_bits) || !(t->flags & rt_tunable_type) ||
            v->id == tn_switch_bytes || v->id == tn_cobol_switch)
            continue;
        for (uint32_t i = 0; i < elements_of(v); i++)
            if (v->elements[i].set)
                setting_line(d, t->name, v, i);
    }
    d.put("    </kq:tunables>\n");
}

void deployment_section(document& d, const cf_key* key)
{
    d.put("    <kq:deployment>\n");
    // These ids are looked up in the deployment descriptors, not among the tunables. An id without
    // a descriptor has no element name and is passed over.
    for (const cf_value* v = key->values; v; v = v->next)
        if (const rt_tunable* t = cf_deployment_descriptor(v->id))
            for (uint32_t i = 0; i < elements_of(v); i++)
                if (v->elements[i].set)
                    setting_line(d, t->name, v, i);
    d.put("    </kq:deployment>\n");
}

fs_open_file* create(const char* path)
{
    uint32_t error, status;
    rt_fname* name = rt_fname_parse(path, -1, &error, rt_fname_is_split);
    if (!name)
        return nullptr;
    fs_open_file* file = fs_open(name, fs_access_write | fs_create_replace, &status);
    // The parsed name is released whether or not the open succeeded; the caller just gets null on
    // failure.
    rt_fname_release(name);
    return file;
}

} // namespace

// Returns 1 when the whole document was written and closed, else 0. The handle and path are tested
// before create, which replaces an existing file, so a dead handle leaves that file untouched. A
// section whose key is absent or filtered out is omitted entirely, tags included.
int kQ_cf_block_write_xml(tarnrun_cf_block* block, const char* path, const int32_t* key_filter)
{
    if (!cf_block_live(block) || !path)
        return 0;
    fs_open_file* file = create(path);
    if (!file)
        return 0;
    document d{file, false, 0, {}};
    d.put("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<kq:application_configuration xmlns:kq=\"");
    d.put(namespace_uri);
    d.put("\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:schemaLocation=\"");
    d.put(namespace_uri);
    d.put(" application_configuration.xsd\">\n");
    if (const cf_key* k = section_key(block, key_filter, tarnrun_cf_key_environment, tarnrun_cf_key_environment_2))
        environment_section(d, k);
    if (const cf_key* k = section_key(block, key_filter, tarnrun_cf_key_tunables, tarnrun_cf_key_tunables_2)) {
        // One key feeds both sections, each walking all its values and picking out its own.
        switches_section(d, k);
        tunables_section(d, k);
    }
    if (const cf_key* k = section_key(block, key_filter, tarnrun_cf_key_deployment, -1))
        deployment_section(d, k);
    d.put("</kq:application_configuration>\n");
    d.flush();
    // The close runs even after a failed write, so the file is not left open, and a failing close
    // also makes the result 0. The flush must come first, as it still needs the open file.
    bool closed = file->mount.record->close(file) == 0;
    return !d.failed && closed ? 1 : 0;
}
