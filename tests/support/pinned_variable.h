// An environment variable set for one scope and put back as it was (set to
// its old value, or unset) at the end; and the C library's time zone pinned
// that way.
#pragma once
#include <stdlib.h>
#include <time.h>
#include <string>

class pinned_variable {
  public:
    pinned_variable(const char* name, const char* value) : name_(name)
    {
        const char* old = getenv(name);
        had_ = old != nullptr;
        if (had_)
            saved_ = old;
        setenv(name, value, 1);
    }
    ~pinned_variable() { put_back(); }
    pinned_variable(const pinned_variable&) = delete;
    pinned_variable& operator=(const pinned_variable&) = delete;

    // Puts the old value back now (for a scope that must act on it before
    // it ends); the end of the scope then changes nothing more.
    void put_back()
    {
        if (!pinned_)
            return;
        pinned_ = false;
        if (had_)
            setenv(name_.c_str(), saved_.c_str(), 1);
        else
            unsetenv(name_.c_str());
    }

  private:
    std::string name_;
    bool had_ = false;
    bool pinned_ = true;
    std::string saved_;
};

// Pins the C library's time zone ("TZ") for one scope and puts the old one back.
class pinned_zone {
  public:
    explicit pinned_zone(const char* zone) : tz_("TZ", zone) { tzset(); }
    ~pinned_zone()
    {
        tz_.put_back();
        tzset();
    }
    pinned_zone(const pinned_zone&) = delete;
    pinned_zone& operator=(const pinned_zone&) = delete;

  private:
    pinned_variable tz_;
};
