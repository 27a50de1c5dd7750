// SPDX-License-Identifier: MIT
// A header in the style of zorvek32.hpp with every kind of declaration the
// export rules distinguish; export_fixture.cpp defines them all, and the
// test checks which ones the version script made from this header exports.
#ifndef ZORVEK32_TESTS_EXPORT_FIXTURE_HPP
#define ZORVEK32_TESTS_EXPORT_FIXTURE_HPP

#include <string>

#if defined(__GNUC__) && !defined(_WIN32)
#define ZORVEK_CXX_API __attribute__((visibility("default")))
#else
#define ZORVEK_CXX_API
#endif

namespace zorvek {

class ZORVEK_CXX_API Widget {
public:
    Widget();
    ~Widget();
    int update(int x);
    int update(int x, int y);
    std::string name() const;
    static Widget make();
    bool operator==(const Widget &other) const;
    int inline_call() const { return helper(1); }

protected:
    void hook();

private:
    int helper(int) const;
    void update_window();
    int state_ = 0;
};

struct ZORVEK_CXX_API Options {
    int threads(int n);

private:
    void check();
};

class Plain {
public:
    void unmarked_member();
    ZORVEK_CXX_API void marked_member();
};

ZORVEK_CXX_API int free_function(int a,
                                 int b = static_cast<int>(sizeof(int)));
int unmarked(int);
inline int inline_free() { return unmarked(2); }

namespace detail {
ZORVEK_CXX_API int nested(int);
int hidden(int);
}  // namespace detail

}  // namespace zorvek

#endif
