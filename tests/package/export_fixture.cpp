// SPDX-License-Identifier: MIT
#include "export_fixture.hpp"

namespace zorvek {

// Small function bodies with easily predicted results: Widget's methods work on one running
// state_, while the free functions return their argument or a sum.
Widget::Widget() = default;
Widget::~Widget() = default;
int Widget::update(int x) { return state_ += x; }
// Adds the product to the running total and returns the new total: from 5, update(2, 3) gives 11.
int Widget::update(int x, int y) { return state_ += x * y; }
std::string Widget::name() const { return "widget"; }
Widget Widget::make() { return Widget(); }
bool Widget::operator==(const Widget &other) const { return state_ == other.state_; }
void Widget::hook() { update_window(); }
int Widget::helper(int x) const { return state_ + x; }
void Widget::update_window() { ++state_; }
int Options::threads(int n) { check(); return n; }
void Options::check() {}
void Plain::unmarked_member() {}
void Plain::marked_member() { unmarked_member(); }
int free_function(int a, int b) { return a + b + inline_free(); }
int unmarked(int x) { return x; }
namespace detail {
int nested(int x) { return hidden(x); }
int hidden(int x) { return x; }
}  // namespace detail

}  // namespace zorvek
