// The application-configuration document, line for line: its sections and
// their keys, escaped attribute values, hidden tunables left out, key
// filters, a text that cannot be converted, and a file that cannot be made.
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>
#include "iface/config_forwarders.h"
#include "iface/config_support.h"
#include "kernel/tunables.h"
#include "support/temp_directory.h"

namespace {

const std::string head =
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
    "<kq:application_configuration xmlns:kq=\"urn:tarnrun:application-configuration\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xsi:schemaLocation=\"urn:tarnrun:application-configuration application_configuration.xsd\">\n";
const std::string tail = "</kq:application_configuration>\n";

// Puts the expected body lines between the fixed head and tail, so that a test compares the entire
// file and an extra or misplaced line also counts as a difference.
std::string lines(const std::vector<std::string>& body)
{
    std::string out = head;
    for (auto& l : body)
        out += l + "\n";
    return out + tail;
}

// The assertions return only from this function when they fail; the calling test carries on with a
// partly filled block.
void fill(tarnrun_cf_block* b)
{
    for (int32_t key : {4, 3, 2, 1, 0})
        ASSERT_EQ(kQ_cf_key_create(b, key, nullptr), 0);
    // Keys 1 and 2 both hold variables, but the section is taken from one key only. This one shows
    // up only when a filter leaves key 1 out.
    ASSERT_EQ(set_text(b, 2, -1, "OTHER", "hidden by key 1", tarnrun_cf_envvar), 0);
    ASSERT_EQ(set_text(b, 1, -1, "PLAIN", "/usr/lib", tarnrun_cf_envvar), 0);
    // Each character that needs escaping is here, plus a tab. The tab is left out of the document,
    // so "'x'" and "end" meet without a gap.
    ASSERT_EQ(set_text(b, 1, -1, "WEIRD\"", "say \"/>< & 'x'\tend", tarnrun_cf_envvar), 0);
    ASSERT_EQ(set_integer(b, 3, tn_max_heaps, nullptr, 99), 0);   // key 0 is taken first
    ASSERT_EQ(kQ_cf_rts_switch_set(b, 0, 3, 0, 1), 0);            // D: ansi_debug_switch
    ASSERT_EQ(kQ_cf_rts_switch_set(b, 0, 8, 2, 0), 0);            // I: errors_to_stderr off
    // The value 2 is binary 10: the upper of the two bits is on and becomes a line with index 5,
    // while the lower one, being off, gets no line.
    ASSERT_EQ(set_integer(b, 0, tn_console_size, nullptr, 2), 0); // C, two bits holding 2
    ASSERT_EQ(set_byte(b, 0, tn_cobol_switch, nullptr, tarnrun_cf_boolean, 1, 3), 0);
    ASSERT_EQ(set_byte(b, 0, tn_cobol_switch, nullptr, tarnrun_cf_boolean, 0, 4), 0);
    ASSERT_EQ(set_integer(b, 0, tn_max_heaps, nullptr, 7), 0);
    ASSERT_EQ(set_text(b, 0, tn_core_filename, nullptr, "a<b&\"c\"\n"), 0);
    ASSERT_EQ(set_byte(b, 0, tn_filename_quote_char, nullptr, tarnrun_cf_char, '<'), 0);
    // The tab is dropped here too, which leaves an entry with an empty value instead of no entry.
    ASSERT_EQ(set_byte(b, 0, tn_filename_escape_char, nullptr, tarnrun_cf_char, '\t'), 0);
    ASSERT_EQ(set_byte(b, 0, tn_kqpm_logging, nullptr, tarnrun_cf_boolean, 1, 1), 0);
    ASSERT_EQ(set_byte(b, 0, tn_switch_bytes_alt, nullptr, tarnrun_cf_boolean, 1, 0), 0);   // hidden
    ASSERT_EQ(set_byte(b, 0, tn_switch_bytes, nullptr, tarnrun_cf_boolean, 1, 2), 0);       // hidden
    ASSERT_EQ(set_byte(b, 4, 0, nullptr, tarnrun_cf_boolean, 1), 0);
    // In key 4, id 0 is written as reuse_container and id 1 as max_success_code. Id 9 has no
    // element name and is left out.
    ASSERT_EQ(set_integer(b, 4, 1, nullptr, 12), 0);
    ASSERT_EQ(set_integer(b, 4, 9, nullptr, 1), 0);   // no such setting
}

// A converter that passes text through unchanged and records each call. Its state is static
// because the converter is installed as a plain function pointer, so the list must be cleared
// before use.
struct converter_log {
    static inline std::vector<std::string> calls;
    static int convert(const void* source, uint32_t length, uint32_t from, void* target, uint32_t* size, uint32_t to,
                       uint32_t)
    {
        // Logged before any decision, so a refused call is recorded as well.
        calls.push_back(std::to_string(from) + "->" + std::to_string(to) + " " +
                        std::string(static_cast<const char*>(source), length));
        if (std::string(static_cast<const char*>(source), length) == "refused")
            return 3;
        // The size argument goes both ways: it brings the capacity and takes back the length
        // needed, so the capacity is saved first. A capacity of 0 only asks for the length and
        // succeeds; one that is too small gives 1 and copies nothing.
        uint32_t capacity = *size;
        *size = length;
        if (capacity && capacity >= length)
            memcpy(target, source, length);
        return capacity && capacity < length ? 1 : 0;
    }
};

} // namespace

TEST(ConfigXml, TheDocumentHoldsEachSectionFromItsFirstKeyWithEveryValueEscaped)
{
    temp_directory dir;
    block_scope b;
    fill(b);
    // The writer answers 1 for success and 0 for failure, unlike the other block calls, where 0 is
    // success.
    ASSERT_EQ(kQ_cf_block_write_xml(b, dir.at("app.xml").c_str(), nullptr), 1);
    // Within each section the lines run from the newest value to the oldest, the reverse of the
    // order in which fill sets them. The 99 of key 3 is absent because key 0 already supplies the
    // tunables, 7 among them.
    EXPECT_EQ(dir.read("app.xml"), lines({
        "    <kq:envvars>",
        "        <kq:envvar name=\"WEIRD&quot;\" value=\"say &quot;/&gt;&lt; &amp; &apos;x&apos;end\"/>",
        "        <kq:envvar name=\"PLAIN\" value=\"/usr/lib\"/>",
        "    </kq:envvars>",
        "    <kq:switches>",
        "        <kq:cobol_switch number=\"3\" value=\"on\"/>",
        "        <kq:rts_switch name=\"C\" value=\"on\" index=\"5\"/>",
        "        <kq:rts_switch name=\"I\" value=\"off\" index=\"2\"/>",
        "        <kq:rts_switch name=\"D\" value=\"on\" index=\"0\"/>",
        "    </kq:switches>",
        "    <kq:tunables>",
        "        <kq:kqpm_logging value=\"true\" index=\"1\"/>",
        "        <kq:filename_escape_char value=\"\"/>",
        "        <kq:filename_quote_char value=\"&lt;\"/>",
        "        <kq:core_filename value=\"a&lt;b&amp;&quot;c&quot;\"/>",
        "        <kq:max_heaps value=\"7\"/>",
        "    </kq:tunables>",
        "    <kq:deployment>",
        "        <kq:max_success_code value=\"12\"/>",
        "        <kq:reuse_container value=\"true\"/>",
        "    </kq:deployment>",
    }));
}

TEST(ConfigXml, AKeyFilterOffersOnlyTheKeysItLists)
{
    temp_directory dir;
    block_scope b;
    fill(b);
    // The list ends at -1, not at a count.
    const int32_t second_keys[] = {2, 3, -1};
    ASSERT_EQ(kQ_cf_block_write_xml(b, dir.at("f.xml").c_str(), second_keys), 1);
    // Key 3 holds one tunable and no switch, yet the switches section is opened and closed empty:
    // a section depends on a key being offered, not on its content. Key 4 is not listed, so there
    // is no deployment section.
    EXPECT_EQ(dir.read("f.xml"), lines({
        "    <kq:envvars>",
        "        <kq:envvar name=\"OTHER\" value=\"hidden by key 1\"/>",
        "    </kq:envvars>",
        "    <kq:switches>",
        "    </kq:switches>",
        "    <kq:tunables>",
        "        <kq:max_heaps value=\"99\"/>",
        "    </kq:tunables>",
    }));
    // With no keys at all there are no sections either, only the head and the tail.
    block_scope empty;
    ASSERT_EQ(kQ_cf_block_write_xml(empty, dir.at("e.xml").c_str(), nullptr), 1);
    EXPECT_EQ(dir.read("e.xml"), lines({}));
}

TEST(ConfigXml, EnvironmentTextsGoThroughTheConverterAndAFailureEndsTheSection)
{
    temp_directory dir;
    block_scope b;
    ASSERT_EQ(kQ_cf_key_create(b, 1, nullptr), 0);
    // Set in reverse, because the newest variable is written first: FIRST, then ACCENT, then LAST.
    ASSERT_EQ(set_text(b, 1, -1, "LAST", "never written", tarnrun_cf_envvar), 0);
    ASSERT_EQ(set_text(b, 1, -1, "ACCENT", "caf\xE9", tarnrun_cf_envvar), 0);
    ASSERT_EQ(set_text(b, 1, -1, "FIRST", "ascii", tarnrun_cf_envvar), 0);
    // What remains when ACCENT fails: the lines before it stay, the section is still closed
    // properly, and LAST is not reached. The call as a whole still answers 1.
    const std::vector<std::string> ended = {
        "    <kq:envvars>", "        <kq:envvar name=\"FIRST\" value=\"ascii\"/>", "    </kq:envvars>"};
    // The table of routines is shared by the whole program, so it is kept here and put back before
    // the final checks.
    cf_later_routines saved = cf_later;
    // The library's converter writes the ANSI text as UTF-8.
    ASSERT_EQ(kQ_cf_block_write_xml(b, dir.at("c.xml").c_str(), nullptr), 1);
    EXPECT_NE(dir.read("c.xml").find("<kq:envvar name=\"ACCENT\" value=\"caf\xC3\xA9\"/>"), std::string::npos);
    // Without a converter, ASCII passes and other text cannot be converted.
    cf_later.string_convert = nullptr;
    ASSERT_EQ(kQ_cf_block_write_xml(b, dir.at("a.xml").c_str(), nullptr), 1);
    EXPECT_EQ(dir.read("a.xml"), lines(ended));

    cf_later.string_convert = converter_log::convert;
    converter_log::calls.clear();
    // The new text is plain ASCII, so the failure can come only from the converter's answer and
    // not from the characters.
    ASSERT_EQ(set_text(b, 1, -1, "ACCENT", "refused", tarnrun_cf_envvar), 0);
    ASSERT_EQ(kQ_cf_block_write_xml(b, dir.at("b.xml").c_str(), nullptr), 1);
    cf_later = saved;
    EXPECT_EQ(dir.read("b.xml"), lines(ended));
    // Names and values are each converted in two calls, one for the length and one for the text.
    // "refused" appears once because its length call already fails, and LAST not at all.
    EXPECT_EQ(converter_log::calls,
              (std::vector<std::string>{"3->0 FIRST", "3->0 FIRST", "3->0 ascii", "3->0 ascii", "3->0 ACCENT",
                                        "3->0 ACCENT", "3->0 refused"}));
}

TEST(ConfigXml, ADocumentThatCannotBeMadeGivesZero)
{
    temp_directory dir;
    block_scope b;
    fill(b);
    EXPECT_EQ(kQ_cf_block_write_xml(b, dir.at("no/such/dir/app.xml").c_str(), nullptr), 0);
    EXPECT_EQ(kQ_cf_block_write_xml(b, dir.path.c_str(), nullptr), 0);   // a directory
    EXPECT_EQ(kQ_cf_block_write_xml(b, nullptr, nullptr), 0);
    // The path is writable this time, so the 0 can come only from the destroyed block.
    tarnrun_cf_block* gone = kQ_cf_block_create(nullptr, nullptr);
    kQ_cf_block_destroy(gone);
    EXPECT_EQ(kQ_cf_block_write_xml(gone, dir.at("gone.xml").c_str(), nullptr), 0);
}
