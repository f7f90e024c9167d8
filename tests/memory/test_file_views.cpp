// File-backed views of byte-stream files: pages read from the file, the
// end of the file cleared, pages past it without data, the read-only rule,
// sizes the view cannot address, and handles it cannot view.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "cbl/byte_stream_files.h"
#include "memory/file_views.h"
#include "support/raise_captured.h"
#include "support/temp_directory.h"
#include "memory/vfile_support.h"

namespace {

class FileViews : public VirtualFiles {
  protected:
    temp_directory dir;
    vfile_stream_services saved = vfile_stream_needs;
    void SetUp() override { byte_stream_list_init(); }
    void TearDown() override
    {
        vfile_stream_needs = saved;
        VirtualFiles::TearDown();
    }
    // Opens the file for reading through CBL_OPEN_FILE.
    void* open(const std::string& path)
    {
        std::string name = path + " ";
        uint8_t access = 1, deny = 0, device = 0;
        void* h = nullptr;
        EXPECT_EQ(CBL_OPEN_FILE(name.c_str(), &access, &deny, &device, &h), 0);
        return h;
    }
};

std::string pattern(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++)
        s[i] = char(i * 7 + i / 251);
    return s;
}

vfile* write_view;
uint64_t fake_size;

} // namespace

TEST_F(FileViews, PagesComeFromTheFileAndTheLastIsClearedPastItsEnd)
{
    std::string bytes = pattern(70000);
    void* h = open(dir.file("data", bytes));
    uint8_t status = 'x';
    vfile* v = vfile_create_on_file(h, &status);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(status, '0');
    uint32_t error = 9;
    const uint8_t* page = vfile_page_get(v, 1, 1, &error);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(page), 4464), bytes.substr(65536));
    EXPECT_EQ(std::vector<uint8_t>(page + 4464, page + vfile_page_size), std::vector<uint8_t>(61072, 0));
    EXPECT_EQ(vfile_cache_page_count(), 1u);
    EXPECT_EQ(vfile_page_get(v, 2, 1, &error), nullptr);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(vfile_cache_page_count(), 1u);
    std::string whole(70000, '\0');
    ASSERT_EQ(vfile_read(v, 0, 70000, whole.data()), 0);
    EXPECT_EQ(whole, bytes);
    vfile_release_pages(v);
    CBL_CLOSE_FILE(&h);
}

TEST_F(FileViews, AskingToWriteIsAnInternalFailure)
{
    void* h = open(dir.file("data", pattern(100)));
    write_view = vfile_create_on_file(h, nullptr);
    ASSERT_NE(write_view, nullptr);
    std::string m = raise_captured([] { vfile_write(write_view, 0, 1, "x"); });
    EXPECT_NE(m.find("error code: 200"), std::string::npos) << m;
    EXPECT_NE(m.find("rthpfil:1, line 171"), std::string::npos) << m;
    vfile_release_pages(write_view);
    CBL_CLOSE_FILE(&h);
}

TEST_F(FileViews, ASizeTheViewCannotAddressRaises106)
{
    vfile_stream_needs.viewable = [](void*) { return true; };
    vfile_stream_needs.size = [](void*, uint64_t* size) -> uint32_t { return *size = fake_size, 0; };
    struct {
        uint64_t size;
        bool raises;
    } cases[] = {{0xFFFFFFFEull, false}, {0xFFFFFFFFull, true}, {0x100000000ull, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        fake_size = c.size;
        std::string m = raise_captured([] {
            write_view = vfile_create_on_file(nullptr, nullptr);
            vfile_release_pages(write_view);
        });
        if (c.raises) {
            EXPECT_NE(m.find("error code: 106"), std::string::npos) << m;
        } else {
            EXPECT_EQ(m, "");
        }
    }
}

TEST_F(FileViews, AHandleThatCannotBeViewedGivesNoView)
{
    void* h = open(dir.file("data", "abc"));
    void* closed = open(dir.file("other", "abc"));
    CBL_CLOSE_FILE(&closed);
    int not_a_handle = 0;
    for (void* handle : {closed, static_cast<void*>(&not_a_handle), static_cast<void*>(nullptr)}) {
        uint8_t status = 'x';
        EXPECT_EQ(vfile_create_on_file(handle, &status), nullptr);
        EXPECT_EQ(status, '9');
    }
    // A size that cannot be had refuses the view too.
    vfile_stream_needs.size = [](void*, uint64_t*) -> uint32_t { return bs_status_bad_handle; };
    uint8_t status = 'x';
    EXPECT_EQ(vfile_create_on_file(h, &status), nullptr);
    EXPECT_EQ(status, '9');
    CBL_CLOSE_FILE(&h);
}

TEST_F(FileViews, AFailedReadGivesThePageBackAndFailsTheCaller)
{
    void* h = open(dir.file("data", pattern(1000)));
    uint8_t status = 'x';
    vfile* v = vfile_create_on_file(h, &status);
    ASSERT_NE(v, nullptr);
    // The handle is closed under the view: its reads fail.
    CBL_CLOSE_FILE(&h);
    uint8_t out[10];
    EXPECT_EQ(vfile_read(v, 0, sizeof out, out), 1);
    EXPECT_EQ(status, '9');
    EXPECT_EQ(v->pages, nullptr);
    // The page taken went to the free list: the next one reuses it.
    EXPECT_EQ(vfile_cache_page_count(), 1u);
    memory_vfile other;
    uint8_t b = 1;
    ASSERT_EQ(vfile_write(&other.common, 0, 1, &b), 0);
    EXPECT_EQ(vfile_cache_page_count(), 1u);
    vfile_release_pages(v);
}
