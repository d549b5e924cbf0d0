/*
 * Turns an aggregate struct into a compile-time list of its fields and hands each field's name and
 * its set-or-empty state to a visitor. forEach drives the work: count probes how many initializers
 * the struct accepts, fieldAddresses opens the struct with a structured binding of that size, and
 * isSet tests each field through its address at run time. The names come from a second pass over
 * an object that is declared but not defined, whose field addresses become template arguments and
 * are read back from the compiler's text for a function signature. Both passes share one count and
 * one order, so an index means the same field in each.
 */
#pragma once

// Walks the fields of a hook-holding struct (an aggregate of std::function, pointer and plain members) by
// position, with each field's name, so that a check of the assembled client sees every hook a struct declares,
// also one added later, without a list of names kept by hand.

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace vesk::hook_fields {

// The highest N for which fieldAddresses has a branch, so the two change together. If this alone
// were raised to 57, a struct of 57 fields would pass the check in count, match no branch and get
// a void return type, which forEach cannot store in a variable; the build would still stop, but
// with a far less clear error. A lower value refuses structs that the branches could handle.
inline constexpr std::size_t kMaxFields = 56;

namespace detail {

// Serves as a probe initializer. When the compiler checks whether T{...} is well formed, each
// field asks the probe to convert to that field's own type, and the conversion template agrees for
// std::function, pointers and plain values alike. It has no members, so AnyField{} needs no
// arguments, and no field type has to be known in advance.
struct AnyField {
    // The conversion is implicit because aggregate initialization copy-initializes each element
    // and would not consider an explicit operator. It yields a value of the field's own type, so a
    // nested struct is filled by a single probe and counts as one field instead of having its
    // inner members counted one by one.
    template <class T> operator T() const; // never defined: only asked in unevaluated contexts
};

// Counts by trial: starting with no probes, it adds one AnyField per recursion step as long as T
// accepts one more initializer. For a struct of three fields, lists of 1, 2 and 3 probes are
// accepted, a list of 4 is too long, and the result is 3. Static members take no initializer and
// are not counted. An array member takes one per element, so int a[2] would count as 2, and the
// binding in fieldAddresses would then not match the struct and not compile.
template <class T, class... Fields> consteval std::size_t countFields()
{
    // The limit is tested before the probe, so the recursion ends for a struct of any size. The
    // comparison is strict on purpose of the exact fit: with 56 fields the pack reaches 56, the
    // probe for a 57th is refused and 56 comes back; with more fields the pack reaches 57 and
    // stops here.
    if constexpr (sizeof...(Fields) > kMaxFields) {
        // Gives 57 for every oversized struct, whether it has 57 fields or 80. The value is a
        // signal for the static_assert in count rather than a true field count.
        return sizeof...(Fields);
    } else if constexpr (requires { T{Fields{}..., AnyField{}}; }) {
        // An accepted probe proves that T has at least one field more than the pack holds, so the
        // pack grows by one. Lists that are still too short are accepted on the way because
        // aggregate initialization fills the remaining fields from empty braces. A struct with a
        // later field that cannot be initialized like that, such as a reference, would refuse the
        // early probes and end the count too soon.
        return countFields<T, Fields..., AnyField>();
    } else {
        // The first refusal means that one more initializer would exceed the fields of T, so the
        // pack size is the field count. An empty struct refuses the very first probe and gives 0.
        return sizeof...(Fields);
    }
}

// Never defined: its fields' addresses only name them at compile time.
template <class T> extern const T fieldNameSource;

// Carries the address of one field together with its type. Its single public pointer makes it a
// structural type, which C++20 accepts as a template argument, and prettyName depends on that. The
// braces of the wrapper also show up in the printed argument: the parenthesis and brace that close
// it are the end marker fieldNameIn searches for, and a bare pointer in its place would take that
// marker away.
template <class F> struct FieldAddress {
    // Does not own what it points to. In forEach it leads into the caller's struct and is
    // dereferenced; in fieldName it leads into fieldNameSource and must not be read through, as no
    // object stands behind it. F is deduced from this member: for a field of type int * the
    // address has the type int *const *, so F is int *.
    const F *address;
};

template <std::size_t N, class T> constexpr auto fieldAddresses(const T &object)
{
    // With if constexpr the branches not chosen for this N are discarded. That is needed for two
    // reasons: their bindings would have the wrong number of names for T, and their return
    // statements would give the auto return type conflicting deductions.
    if constexpr (N == 0) {
        // A structured binding needs at least one name, so a struct without fields gets its empty
        // tuple directly. forEach then expands an empty index sequence and makes no visit.
        return std::tuple<>{};
    } else if constexpr (N == 1) {
        // The binding is a reference, so f0 names the field inside the caller's object. With a
        // plain auto the names would belong to a local copy: the returned addresses would dangle
        // after the return, and a struct with a move-only field would not compile. The same holds
        // for each size below.
        const auto &[f0] = object;
        // Two deductions happen here: FieldAddress finds F from the pointer, and std::tuple finds
        // its element type from the wrapper. A braced single argument is unpacked or copied by
        // std::tuple if it is itself a tuple or a pair; FieldAddress is neither, so the result is
        // a tuple of one.
        return std::tuple{FieldAddress{&f0}};
    } else if constexpr (N == 2) {
        // Names are bound in declaration order, whatever the members are called. For a struct with
        // std::function<void()> onOpen followed by int *target, f0 is onOpen and f1 is target. The
        // f names leave no trace in the result, since the compiler prints the member that the
        // address leads to.
        const auto &[f0, f1] = object;
        // Each entry keeps its own F, so the elements can differ in type, which an array could not
        // hold. Two fields of the same type give two equal element types, and that is why the
        // readers select with std::get<I>: a lookup by type would be ambiguous and not compile.
        return std::tuple{FieldAddress{&f0}, FieldAddress{&f1}};
    } else if constexpr (N == 3) {
        const auto &[f0, f1, f2] = object;
        // The tuple takes pointers and not the fields themselves, so no std::function is copied. A
        // field's state is read later, when isSet looks through the address.
        return std::tuple{FieldAddress{&f0}, FieldAddress{&f1}, FieldAddress{&f2}};
    } else if constexpr (N == 4) {
        const auto &[f0, f1, f2, f3] = object;
        // Since object is const, each of these is a pointer to const, which matches the const F *
        // in FieldAddress. A bit-field has no address, so a struct that contains one cannot be
        // walked; the build stops at an expression like these.
        return std::tuple{FieldAddress{&f0}, FieldAddress{&f1}, FieldAddress{&f2}, FieldAddress{&f3}};
    } else if constexpr (N == 5) {
        const auto &[f0, f1, f2, f3, f4] = object;
        // The entries must follow the order of the names. If one is left out, the tuple is too
        // short and std::get<I> fails to compile for the last index. If one is written twice in
        // place of another, such as &f3 at index 4, the code still compiles: that field is visited
        // twice under its own name and f4 is not reported at all. Check this by eye when editing a
        // branch.
        return std::tuple{FieldAddress{&f0}, FieldAddress{&f1}, FieldAddress{&f2}, FieldAddress{&f3},
                          FieldAddress{&f4}};
    } else if constexpr (N == 6) {
        const auto &[f0, f1, f2, f3, f4, f5] = object;
        // The addresses come from the compiler's own view of the layout and not from offsets added
        // up by hand, so padding between members has no effect. With a bool, a std::function and
        // an int in a row, each entry still points to the start of its own field.
        return std::tuple{FieldAddress{&f0}, FieldAddress{&f1}, FieldAddress{&f2},
                          FieldAddress{&f3}, FieldAddress{&f4}, FieldAddress{&f5}};
    } else if constexpr (N == 7) {
        const auto &[f0, f1, f2, f3, f4, f5, f6] = object;
        return std::tuple{FieldAddress{&f0}, FieldAddress{&f1}, FieldAddress{&f2}, FieldAddress{&f3},
                          FieldAddress{&f4}, FieldAddress{&f5}, FieldAddress{&f6}};
    } else if constexpr (N == 8) {
        const auto &[f0, f1, f2, f3, f4, f5, f6, f7] = object;
        return std::tuple{FieldAddress{&f0}, FieldAddress{&f1}, FieldAddress{&f2}, FieldAddress{&f3},
                          FieldAddress{&f4}, FieldAddress{&f5}, FieldAddress{&f6}, FieldAddress{&f7}};
    } else if constexpr (N == 9) {
        const auto &[f0, f1, f2, f3, f4, f5, f6, f7, f8] = object;
        return std::tuple{FieldAddress{&f0}, FieldAddress{&f1}, FieldAddress{&f2}, FieldAddress{&f3}, FieldAddress{&f4},
                          FieldAddress{&f5}, FieldAddress{&f6}, FieldAddress{&f7}, FieldAddress{&f8}};
    } else if constexpr (N == 10) {
        const auto &[f0, f1, f2, f3, f4, f5, f6, f7, f8, f9] = object;
        // When a struct gains a field, the next size is chosen without an edit here. A struct that
        // grows from 10 to 11 fields leaves this branch for the one below, and the new member
        // becomes index 10 in forEach.
        return std::tuple{FieldAddress{&f0}, FieldAddress{&f1}, FieldAddress{&f2}, FieldAddress{&f3},
                          FieldAddress{&f4}, FieldAddress{&f5}, FieldAddress{&f6}, FieldAddress{&f7},
                          FieldAddress{&f8}, FieldAddress{&f9}};
    } else if constexpr (N == 11) {
        const auto &[f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10] = object;
        return std::tuple{FieldAddress{&f0}, FieldAddress{&f1}, FieldAddress{&f2}, FieldAddress{&f3},
                          FieldAddress{&f4}, FieldAddress{&f5}, FieldAddress{&f6}, FieldAddress{&f7},
                          FieldAddress{&f8}, FieldAddress{&f9}, FieldAddress{&f10}};
    } else if constexpr (N == 12) {
        const auto &[f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11] = object;
        return std::tuple{FieldAddress{&f0}, FieldAddress{&f1}, FieldAddress{&f2},  FieldAddress{&f3},
                          FieldAddress{&f4}, FieldAddress{&f5}, FieldAddress{&f6},  FieldAddress{&f7},
                          FieldAddress{&f8}, FieldAddress{&f9}, FieldAddress{&f10}, FieldAddress{&f11}};
    } else if constexpr (N == 13) {
        const auto &[f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12] = object;
        return std::tuple{FieldAddress{&f0}, FieldAddress{&f1}, FieldAddress{&f2},  FieldAddress{&f3},
                          FieldAddress{&f4}, FieldAddress{&f5}, FieldAddress{&f6},  FieldAddress{&f7},
                          FieldAddress{&f8}, FieldAddress{&f9}, FieldAddress{&f10}, FieldAddress{&f11},
                          FieldAddress{&f12}};
    } else if constexpr (N == 14) {
        const auto &[f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13] = object;
        return std::tuple{FieldAddress{&f0},  FieldAddress{&f1}, FieldAddress{&f2},  FieldAddress{&f3},
                          FieldAddress{&f4},  FieldAddress{&f5}, FieldAddress{&f6},  FieldAddress{&f7},
                          FieldAddress{&f8},  FieldAddress{&f9}, FieldAddress{&f10}, FieldAddress{&f11},
                          FieldAddress{&f12}, FieldAddress{&f13}};
    } else if constexpr (N == 15) {
        const auto &[f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14] = object;
        return std::tuple{FieldAddress{&f0},  FieldAddress{&f1},  FieldAddress{&f2},  FieldAddress{&f3},
                          FieldAddress{&f4},  FieldAddress{&f5},  FieldAddress{&f6},  FieldAddress{&f7},
                          FieldAddress{&f8},  FieldAddress{&f9},  FieldAddress{&f10}, FieldAddress{&f11},
                          FieldAddress{&f12}, FieldAddress{&f13}, FieldAddress{&f14}};
    } else if constexpr (N == 16) {
        const auto &[f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15] = object;
        return std::tuple{FieldAddress{&f0},  FieldAddress{&f1},  FieldAddress{&f2},  FieldAddress{&f3},
                          FieldAddress{&f4},  FieldAddress{&f5},  FieldAddress{&f6},  FieldAddress{&f7},
                          FieldAddress{&f8},  FieldAddress{&f9},  FieldAddress{&f10}, FieldAddress{&f11},
                          FieldAddress{&f12}, FieldAddress{&f13}, FieldAddress{&f14}, FieldAddress{&f15}};
    } else if constexpr (N == 17) {
        const auto &[f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16] = object;
        return std::tuple{FieldAddress{&f0},  FieldAddress{&f1},  FieldAddress{&f2},  FieldAddress{&f3},
                          FieldAddress{&f4},  FieldAddress{&f5},  FieldAddress{&f6},  FieldAddress{&f7},
                          FieldAddress{&f8},  FieldAddress{&f9},  FieldAddress{&f10}, FieldAddress{&f11},
                          FieldAddress{&f12}, FieldAddress{&f13}, FieldAddress{&f14}, FieldAddress{&f15},
                          FieldAddress{&f16}};
    } else if constexpr (N == 18) {
        const auto &[f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17] = object;
        // A branch is compiled for the struct types that have its size. Two structs of 18 fields
        // each would give two instantiations of this one, with different F types in the tuple but
        // the same shape.
        return std::tuple{FieldAddress{&f0},  FieldAddress{&f1},  FieldAddress{&f2},  FieldAddress{&f3},
                          FieldAddress{&f4},  FieldAddress{&f5},  FieldAddress{&f6},  FieldAddress{&f7},
                          FieldAddress{&f8},  FieldAddress{&f9},  FieldAddress{&f10}, FieldAddress{&f11},
                          FieldAddress{&f12}, FieldAddress{&f13}, FieldAddress{&f14}, FieldAddress{&f15},
                          FieldAddress{&f16}, FieldAddress{&f17}};
    } else if constexpr (N == 19) {
        const auto &[f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18] = object;
        return std::tuple{FieldAddress{&f0},  FieldAddress{&f1},  FieldAddress{&f2},  FieldAddress{&f3},
                          FieldAddress{&f4},  FieldAddress{&f5},  FieldAddress{&f6},  FieldAddress{&f7},
                          FieldAddress{&f8},  FieldAddress{&f9},  FieldAddress{&f10}, FieldAddress{&f11},
                          FieldAddress{&f12}, FieldAddress{&f13}, FieldAddress{&f14}, FieldAddress{&f15},
                          FieldAddress{&f16}, FieldAddress{&f17}, FieldAddress{&f18}};
    } else if constexpr (N == 20) {
        const auto &[f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19] = object;
        return std::tuple{FieldAddress{&f0},  FieldAddress{&f1},  FieldAddress{&f2},  FieldAddress{&f3},
                          FieldAddress{&f4},  FieldAddress{&f5},  FieldAddress{&f6},  FieldAddress{&f7},
                          FieldAddress{&f8},  FieldAddress{&f9},  FieldAddress{&f10}, FieldAddress{&f11},
                          FieldAddress{&f12}, FieldAddress{&f13}, FieldAddress{&f14}, FieldAddress{&f15},
                          FieldAddress{&f16}, FieldAddress{&f17}, FieldAddress{&f18}, FieldAddress{&f19}};
    } else if constexpr (N == 21) {
        const auto &[f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20] =
            object;
        // The last name is f20 and the last tuple index is 20, one below N, because both start at
        // 0. When a branch is edited, the name list and the entry list must both have N items and
        // end in the same name.
        return std::tuple{FieldAddress{&f0},  FieldAddress{&f1},  FieldAddress{&f2},  FieldAddress{&f3},
                          FieldAddress{&f4},  FieldAddress{&f5},  FieldAddress{&f6},  FieldAddress{&f7},
                          FieldAddress{&f8},  FieldAddress{&f9},  FieldAddress{&f10}, FieldAddress{&f11},
                          FieldAddress{&f12}, FieldAddress{&f13}, FieldAddress{&f14}, FieldAddress{&f15},
                          FieldAddress{&f16}, FieldAddress{&f17}, FieldAddress{&f18}, FieldAddress{&f19},
                          FieldAddress{&f20}};
    } else if constexpr (N == 22) {
        const auto &[f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20,
                     f21] = object;
        return std::tuple{FieldAddress{&f0},  FieldAddress{&f1},  FieldAddress{&f2},  FieldAddress{&f3},
                          FieldAddress{&f4},  FieldAddress{&f5},  FieldAddress{&f6},  FieldAddress{&f7},
                          FieldAddress{&f8},  FieldAddress{&f9},  FieldAddress{&f10}, FieldAddress{&f11},
                          FieldAddress{&f12}, FieldAddress{&f13}, FieldAddress{&f14}, FieldAddress{&f15},
                          FieldAddress{&f16}, FieldAddress{&f17}, FieldAddress{&f18}, FieldAddress{&f19},
                          FieldAddress{&f20}, FieldAddress{&f21}};
    } else if constexpr (N == 23) {
        const auto &[f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21,
                     f22] = object;
        return std::tuple{FieldAddress{&f0},  FieldAddress{&f1},  FieldAddress{&f2},  FieldAddress{&f3},
                          FieldAddress{&f4},  FieldAddress{&f5},  FieldAddress{&f6},  FieldAddress{&f7},
                          FieldAddress{&f8},  FieldAddress{&f9},  FieldAddress{&f10}, FieldAddress{&f11},
                          FieldAddress{&f12}, FieldAddress{&f13}, FieldAddress{&f14}, FieldAddress{&f15},
                          FieldAddress{&f16}, FieldAddress{&f17}, FieldAddress{&f18}, FieldAddress{&f19},
                          FieldAddress{&f20}, FieldAddress{&f21}, FieldAddress{&f22}};
    } else if constexpr (N == 24) {
        const auto &[f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21,
                     f22, f23] = object;
        // For a struct of this size countFields is instantiated 25 times, with packs of 0 to 24
        // probes: 24 probes are accepted and the one after them is refused. That work happens
        // while compiling; at run time what remains is taking 24 addresses.
        return std::tuple{FieldAddress{&f0},  FieldAddress{&f1},  FieldAddress{&f2},  FieldAddress{&f3},
                          FieldAddress{&f4},  FieldAddress{&f5},  FieldAddress{&f6},  FieldAddress{&f7},
                          FieldAddress{&f8},  FieldAddress{&f9},  FieldAddress{&f10}, FieldAddress{&f11},
                          FieldAddress{&f12}, FieldAddress{&f13}, FieldAddress{&f14}, FieldAddress{&f15},
                          FieldAddress{&f16}, FieldAddress{&f17}, FieldAddress{&f18}, FieldAddress{&f19},
                          FieldAddress{&f20}, FieldAddress{&f21}, FieldAddress{&f22}, FieldAddress{&f23}};
    } else if constexpr (N == 25) {
        const auto &[f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21,
                     f22, f23, f24] = object;
        return std::tuple{
            FieldAddress{&f0},  FieldAddress{&f1},  FieldAddress{&f2},  FieldAddress{&f3},  FieldAddress{&f4},
            FieldAddress{&f5},  FieldAddress{&f6},  FieldAddress{&f7},  FieldAddress{&f8},  FieldAddress{&f9},
            FieldAddress{&f10}, FieldAddress{&f11}, FieldAddress{&f12}, FieldAddress{&f13}, FieldAddress{&f14},
            FieldAddress{&f15}, FieldAddress{&f16}, FieldAddress{&f17}, FieldAddress{&f18}, FieldAddress{&f19},
            FieldAddress{&f20}, FieldAddress{&f21}, FieldAddress{&f22}, FieldAddress{&f23}, FieldAddress{&f24}};
    } else if constexpr (N == 26) {
        const auto &[f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21,
                     f22, f23, f24, f25] = object;
        return std::tuple{FieldAddress{&f0},  FieldAddress{&f1},  FieldAddress{&f2},  FieldAddress{&f3},
                          FieldAddress{&f4},  FieldAddress{&f5},  FieldAddress{&f6},  FieldAddress{&f7},
                          FieldAddress{&f8},  FieldAddress{&f9},  FieldAddress{&f10}, FieldAddress{&f11},
                          FieldAddress{&f12}, FieldAddress{&f13}, FieldAddress{&f14}, FieldAddress{&f15},
                          FieldAddress{&f16}, FieldAddress{&f17}, FieldAddress{&f18}, FieldAddress{&f19},
                          FieldAddress{&f20}, FieldAddress{&f21}, FieldAddress{&f22}, FieldAddress{&f23},
                          FieldAddress{&f24}, FieldAddress{&f25}};
    } else if constexpr (N == 27) {
        const auto &[f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21,
                     f22, f23, f24, f25, f26] = object;
        return std::tuple{FieldAddress{&f0},  FieldAddress{&f1},  FieldAddress{&f2},  FieldAddress{&f3},
                          FieldAddress{&f4},  FieldAddress{&f5},  FieldAddress{&f6},  FieldAddress{&f7},
                          FieldAddress{&f8},  FieldAddress{&f9},  FieldAddress{&f10}, FieldAddress{&f11},
                          FieldAddress{&f12}, FieldAddress{&f13}, FieldAddress{&f14}, FieldAddress{&f15},
                          FieldAddress{&f16}, FieldAddress{&f17}, FieldAddress{&f18}, FieldAddress{&f19},
                          FieldAddress{&f20}, FieldAddress{&f21}, FieldAddress{&f22}, FieldAddress{&f23},
                          FieldAddress{&f24}, FieldAddress{&f25}, FieldAddress{&f26}};
    } else if constexpr (N == 28) {
        const auto &[f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21,
                     f22, f23, f24, f25, f26, f27] = object;
        return std::tuple{FieldAddress{&f0},  FieldAddress{&f1},  FieldAddress{&f2},  FieldAddress{&f3},
                          FieldAddress{&f4},  FieldAddress{&f5},  FieldAddress{&f6},  FieldAddress{&f7},
                          FieldAddress{&f8},  FieldAddress{&f9},  FieldAddress{&f10}, FieldAddress{&f11},
                          FieldAddress{&f12}, FieldAddress{&f13}, FieldAddress{&f14}, FieldAddress{&f15},
                          FieldAddress{&f16}, FieldAddress{&f17}, FieldAddress{&f18}, FieldAddress{&f19},
                          FieldAddress{&f20}, FieldAddress{&f21}, FieldAddress{&f22}, FieldAddress{&f23},
                          FieldAddress{&f24}, FieldAddress{&f25}, FieldAddress{&f26}, FieldAddress{&f27}};
    } else if constexpr (N == 29) {
        const auto &[f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21,
                     f22, f23, f24, f25, f26, f27, f28] = object;
        return std::tuple{
            FieldAddress{&f0},  FieldAddress{&f1},  FieldAddress{&f2},  FieldAddress{&f3},  FieldAddress{&f4},
            FieldAddress{&f5},  FieldAddress{&f6},  FieldAddress{&f7},  FieldAddress{&f8},  FieldAddress{&f9},
            FieldAddress{&f10}, FieldAddress{&f11}, FieldAddress{&f12}, FieldAddress{&f13}, FieldAddress{&f14},
            FieldAddress{&f15}, FieldAddress{&f16}, FieldAddress{&f17}, FieldAddress{&f18}, FieldAddress{&f19},
            FieldAddress{&f20}, FieldAddress{&f21}, FieldAddress{&f22}, FieldAddress{&f23}, FieldAddress{&f24},
            FieldAddress{&f25}, FieldAddress{&f26}, FieldAddress{&f27}, FieldAddress{&f28}};
    } else if constexpr (N == 30) {
        const auto &[f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21,
                     f22, f23, f24, f25, f26, f27, f28, f29] = object;
        // A member that is itself a struct fills one entry, and its address is that of the whole
        // member, so hooks inside it are not walked. isSet reports such a member as set unless its
        // type both converts to bool and compares with nullptr. Looking at the inner hooks takes a
        // separate forEach on that member.
        return std::tuple{
            FieldAddress{&f0},  FieldAddress{&f1},  FieldAddress{&f2},  FieldAddress{&f3},  FieldAddress{&f4},
            FieldAddress{&f5},  FieldAddress{&f6},  FieldAddress{&f7},  FieldAddress{&f8},  FieldAddress{&f9},
            FieldAddress{&f10}, FieldAddress{&f11}, FieldAddress{&f12}, FieldAddress{&f13}, FieldAddress{&f14},
            FieldAddress{&f15}, FieldAddress{&f16}, FieldAddress{&f17}, FieldAddress{&f18}, FieldAddress{&f19},
            FieldAddress{&f20}, FieldAddress{&f21}, FieldAddress{&f22}, FieldAddress{&f23}, FieldAddress{&f24},
            FieldAddress{&f25}, FieldAddress{&f26}, FieldAddress{&f27}, FieldAddress{&f28}, FieldAddress{&f29}};
    } else if constexpr (N == 31) {
        const auto &[f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21,
                     f22, f23, f24, f25, f26, f27, f28, f29, f30] = object;
        return std::tuple{FieldAddress{&f0},  FieldAddress{&f1},  FieldAddress{&f2},  FieldAddress{&f3},
                          FieldAddress{&f4},  FieldAddress{&f5},  FieldAddress{&f6},  FieldAddress{&f7},
                          FieldAddress{&f8},  FieldAddress{&f9},  FieldAddress{&f10}, FieldAddress{&f11},
                          FieldAddress{&f12}, FieldAddress{&f13}, FieldAddress{&f14}, FieldAddress{&f15},
                          FieldAddress{&f16}, FieldAddress{&f17}, FieldAddress{&f18}, FieldAddress{&f19},
                          FieldAddress{&f20}, FieldAddress{&f21}, FieldAddress{&f22}, FieldAddress{&f23},
                          FieldAddress{&f24}, FieldAddress{&f25}, FieldAddress{&f26}, FieldAddress{&f27},
                          FieldAddress{&f28}, FieldAddress{&f29}, FieldAddress{&f30}};
    } else if constexpr (N == 32) {
        const auto &[f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21,
                     f22, f23, f24, f25, f26, f27, f28, f29, f30, f31] = object;
        return std::tuple{FieldAddress{&f0},  FieldAddress{&f1},  FieldAddress{&f2},  FieldAddress{&f3},
                          FieldAddress{&f4},  FieldAddress{&f5},  FieldAddress{&f6},  FieldAddress{&f7},
                          FieldAddress{&f8},  FieldAddress{&f9},  FieldAddress{&f10}, FieldAddress{&f11},
                          FieldAddress{&f12}, FieldAddress{&f13}, FieldAddress{&f14}, FieldAddress{&f15},
                          FieldAddress{&f16}, FieldAddress{&f17}, FieldAddress{&f18}, FieldAddress{&f19},
                          FieldAddress{&f20}, FieldAddress{&f21}, FieldAddress{&f22}, FieldAddress{&f23},
                          FieldAddress{&f24}, FieldAddress{&f25}, FieldAddress{&f26}, FieldAddress{&f27},
                          FieldAddress{&f28}, FieldAddress{&f29}, FieldAddress{&f30}, FieldAddress{&f31}};
    } else if constexpr (N == 33) {
        const auto &[f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21,
                     f22, f23, f24, f25, f26, f27, f28, f29, f30, f31, f32] = object;
        return std::tuple{
            FieldAddress{&f0},  FieldAddress{&f1},  FieldAddress{&f2},  FieldAddress{&f3},  FieldAddress{&f4},
            FieldAddress{&f5},  FieldAddress{&f6},  FieldAddress{&f7},  FieldAddress{&f8},  FieldAddress{&f9},
            FieldAddress{&f10}, FieldAddress{&f11}, FieldAddress{&f12}, FieldAddress{&f13}, FieldAddress{&f14},
            FieldAddress{&f15}, FieldAddress{&f16}, FieldAddress{&f17}, FieldAddress{&f18}, FieldAddress{&f19},
            FieldAddress{&f20}, FieldAddress{&f21}, FieldAddress{&f22}, FieldAddress{&f23}, FieldAddress{&f24},
            FieldAddress{&f25}, FieldAddress{&f26}, FieldAddress{&f27}, FieldAddress{&f28}, FieldAddress{&f29},
            FieldAddress{&f30}, FieldAddress{&f31}, FieldAddress{&f32}};
    } else if constexpr (N == 34) {
        const auto &[f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21,
                     f22, f23, f24, f25, f26, f27, f28, f29, f30, f31, f32, f33] = object;
        return std::tuple{
            FieldAddress{&f0},  FieldAddress{&f1},  FieldAddress{&f2},  FieldAddress{&f3},  FieldAddress{&f4},
            FieldAddress{&f5},  FieldAddress{&f6},  FieldAddress{&f7},  FieldAddress{&f8},  FieldAddress{&f9},
            FieldAddress{&f10}, FieldAddress{&f11}, FieldAddress{&f12}, FieldAddress{&f13}, FieldAddress{&f14},
            FieldAddress{&f15}, FieldAddress{&f16}, FieldAddress{&f17}, FieldAddress{&f18}, FieldAddress{&f19},
            FieldAddress{&f20}, FieldAddress{&f21}, FieldAddress{&f22}, FieldAddress{&f23}, FieldAddress{&f24},
            FieldAddress{&f25}, FieldAddress{&f26}, FieldAddress{&f27}, FieldAddress{&f28}, FieldAddress{&f29},
            FieldAddress{&f30}, FieldAddress{&f31}, FieldAddress{&f32}, FieldAddress{&f33}};
    } else if constexpr (N == 35) {
        const auto &[f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21,
                     f22, f23, f24, f25, f26, f27, f28, f29, f30, f31, f32, f33, f34] = object;
        return std::tuple{
            FieldAddress{&f0},  FieldAddress{&f1},  FieldAddress{&f2},  FieldAddress{&f3},  FieldAddress{&f4},
            FieldAddress{&f5},  FieldAddress{&f6},  FieldAddress{&f7},  FieldAddress{&f8},  FieldAddress{&f9},
            FieldAddress{&f10}, FieldAddress{&f11}, FieldAddress{&f12}, FieldAddress{&f13}, FieldAddress{&f14},
            FieldAddress{&f15}, FieldAddress{&f16}, FieldAddress{&f17}, FieldAddress{&f18}, FieldAddress{&f19},
            FieldAddress{&f20}, FieldAddress{&f21}, FieldAddress{&f22}, FieldAddress{&f23}, FieldAddress{&f24},
            FieldAddress{&f25}, FieldAddress{&f26}, FieldAddress{&f27}, FieldAddress{&f28}, FieldAddress{&f29},
            FieldAddress{&f30}, FieldAddress{&f31}, FieldAddress{&f32}, FieldAddress{&f33}, FieldAddress{&f34}};
    } else if constexpr (N == 36) {
        const auto &[f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21,
                     f22, f23, f24, f25, f26, f27, f28, f29, f30, f31, f32, f33, f34, f35] = object;
        // The binding sees the struct's own members, while countFields also counts a base class as
        // one initializer. A struct with 36 fields and an empty base would count as 37 and land in
        // the next branch, where 37 names do not match 36 members and the build stops. The fields
        // and nothing else should therefore make up a hook struct.
        return std::tuple{FieldAddress{&f0},  FieldAddress{&f1},  FieldAddress{&f2},  FieldAddress{&f3},
                          FieldAddress{&f4},  FieldAddress{&f5},  FieldAddress{&f6},  FieldAddress{&f7},
                          FieldAddress{&f8},  FieldAddress{&f9},  FieldAddress{&f10}, FieldAddress{&f11},
                          FieldAddress{&f12}, FieldAddress{&f13}, FieldAddress{&f14}, FieldAddress{&f15},
                          FieldAddress{&f16}, FieldAddress{&f17}, FieldAddress{&f18}, FieldAddress{&f19},
                          FieldAddress{&f20}, FieldAddress{&f21}, FieldAddress{&f22}, FieldAddress{&f23},
                          FieldAddress{&f24}, FieldAddress{&f25}, FieldAddress{&f26}, FieldAddress{&f27},
                          FieldAddress{&f28}, FieldAddress{&f29}, FieldAddress{&f30}, FieldAddress{&f31},
                          FieldAddress{&f32}, FieldAddress{&f33}, FieldAddress{&f34}, FieldAddress{&f35}};
    } else if constexpr (N == 37) {
        const auto &[f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21,
                     f22, f23, f24, f25, f26, f27, f28, f29, f30, f31, f32, f33, f34, f35, f36] = object;
        return std::tuple{
            FieldAddress{&f0},  FieldAddress{&f1},  FieldAddress{&f2},  FieldAddress{&f3},  FieldAddress{&f4},
            FieldAddress{&f5},  FieldAddress{&f6},  FieldAddress{&f7},  FieldAddress{&f8},  FieldAddress{&f9},
            FieldAddress{&f10}, FieldAddress{&f11}, FieldAddress{&f12}, FieldAddress{&f13}, FieldAddress{&f14},
            FieldAddress{&f15}, FieldAddress{&f16}, FieldAddress{&f17}, FieldAddress{&f18}, FieldAddress{&f19},
            FieldAddress{&f20}, FieldAddress{&f21}, FieldAddress{&f22}, FieldAddress{&f23}, FieldAddress{&f24},
            FieldAddress{&f25}, FieldAddress{&f26}, FieldAddress{&f27}, FieldAddress{&f28}, FieldAddress{&f29},
            FieldAddress{&f30}, FieldAddress{&f31}, FieldAddress{&f32}, FieldAddress{&f33}, FieldAddress{&f34},
            FieldAddress{&f35}, FieldAddress{&f36}};
    } else if constexpr (N == 38) {
        const auto &[f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21,
                     f22, f23, f24, f25, f26, f27, f28, f29, f30, f31, f32, f33, f34, f35, f36, f37] = object;
        return std::tuple{
            FieldAddress{&f0},  FieldAddress{&f1},  FieldAddress{&f2},  FieldAddress{&f3},  FieldAddress{&f4},
            FieldAddress{&f5},  FieldAddress{&f6},  FieldAddress{&f7},  FieldAddress{&f8},  FieldAddress{&f9},
            FieldAddress{&f10}, FieldAddress{&f11}, FieldAddress{&f12}, FieldAddress{&f13}, FieldAddress{&f14},
            FieldAddress{&f15}, FieldAddress{&f16}, FieldAddress{&f17}, FieldAddress{&f18}, FieldAddress{&f19},
            FieldAddress{&f20}, FieldAddress{&f21}, FieldAddress{&f22}, FieldAddress{&f23}, FieldAddress{&f24},
            FieldAddress{&f25}, FieldAddress{&f26}, FieldAddress{&f27}, FieldAddress{&f28}, FieldAddress{&f29},
            FieldAddress{&f30}, FieldAddress{&f31}, FieldAddress{&f32}, FieldAddress{&f33}, FieldAddress{&f34},
            FieldAddress{&f35}, FieldAddress{&f36}, FieldAddress{&f37}};
    } else if constexpr (N == 39) {
        const auto &[f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21,
                     f22, f23, f24, f25, f26, f27, f28, f29, f30, f31, f32, f33, f34, f35, f36, f37, f38] = object;
        return std::tuple{
            FieldAddress{&f0},  FieldAddress{&f1},  FieldAddress{&f2},  FieldAddress{&f3},  FieldAddress{&f4},
            FieldAddress{&f5},  FieldAddress{&f6},  FieldAddress{&f7},  FieldAddress{&f8},  FieldAddress{&f9},
            FieldAddress{&f10}, FieldAddress{&f11}, FieldAddress{&f12}, FieldAddress{&f13}, FieldAddress{&f14},
            FieldAddress{&f15}, FieldAddress{&f16}, FieldAddress{&f17}, FieldAddress{&f18}, FieldAddress{&f19},
            FieldAddress{&f20}, FieldAddress{&f21}, FieldAddress{&f22}, FieldAddress{&f23}, FieldAddress{&f24},
            FieldAddress{&f25}, FieldAddress{&f26}, FieldAddress{&f27}, FieldAddress{&f28}, FieldAddress{&f29},
            FieldAddress{&f30}, FieldAddress{&f31}, FieldAddress{&f32}, FieldAddress{&f33}, FieldAddress{&f34},
            FieldAddress{&f35}, FieldAddress{&f36}, FieldAddress{&f37}, FieldAddress{&f38}};
    } else if constexpr (N == 40) {
        const auto &[f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21,
                     f22, f23, f24, f25, f26, f27, f28, f29, f30, f31, f32, f33, f34, f35, f36, f37, f38, f39] = object;
        return std::tuple{
            FieldAddress{&f0},  FieldAddress{&f1},  FieldAddress{&f2},  FieldAddress{&f3},  FieldAddress{&f4},
            FieldAddress{&f5},  FieldAddress{&f6},  FieldAddress{&f7},  FieldAddress{&f8},  FieldAddress{&f9},
            FieldAddress{&f10}, FieldAddress{&f11}, FieldAddress{&f12}, FieldAddress{&f13}, FieldAddress{&f14},
            FieldAddress{&f15}, FieldAddress{&f16}, FieldAddress{&f17}, FieldAddress{&f18}, FieldAddress{&f19},
            FieldAddress{&f20}, FieldAddress{&f21}, FieldAddress{&f22}, FieldAddress{&f23}, FieldAddress{&f24},
            FieldAddress{&f25}, FieldAddress{&f26}, FieldAddress{&f27}, FieldAddress{&f28}, FieldAddress{&f29},
            FieldAddress{&f30}, FieldAddress{&f31}, FieldAddress{&f32}, FieldAddress{&f33}, FieldAddress{&f34},
            FieldAddress{&f35}, FieldAddress{&f36}, FieldAddress{&f37}, FieldAddress{&f38}, FieldAddress{&f39}};
    } else if constexpr (N == 41) {
        const auto &[f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21,
                     f22, f23, f24, f25, f26, f27, f28, f29, f30, f31, f32, f33, f34, f35, f36, f37, f38, f39, f40] =
            object;
        return std::tuple{
            FieldAddress{&f0},  FieldAddress{&f1},  FieldAddress{&f2},  FieldAddress{&f3},  FieldAddress{&f4},
            FieldAddress{&f5},  FieldAddress{&f6},  FieldAddress{&f7},  FieldAddress{&f8},  FieldAddress{&f9},
            FieldAddress{&f10}, FieldAddress{&f11}, FieldAddress{&f12}, FieldAddress{&f13}, FieldAddress{&f14},
            FieldAddress{&f15}, FieldAddress{&f16}, FieldAddress{&f17}, FieldAddress{&f18}, FieldAddress{&f19},
            FieldAddress{&f20}, FieldAddress{&f21}, FieldAddress{&f22}, FieldAddress{&f23}, FieldAddress{&f24},
            FieldAddress{&f25}, FieldAddress{&f26}, FieldAddress{&f27}, FieldAddress{&f28}, FieldAddress{&f29},
            FieldAddress{&f30}, FieldAddress{&f31}, FieldAddress{&f32}, FieldAddress{&f33}, FieldAddress{&f34},
            FieldAddress{&f35}, FieldAddress{&f36}, FieldAddress{&f37}, FieldAddress{&f38}, FieldAddress{&f39},
            FieldAddress{&f40}};
    } else if constexpr (N == 42) {
        const auto &[f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21,
                     f22, f23, f24, f25, f26, f27, f28, f29, f30, f31, f32, f33, f34, f35, f36, f37, f38, f39, f40,
                     f41] = object;
        return std::tuple{
            FieldAddress{&f0},  FieldAddress{&f1},  FieldAddress{&f2},  FieldAddress{&f3},  FieldAddress{&f4},
            FieldAddress{&f5},  FieldAddress{&f6},  FieldAddress{&f7},  FieldAddress{&f8},  FieldAddress{&f9},
            FieldAddress{&f10}, FieldAddress{&f11}, FieldAddress{&f12}, FieldAddress{&f13}, FieldAddress{&f14},
            FieldAddress{&f15}, FieldAddress{&f16}, FieldAddress{&f17}, FieldAddress{&f18}, FieldAddress{&f19},
            FieldAddress{&f20}, FieldAddress{&f21}, FieldAddress{&f22}, FieldAddress{&f23}, FieldAddress{&f24},
            FieldAddress{&f25}, FieldAddress{&f26}, FieldAddress{&f27}, FieldAddress{&f28}, FieldAddress{&f29},
            FieldAddress{&f30}, FieldAddress{&f31}, FieldAddress{&f32}, FieldAddress{&f33}, FieldAddress{&f34},
            FieldAddress{&f35}, FieldAddress{&f36}, FieldAddress{&f37}, FieldAddress{&f38}, FieldAddress{&f39},
            FieldAddress{&f40}, FieldAddress{&f41}};
    } else if constexpr (N == 43) {
        const auto &[f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21,
                     f22, f23, f24, f25, f26, f27, f28, f29, f30, f31, f32, f33, f34, f35, f36, f37, f38, f39, f40, f41,
                     f42] = object;
        return std::tuple{
            FieldAddress{&f0},  FieldAddress{&f1},  FieldAddress{&f2},  FieldAddress{&f3},  FieldAddress{&f4},
            FieldAddress{&f5},  FieldAddress{&f6},  FieldAddress{&f7},  FieldAddress{&f8},  FieldAddress{&f9},
            FieldAddress{&f10}, FieldAddress{&f11}, FieldAddress{&f12}, FieldAddress{&f13}, FieldAddress{&f14},
            FieldAddress{&f15}, FieldAddress{&f16}, FieldAddress{&f17}, FieldAddress{&f18}, FieldAddress{&f19},
            FieldAddress{&f20}, FieldAddress{&f21}, FieldAddress{&f22}, FieldAddress{&f23}, FieldAddress{&f24},
            FieldAddress{&f25}, FieldAddress{&f26}, FieldAddress{&f27}, FieldAddress{&f28}, FieldAddress{&f29},
            FieldAddress{&f30}, FieldAddress{&f31}, FieldAddress{&f32}, FieldAddress{&f33}, FieldAddress{&f34},
            FieldAddress{&f35}, FieldAddress{&f36}, FieldAddress{&f37}, FieldAddress{&f38}, FieldAddress{&f39},
            FieldAddress{&f40}, FieldAddress{&f41}, FieldAddress{&f42}};
    } else if constexpr (N == 44) {
        const auto &[f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21,
                     f22, f23, f24, f25, f26, f27, f28, f29, f30, f31, f32, f33, f34, f35, f36, f37, f38, f39, f40, f41,
                     f42, f43] = object;
        return std::tuple{
            FieldAddress{&f0},  FieldAddress{&f1},  FieldAddress{&f2},  FieldAddress{&f3},  FieldAddress{&f4},
            FieldAddress{&f5},  FieldAddress{&f6},  FieldAddress{&f7},  FieldAddress{&f8},  FieldAddress{&f9},
            FieldAddress{&f10}, FieldAddress{&f11}, FieldAddress{&f12}, FieldAddress{&f13}, FieldAddress{&f14},
            FieldAddress{&f15}, FieldAddress{&f16}, FieldAddress{&f17}, FieldAddress{&f18}, FieldAddress{&f19},
            FieldAddress{&f20}, FieldAddress{&f21}, FieldAddress{&f22}, FieldAddress{&f23}, FieldAddress{&f24},
            FieldAddress{&f25}, FieldAddress{&f26}, FieldAddress{&f27}, FieldAddress{&f28}, FieldAddress{&f29},
            FieldAddress{&f30}, FieldAddress{&f31}, FieldAddress{&f32}, FieldAddress{&f33}, FieldAddress{&f34},
            FieldAddress{&f35}, FieldAddress{&f36}, FieldAddress{&f37}, FieldAddress{&f38}, FieldAddress{&f39},
            FieldAddress{&f40}, FieldAddress{&f41}, FieldAddress{&f42}, FieldAddress{&f43}};
    } else if constexpr (N == 45) {
        const auto &[f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21,
                     f22, f23, f24, f25, f26, f27, f28, f29, f30, f31, f32, f33, f34, f35, f36, f37, f38, f39, f40, f41,
                     f42, f43, f44] = object;
        return std::tuple{
            FieldAddress{&f0},  FieldAddress{&f1},  FieldAddress{&f2},  FieldAddress{&f3},  FieldAddress{&f4},
            FieldAddress{&f5},  FieldAddress{&f6},  FieldAddress{&f7},  FieldAddress{&f8},  FieldAddress{&f9},
            FieldAddress{&f10}, FieldAddress{&f11}, FieldAddress{&f12}, FieldAddress{&f13}, FieldAddress{&f14},
            FieldAddress{&f15}, FieldAddress{&f16}, FieldAddress{&f17}, FieldAddress{&f18}, FieldAddress{&f19},
            FieldAddress{&f20}, FieldAddress{&f21}, FieldAddress{&f22}, FieldAddress{&f23}, FieldAddress{&f24},
            FieldAddress{&f25}, FieldAddress{&f26}, FieldAddress{&f27}, FieldAddress{&f28}, FieldAddress{&f29},
            FieldAddress{&f30}, FieldAddress{&f31}, FieldAddress{&f32}, FieldAddress{&f33}, FieldAddress{&f34},
            FieldAddress{&f35}, FieldAddress{&f36}, FieldAddress{&f37}, FieldAddress{&f38}, FieldAddress{&f39},
            FieldAddress{&f40}, FieldAddress{&f41}, FieldAddress{&f42}, FieldAddress{&f43}, FieldAddress{&f44}};
    } else if constexpr (N == 46) {
        const auto &[f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21,
                     f22, f23, f24, f25, f26, f27, f28, f29, f30, f31, f32, f33, f34, f35, f36, f37, f38, f39, f40, f41,
                     f42, f43, f44, f45] = object;
        return std::tuple{
            FieldAddress{&f0},  FieldAddress{&f1},  FieldAddress{&f2},  FieldAddress{&f3},  FieldAddress{&f4},
            FieldAddress{&f5},  FieldAddress{&f6},  FieldAddress{&f7},  FieldAddress{&f8},  FieldAddress{&f9},
            FieldAddress{&f10}, FieldAddress{&f11}, FieldAddress{&f12}, FieldAddress{&f13}, FieldAddress{&f14},
            FieldAddress{&f15}, FieldAddress{&f16}, FieldAddress{&f17}, FieldAddress{&f18}, FieldAddress{&f19},
            FieldAddress{&f20}, FieldAddress{&f21}, FieldAddress{&f22}, FieldAddress{&f23}, FieldAddress{&f24},
            FieldAddress{&f25}, FieldAddress{&f26}, FieldAddress{&f27}, FieldAddress{&f28}, FieldAddress{&f29},
            FieldAddress{&f30}, FieldAddress{&f31}, FieldAddress{&f32}, FieldAddress{&f33}, FieldAddress{&f34},
            FieldAddress{&f35}, FieldAddress{&f36}, FieldAddress{&f37}, FieldAddress{&f38}, FieldAddress{&f39},
            FieldAddress{&f40}, FieldAddress{&f41}, FieldAddress{&f42}, FieldAddress{&f43}, FieldAddress{&f44},
            FieldAddress{&f45}};
    } else if constexpr (N == 47) {
        const auto &[f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21,
                     f22, f23, f24, f25, f26, f27, f28, f29, f30, f31, f32, f33, f34, f35, f36, f37, f38, f39, f40, f41,
                     f42, f43, f44, f45, f46] = object;
        // A structured binding needs access to the members it names. The aggregate check in count
        // covers this, because an aggregate has no private or protected direct data members.
        return std::tuple{
            FieldAddress{&f0},  FieldAddress{&f1},  FieldAddress{&f2},  FieldAddress{&f3},  FieldAddress{&f4},
            FieldAddress{&f5},  FieldAddress{&f6},  FieldAddress{&f7},  FieldAddress{&f8},  FieldAddress{&f9},
            FieldAddress{&f10}, FieldAddress{&f11}, FieldAddress{&f12}, FieldAddress{&f13}, FieldAddress{&f14},
            FieldAddress{&f15}, FieldAddress{&f16}, FieldAddress{&f17}, FieldAddress{&f18}, FieldAddress{&f19},
            FieldAddress{&f20}, FieldAddress{&f21}, FieldAddress{&f22}, FieldAddress{&f23}, FieldAddress{&f24},
            FieldAddress{&f25}, FieldAddress{&f26}, FieldAddress{&f27}, FieldAddress{&f28}, FieldAddress{&f29},
            FieldAddress{&f30}, FieldAddress{&f31}, FieldAddress{&f32}, FieldAddress{&f33}, FieldAddress{&f34},
            FieldAddress{&f35}, FieldAddress{&f36}, FieldAddress{&f37}, FieldAddress{&f38}, FieldAddress{&f39},
            FieldAddress{&f40}, FieldAddress{&f41}, FieldAddress{&f42}, FieldAddress{&f43}, FieldAddress{&f44},
            FieldAddress{&f45}, FieldAddress{&f46}};
    } else if constexpr (N == 48) {
        const auto &[f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21,
                     f22, f23, f24, f25, f26, f27, f28, f29, f30, f31, f32, f33, f34, f35, f36, f37, f38, f39, f40, f41,
                     f42, f43, f44, f45, f46, f47] = object;
        return std::tuple{
            FieldAddress{&f0},  FieldAddress{&f1},  FieldAddress{&f2},  FieldAddress{&f3},  FieldAddress{&f4},
            FieldAddress{&f5},  FieldAddress{&f6},  FieldAddress{&f7},  FieldAddress{&f8},  FieldAddress{&f9},
            FieldAddress{&f10}, FieldAddress{&f11}, FieldAddress{&f12}, FieldAddress{&f13}, FieldAddress{&f14},
            FieldAddress{&f15}, FieldAddress{&f16}, FieldAddress{&f17}, FieldAddress{&f18}, FieldAddress{&f19},
            FieldAddress{&f20}, FieldAddress{&f21}, FieldAddress{&f22}, FieldAddress{&f23}, FieldAddress{&f24},
            FieldAddress{&f25}, FieldAddress{&f26}, FieldAddress{&f27}, FieldAddress{&f28}, FieldAddress{&f29},
            FieldAddress{&f30}, FieldAddress{&f31}, FieldAddress{&f32}, FieldAddress{&f33}, FieldAddress{&f34},
            FieldAddress{&f35}, FieldAddress{&f36}, FieldAddress{&f37}, FieldAddress{&f38}, FieldAddress{&f39},
            FieldAddress{&f40}, FieldAddress{&f41}, FieldAddress{&f42}, FieldAddress{&f43}, FieldAddress{&f44},
            FieldAddress{&f45}, FieldAddress{&f46}, FieldAddress{&f47}};
    } else if constexpr (N == 49) {
        const auto &[f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21,
                     f22, f23, f24, f25, f26, f27, f28, f29, f30, f31, f32, f33, f34, f35, f36, f37, f38, f39, f40, f41,
                     f42, f43, f44, f45, f46, f47, f48] = object;
        return std::tuple{
            FieldAddress{&f0},  FieldAddress{&f1},  FieldAddress{&f2},  FieldAddress{&f3},  FieldAddress{&f4},
            FieldAddress{&f5},  FieldAddress{&f6},  FieldAddress{&f7},  FieldAddress{&f8},  FieldAddress{&f9},
            FieldAddress{&f10}, FieldAddress{&f11}, FieldAddress{&f12}, FieldAddress{&f13}, FieldAddress{&f14},
            FieldAddress{&f15}, FieldAddress{&f16}, FieldAddress{&f17}, FieldAddress{&f18}, FieldAddress{&f19},
            FieldAddress{&f20}, FieldAddress{&f21}, FieldAddress{&f22}, FieldAddress{&f23}, FieldAddress{&f24},
            FieldAddress{&f25}, FieldAddress{&f26}, FieldAddress{&f27}, FieldAddress{&f28}, FieldAddress{&f29},
            FieldAddress{&f30}, FieldAddress{&f31}, FieldAddress{&f32}, FieldAddress{&f33}, FieldAddress{&f34},
            FieldAddress{&f35}, FieldAddress{&f36}, FieldAddress{&f37}, FieldAddress{&f38}, FieldAddress{&f39},
            FieldAddress{&f40}, FieldAddress{&f41}, FieldAddress{&f42}, FieldAddress{&f43}, FieldAddress{&f44},
            FieldAddress{&f45}, FieldAddress{&f46}, FieldAddress{&f47}, FieldAddress{&f48}};
    } else if constexpr (N == 50) {
        const auto &[f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21,
                     f22, f23, f24, f25, f26, f27, f28, f29, f30, f31, f32, f33, f34, f35, f36, f37, f38, f39, f40, f41,
                     f42, f43, f44, f45, f46, f47, f48, f49] = object;
        return std::tuple{
            FieldAddress{&f0},  FieldAddress{&f1},  FieldAddress{&f2},  FieldAddress{&f3},  FieldAddress{&f4},
            FieldAddress{&f5},  FieldAddress{&f6},  FieldAddress{&f7},  FieldAddress{&f8},  FieldAddress{&f9},
            FieldAddress{&f10}, FieldAddress{&f11}, FieldAddress{&f12}, FieldAddress{&f13}, FieldAddress{&f14},
            FieldAddress{&f15}, FieldAddress{&f16}, FieldAddress{&f17}, FieldAddress{&f18}, FieldAddress{&f19},
            FieldAddress{&f20}, FieldAddress{&f21}, FieldAddress{&f22}, FieldAddress{&f23}, FieldAddress{&f24},
            FieldAddress{&f25}, FieldAddress{&f26}, FieldAddress{&f27}, FieldAddress{&f28}, FieldAddress{&f29},
            FieldAddress{&f30}, FieldAddress{&f31}, FieldAddress{&f32}, FieldAddress{&f33}, FieldAddress{&f34},
            FieldAddress{&f35}, FieldAddress{&f36}, FieldAddress{&f37}, FieldAddress{&f38}, FieldAddress{&f39},
            FieldAddress{&f40}, FieldAddress{&f41}, FieldAddress{&f42}, FieldAddress{&f43}, FieldAddress{&f44},
            FieldAddress{&f45}, FieldAddress{&f46}, FieldAddress{&f47}, FieldAddress{&f48}, FieldAddress{&f49}};
    } else if constexpr (N == 51) {
        const auto &[f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21,
                     f22, f23, f24, f25, f26, f27, f28, f29, f30, f31, f32, f33, f34, f35, f36, f37, f38, f39, f40, f41,
                     f42, f43, f44, f45, f46, f47, f48, f49, f50] = object;
        return std::tuple{
            FieldAddress{&f0},  FieldAddress{&f1},  FieldAddress{&f2},  FieldAddress{&f3},  FieldAddress{&f4},
            FieldAddress{&f5},  FieldAddress{&f6},  FieldAddress{&f7},  FieldAddress{&f8},  FieldAddress{&f9},
            FieldAddress{&f10}, FieldAddress{&f11}, FieldAddress{&f12}, FieldAddress{&f13}, FieldAddress{&f14},
            FieldAddress{&f15}, FieldAddress{&f16}, FieldAddress{&f17}, FieldAddress{&f18}, FieldAddress{&f19},
            FieldAddress{&f20}, FieldAddress{&f21}, FieldAddress{&f22}, FieldAddress{&f23}, FieldAddress{&f24},
            FieldAddress{&f25}, FieldAddress{&f26}, FieldAddress{&f27}, FieldAddress{&f28}, FieldAddress{&f29},
            FieldAddress{&f30}, FieldAddress{&f31}, FieldAddress{&f32}, FieldAddress{&f33}, FieldAddress{&f34},
            FieldAddress{&f35}, FieldAddress{&f36}, FieldAddress{&f37}, FieldAddress{&f38}, FieldAddress{&f39},
            FieldAddress{&f40}, FieldAddress{&f41}, FieldAddress{&f42}, FieldAddress{&f43}, FieldAddress{&f44},
            FieldAddress{&f45}, FieldAddress{&f46}, FieldAddress{&f47}, FieldAddress{&f48}, FieldAddress{&f49},
            FieldAddress{&f50}};
    } else if constexpr (N == 52) {
        const auto &[f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21,
                     f22, f23, f24, f25, f26, f27, f28, f29, f30, f31, f32, f33, f34, f35, f36, f37, f38, f39, f40, f41,
                     f42, f43, f44, f45, f46, f47, f48, f49, f50, f51] = object;
        return std::tuple{
            FieldAddress{&f0},  FieldAddress{&f1},  FieldAddress{&f2},  FieldAddress{&f3},  FieldAddress{&f4},
            FieldAddress{&f5},  FieldAddress{&f6},  FieldAddress{&f7},  FieldAddress{&f8},  FieldAddress{&f9},
            FieldAddress{&f10}, FieldAddress{&f11}, FieldAddress{&f12}, FieldAddress{&f13}, FieldAddress{&f14},
            FieldAddress{&f15}, FieldAddress{&f16}, FieldAddress{&f17}, FieldAddress{&f18}, FieldAddress{&f19},
            FieldAddress{&f20}, FieldAddress{&f21}, FieldAddress{&f22}, FieldAddress{&f23}, FieldAddress{&f24},
            FieldAddress{&f25}, FieldAddress{&f26}, FieldAddress{&f27}, FieldAddress{&f28}, FieldAddress{&f29},
            FieldAddress{&f30}, FieldAddress{&f31}, FieldAddress{&f32}, FieldAddress{&f33}, FieldAddress{&f34},
            FieldAddress{&f35}, FieldAddress{&f36}, FieldAddress{&f37}, FieldAddress{&f38}, FieldAddress{&f39},
            FieldAddress{&f40}, FieldAddress{&f41}, FieldAddress{&f42}, FieldAddress{&f43}, FieldAddress{&f44},
            FieldAddress{&f45}, FieldAddress{&f46}, FieldAddress{&f47}, FieldAddress{&f48}, FieldAddress{&f49},
            FieldAddress{&f50}, FieldAddress{&f51}};
    } else if constexpr (N == 53) {
        const auto &[f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21,
                     f22, f23, f24, f25, f26, f27, f28, f29, f30, f31, f32, f33, f34, f35, f36, f37, f38, f39, f40, f41,
                     f42, f43, f44, f45, f46, f47, f48, f49, f50, f51, f52] = object;
        return std::tuple{
            FieldAddress{&f0},  FieldAddress{&f1},  FieldAddress{&f2},  FieldAddress{&f3},  FieldAddress{&f4},
            FieldAddress{&f5},  FieldAddress{&f6},  FieldAddress{&f7},  FieldAddress{&f8},  FieldAddress{&f9},
            FieldAddress{&f10}, FieldAddress{&f11}, FieldAddress{&f12}, FieldAddress{&f13}, FieldAddress{&f14},
            FieldAddress{&f15}, FieldAddress{&f16}, FieldAddress{&f17}, FieldAddress{&f18}, FieldAddress{&f19},
            FieldAddress{&f20}, FieldAddress{&f21}, FieldAddress{&f22}, FieldAddress{&f23}, FieldAddress{&f24},
            FieldAddress{&f25}, FieldAddress{&f26}, FieldAddress{&f27}, FieldAddress{&f28}, FieldAddress{&f29},
            FieldAddress{&f30}, FieldAddress{&f31}, FieldAddress{&f32}, FieldAddress{&f33}, FieldAddress{&f34},
            FieldAddress{&f35}, FieldAddress{&f36}, FieldAddress{&f37}, FieldAddress{&f38}, FieldAddress{&f39},
            FieldAddress{&f40}, FieldAddress{&f41}, FieldAddress{&f42}, FieldAddress{&f43}, FieldAddress{&f44},
            FieldAddress{&f45}, FieldAddress{&f46}, FieldAddress{&f47}, FieldAddress{&f48}, FieldAddress{&f49},
            FieldAddress{&f50}, FieldAddress{&f51}, FieldAddress{&f52}};
    } else if constexpr (N == 54) {
        const auto &[f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21,
                     f22, f23, f24, f25, f26, f27, f28, f29, f30, f31, f32, f33, f34, f35, f36, f37, f38, f39, f40, f41,
                     f42, f43, f44, f45, f46, f47, f48, f49, f50, f51, f52, f53] = object;
        return std::tuple{
            FieldAddress{&f0},  FieldAddress{&f1},  FieldAddress{&f2},  FieldAddress{&f3},  FieldAddress{&f4},
            FieldAddress{&f5},  FieldAddress{&f6},  FieldAddress{&f7},  FieldAddress{&f8},  FieldAddress{&f9},
            FieldAddress{&f10}, FieldAddress{&f11}, FieldAddress{&f12}, FieldAddress{&f13}, FieldAddress{&f14},
            FieldAddress{&f15}, FieldAddress{&f16}, FieldAddress{&f17}, FieldAddress{&f18}, FieldAddress{&f19},
            FieldAddress{&f20}, FieldAddress{&f21}, FieldAddress{&f22}, FieldAddress{&f23}, FieldAddress{&f24},
            FieldAddress{&f25}, FieldAddress{&f26}, FieldAddress{&f27}, FieldAddress{&f28}, FieldAddress{&f29},
            FieldAddress{&f30}, FieldAddress{&f31}, FieldAddress{&f32}, FieldAddress{&f33}, FieldAddress{&f34},
            FieldAddress{&f35}, FieldAddress{&f36}, FieldAddress{&f37}, FieldAddress{&f38}, FieldAddress{&f39},
            FieldAddress{&f40}, FieldAddress{&f41}, FieldAddress{&f42}, FieldAddress{&f43}, FieldAddress{&f44},
            FieldAddress{&f45}, FieldAddress{&f46}, FieldAddress{&f47}, FieldAddress{&f48}, FieldAddress{&f49},
            FieldAddress{&f50}, FieldAddress{&f51}, FieldAddress{&f52}, FieldAddress{&f53}};
    } else if constexpr (N == 55) {
        const auto &[f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21,
                     f22, f23, f24, f25, f26, f27, f28, f29, f30, f31, f32, f33, f34, f35, f36, f37, f38, f39, f40, f41,
                     f42, f43, f44, f45, f46, f47, f48, f49, f50, f51, f52, f53, f54] = object;
        return std::tuple{
            FieldAddress{&f0},  FieldAddress{&f1},  FieldAddress{&f2},  FieldAddress{&f3},  FieldAddress{&f4},
            FieldAddress{&f5},  FieldAddress{&f6},  FieldAddress{&f7},  FieldAddress{&f8},  FieldAddress{&f9},
            FieldAddress{&f10}, FieldAddress{&f11}, FieldAddress{&f12}, FieldAddress{&f13}, FieldAddress{&f14},
            FieldAddress{&f15}, FieldAddress{&f16}, FieldAddress{&f17}, FieldAddress{&f18}, FieldAddress{&f19},
            FieldAddress{&f20}, FieldAddress{&f21}, FieldAddress{&f22}, FieldAddress{&f23}, FieldAddress{&f24},
            FieldAddress{&f25}, FieldAddress{&f26}, FieldAddress{&f27}, FieldAddress{&f28}, FieldAddress{&f29},
            FieldAddress{&f30}, FieldAddress{&f31}, FieldAddress{&f32}, FieldAddress{&f33}, FieldAddress{&f34},
            FieldAddress{&f35}, FieldAddress{&f36}, FieldAddress{&f37}, FieldAddress{&f38}, FieldAddress{&f39},
            FieldAddress{&f40}, FieldAddress{&f41}, FieldAddress{&f42}, FieldAddress{&f43}, FieldAddress{&f44},
            FieldAddress{&f45}, FieldAddress{&f46}, FieldAddress{&f47}, FieldAddress{&f48}, FieldAddress{&f49},
            FieldAddress{&f50}, FieldAddress{&f51}, FieldAddress{&f52}, FieldAddress{&f53}, FieldAddress{&f54}};
    } else if constexpr (N == 56) {
        const auto &[f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21,
                     f22, f23, f24, f25, f26, f27, f28, f29, f30, f31, f32, f33, f34, f35, f36, f37, f38, f39, f40, f41,
                     f42, f43, f44, f45, f46, f47, f48, f49, f50, f51, f52, f53, f54, f55] = object;
        // The last size, with f55 at index 55. A branch for 57 fields would follow this one, with
        // f56 added to both lists. Such a branch has no effect on forEach until kMaxFields rises
        // too, because count refuses the struct first.
        return std::tuple{
            FieldAddress{&f0},  FieldAddress{&f1},  FieldAddress{&f2},  FieldAddress{&f3},  FieldAddress{&f4},
            FieldAddress{&f5},  FieldAddress{&f6},  FieldAddress{&f7},  FieldAddress{&f8},  FieldAddress{&f9},
            FieldAddress{&f10}, FieldAddress{&f11}, FieldAddress{&f12}, FieldAddress{&f13}, FieldAddress{&f14},
            FieldAddress{&f15}, FieldAddress{&f16}, FieldAddress{&f17}, FieldAddress{&f18}, FieldAddress{&f19},
            FieldAddress{&f20}, FieldAddress{&f21}, FieldAddress{&f22}, FieldAddress{&f23}, FieldAddress{&f24},
            FieldAddress{&f25}, FieldAddress{&f26}, FieldAddress{&f27}, FieldAddress{&f28}, FieldAddress{&f29},
            FieldAddress{&f30}, FieldAddress{&f31}, FieldAddress{&f32}, FieldAddress{&f33}, FieldAddress{&f34},
            FieldAddress{&f35}, FieldAddress{&f36}, FieldAddress{&f37}, FieldAddress{&f38}, FieldAddress{&f39},
            FieldAddress{&f40}, FieldAddress{&f41}, FieldAddress{&f42}, FieldAddress{&f43}, FieldAddress{&f44},
            FieldAddress{&f45}, FieldAddress{&f46}, FieldAddress{&f47}, FieldAddress{&f48}, FieldAddress{&f49},
            FieldAddress{&f50}, FieldAddress{&f51}, FieldAddress{&f52}, FieldAddress{&f53}, FieldAddress{&f54},
            FieldAddress{&f55}};
    }
}

// Makes the compiler spell out a template argument. Address is a FieldAddress value, and each
// different field address gives a different instantiation with its own signature text. Being
// consteval, it runs during compilation, where the address is just a value to print and nothing is
// loaded through it.
template <auto Address> consteval std::string_view prettyName()
{
    // __PRETTY_FUNCTION__ is a compiler extension and not standard C++. Inside a template it holds
    // the signature along with the template arguments, here the address written as text. It names
    // an array with static storage, so the returned view, and any piece cut from it, stays valid
    // for the whole run.
    return __PRETTY_FUNCTION__;
}

// "… {(& fieldNameSource<X>.X::name)} …": the text between the last "::" and the closing ")}".
consteval std::string_view fieldNameIn(std::string_view pretty)
{
    // The search runs from the back because the text before the argument's end, such as the field
    // type inside FieldAddress<...>, can contain brackets of its own. The form quoted above is a
    // precondition: both markers must be present, and a compiler that writes a member's address in
    // another way would need other markers here.
    const std::size_t end = pretty.rfind(")}");
    // Passing end caps the search, so a "::" printed after the argument, for example in the name
    // of a std type, is not picked up. Going backwards from there, the first match is the one
    // right before the member's name; the earlier ones in namespaces and in field types such as
    // std::function lie further left.
    const std::size_t start = pretty.rfind("::", end);
    // The 2 steps over the two colons. Taking just "{(& fieldNameSource<X>.X::name)}" as the text,
    // ")}" is found at 30 and "::" at 24, so the piece starts at 26 and is 30 - 24 - 2 = 4
    // characters long: "name". The result is a slice of a longer string with no terminator after
    // it, so users must go by its size and not treat data() as a C string.
    return pretty.substr(start + 2, end - start - 2);
}

template <class T, std::size_t I> consteval std::string_view fieldName()
{
    // Read it from the inside out: the count selects a branch, the binding on fieldNameSource<T>
    // gives the addresses, std::get<I> picks one as the template argument, and the parser cuts the
    // name from the resulting text. The address of a member of an extern object is a constant
    // expression although its value is unknown, and C++20 allows such a subobject address as a
    // template argument. Reading the field's value here would not compile.
    return fieldNameIn(prettyName<std::get<I>(fieldAddresses<countFields<T>()>(fieldNameSource<T>))>());
}

// Sorts fields into hooks and plain values by the expressions their type allows, not by a list of
// types. Both expressions must be valid: bool and int convert to bool but do not compare with
// nullptr, so a flag that is false or a counter at 0 is not mistaken for a missing hook. Smart
// pointers and function pointers satisfy both and are tested the same way as std::function.
template <class F> bool isSet(const F &value)
{
    // std::function and the pointers test as bool; a text or a list that compares with nullptr is not a hook.
    if constexpr (requires {
                      static_cast<bool>(value);
                      value == nullptr;
                  }) {
        // The cast is written out because std::function and the smart pointers declare their bool
        // conversion explicit, which a plain return would not use. A const char * field also comes
        // this way: null gives false, while a pointer to an empty text gives true.
        return static_cast<bool>(value);
    } else {
        // An empty std::string or std::vector ends up here and counts as set, since neither
        // converts to bool. For such types the branch has to be chosen at compile time, because
        // the cast above would not compile for them.
        return true; // not a hook: a plain value is always there
    }
}

} // namespace detail

// The count for use outside detail, and the gate in front of the probing: its checks turn an
// unsuitable struct into a readable compile error. The result is a constant, so a caller can also
// use it as a template argument or compare it in a static_assert.
template <class T> consteval std::size_t count()
{
    // A class with constructors would answer the probes in countFields through those constructors
    // and not field by field. With a constructor of two parameters, a class of five members could
    // accept two initializers, and the number would say nothing about its fields.
    static_assert(std::is_aggregate_v<T>, "a hook struct is an aggregate");
    // Has to be constexpr, since the check below cannot use a value that is known only at run
    // time.
    constexpr std::size_t n = detail::countFields<T>();
    // Catches the 57 that countFields gives when it stops at the limit. The message names the
    // constant, but the new size also needs its own branch in fieldAddresses.
    static_assert(n <= kMaxFields, "raise kMaxFields");
    return n;
}

// Calls visit(name, set) for each field in declaration order; a field is set unless it is an empty
// std::function or a null pointer.
template <class T, class Visit> void forEach(const T &hooks, Visit &&visit)
{
    // Must be a constant, because it is a template argument of fieldAddresses and the length of
    // the index sequence. T is deduced from a const T & parameter, so it is the plain struct type
    // without const, the same type the probes and fieldNameSource are built on.
    constexpr std::size_t n = count<T>();
    // Taken once, before the first visit, and from the caller's struct itself. The tuple is local
    // to this call, so its pointers are used while the hooks reference is still valid.
    const auto addresses = detail::fieldAddresses<n>(hooks);
    // The lambda turns the index sequence into a pack that selects both a name and an address. The
    // comma fold runs left to right, which gives declaration order, and each field is tested just
    // before its own visit. Return values of visit are dropped, so they cannot end the walk early.
    // visit is called as an lvalue and not forwarded, because it is used once per field. With
    // onOpen assigned, a null int *target and an int limit of 0, the calls are ("onOpen", true),
    // ("target", false) and ("limit", true).
    [&]<std::size_t... I>(std::index_sequence<I...>)
    {
        (visit(detail::fieldName<T, I>(), detail::isSet(*std::get<I>(addresses).address)), ...);
    }
    (std::make_index_sequence<n>{});
}

} // namespace vesk::hook_fields
