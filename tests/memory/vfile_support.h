// What the virtual-file tests share: a fixture that sets the cache's page
// limit and puts it back with the cache emptied, and a virtual file kept
// in memory that counts and can fail its loads and write-backs.
#pragma once
#include <gtest/gtest.h>
#include <map>
#include <string.h>
#include <vector>
#include "memory/virtual_file_cache.h"

class VirtualFiles : public ::testing::Test {
  protected:
    void TearDown() override
    {
        vfile_cache_term();
        vfile_cache_set_limit(vfile_limit_default);
    }
};

// Pages live in `store` (page number → 65,536 bytes); a page not stored
// has no data. Every call is recorded in order as "load N" or "back N".
struct memory_vfile {
    vfile common = {};
    std::map<uint32_t, std::vector<uint8_t>> store;
    std::vector<std::string> calls;
    bool fail_load = false;
    bool fail_back = false;
    bool closed = false;
    bool freed = false;

    memory_vfile(uint8_t* status = nullptr)
    {
        static const vfile_ops ops = {load, back, close, free_record};
        common.ops = &ops;
        common.status = status;
    }
    ~memory_vfile()
    {
        if (!freed)
            vfile_release_pages(&common);
    }
    static memory_vfile* of(vfile* f) { return reinterpret_cast<memory_vfile*>(f); }

    static vfile_page* load(vfile* f, uint32_t page, int for_read, uint32_t* error)
    {
        memory_vfile* m = of(f);
        m->calls.push_back("load " + std::to_string(page));
        if (m->fail_load) {
            *error = 1;
            return nullptr;
        }
        auto it = m->store.find(page);
        if (it == m->store.end() && for_read)
            return nullptr;
        vfile_page* p = vfile_page_alloc();
        if (!p) {
            *error = 1;
            return nullptr;
        }
        if (it == m->store.end())
            memset(p->data, 0, vfile_page_size);
        else
            memcpy(p->data, it->second.data(), vfile_page_size);
        return p;
    }
    static int back(vfile_page* p)
    {
        memory_vfile* m = of(p->owner);
        m->calls.push_back("back " + std::to_string(p->number));
        if (m->fail_back)
            return 0;
        m->store[p->number].assign(p->data, p->data + vfile_page_size);
        return 1;
    }
    static void close(vfile* f) { of(f)->closed = true; }
    static void free_record(vfile* f) { of(f)->freed = true; }

    // Stores page `page` filled with bytes of `seed` + offset.
    void fill(uint32_t page, uint8_t seed)
    {
        std::vector<uint8_t>& v = store[page];
        v.resize(vfile_page_size);
        for (uint32_t i = 0; i < vfile_page_size; i++)
            v[i] = uint8_t(seed + i);
    }
};
