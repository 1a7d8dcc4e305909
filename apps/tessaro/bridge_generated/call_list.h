#pragma once

// The form of App's lists of core calls (one list per module, in
// api/<module>.h). One entry declares a call everywhere on this side: the
// free function `module::function`, the VeltoBridgeApi method and its
// VeltoBridgeApiImpl override, which writes the arguments in wire order.
//
//   X(module, function, method, Result, arguments...)
//
//   module, function   as in the function table (wire_codec/function_table.h),
//                      which gives the number and the error decoder
//   method             the VeltoBridgeApi method: module and function in lowerCamel
//   Result             the decoded result type (void: none)
//   arguments          in wire order, each one of
//     ARG(Type, name)      passed by the caller and written as it is
//     PRESENT(Type, name)  passed by the caller as Type, written as an optional
//                          value that is always present
//     FIXED(Type, value)   not passed: the call always writes Type{value};
//                          FIXED(Type) writes Type{} (for an optional, absent)
//
// A type with a comma in it needs an alias first. Types are written as they
// read in any namespace (bridge::ItemSummary), because the free functions live
// in the module's namespace.

#include <QCoro/QCoroTask>
#include <optional>
#include <utility>

// ---- a for-each over macro arguments (up to 64 of them)

#define TESSARO_PP_PARENS ()
#define TESSARO_PP_EXPAND(...) \
    TESSARO_PP_EXPAND3(TESSARO_PP_EXPAND3(TESSARO_PP_EXPAND3(TESSARO_PP_EXPAND3(__VA_ARGS__))))
#define TESSARO_PP_EXPAND3(...) \
    TESSARO_PP_EXPAND2(TESSARO_PP_EXPAND2(TESSARO_PP_EXPAND2(TESSARO_PP_EXPAND2(__VA_ARGS__))))
#define TESSARO_PP_EXPAND2(...) \
    TESSARO_PP_EXPAND1(TESSARO_PP_EXPAND1(TESSARO_PP_EXPAND1(TESSARO_PP_EXPAND1(__VA_ARGS__))))
#define TESSARO_PP_EXPAND1(...) __VA_ARGS__
#define TESSARO_PP_FOR_EACH(m, ...) \
    __VA_OPT__(TESSARO_PP_EXPAND(TESSARO_PP_FOR_EACH_STEP(m, __VA_ARGS__)))
#define TESSARO_PP_FOR_EACH_STEP(m, first, ...) \
    m(first) __VA_OPT__(TESSARO_PP_FOR_EACH_AGAIN TESSARO_PP_PARENS(m, __VA_ARGS__))
#define TESSARO_PP_FOR_EACH_AGAIN() TESSARO_PP_FOR_EACH_STEP
#define TESSARO_PP_DROP_FIRST(...) TESSARO_PP_DROP_FIRST_(__VA_ARGS__)
#define TESSARO_PP_DROP_FIRST_(first, ...) __VA_ARGS__

// ---- the three readings of an argument: each gives ", piece" or nothing

// The parameter of the free function and of the method.
#define TESSARO_CALL_PARAM(a) TESSARO_CALL_PARAM_##a
#define TESSARO_CALL_PARAM_ARG(Type, name) , Type name
#define TESSARO_CALL_PARAM_PRESENT(Type, name) , Type name
#define TESSARO_CALL_PARAM_FIXED(...)

// What the free function hands on to the method.
#define TESSARO_CALL_FORWARD(a) TESSARO_CALL_FORWARD_##a
#define TESSARO_CALL_FORWARD_ARG(Type, name) , std::move(name)
#define TESSARO_CALL_FORWARD_PRESENT(Type, name) , std::move(name)
#define TESSARO_CALL_FORWARD_FIXED(...)

// What the method writes.
#define TESSARO_CALL_WIRE(a) TESSARO_CALL_WIRE_##a
#define TESSARO_CALL_WIRE_ARG(Type, name) , name
#define TESSARO_CALL_WIRE_PRESENT(Type, name) , std::optional<Type>(name)
#define TESSARO_CALL_WIRE_FIXED(Type, ...) \
    , Type {                               \
        __VA_ARGS__                        \
    }

// "Type name, ..." / "std::move(name), ..." / ", name, ..." of an argument list.
#define TESSARO_CALL_PARAMS(...) \
    TESSARO_PP_DROP_FIRST(~TESSARO_PP_FOR_EACH(TESSARO_CALL_PARAM, __VA_ARGS__))
#define TESSARO_CALL_FORWARDS(...) \
    TESSARO_PP_DROP_FIRST(~TESSARO_PP_FOR_EACH(TESSARO_CALL_FORWARD, __VA_ARGS__))
#define TESSARO_CALL_WIRE_ARGS(...) TESSARO_PP_FOR_EACH(TESSARO_CALL_WIRE, __VA_ARGS__)

// ---- what an entry becomes

// The free function's declaration, in the module's namespace.
#define TESSARO_CALL_DECLARE_FUNCTION(module, function, method, Result, ...) \
    namespace module {                                                       \
    QCoro::Task<Result> function(TESSARO_CALL_PARAMS(__VA_ARGS__));          \
    }

// The pure virtual method of VeltoBridgeApi.
#define TESSARO_CALL_DECLARE_VIRTUAL(module, function, method, Result, ...) \
    virtual QCoro::Task<Result> method(TESSARO_CALL_PARAMS(__VA_ARGS__)) = 0;

// Its override in VeltoBridgeApiImpl.
#define TESSARO_CALL_DECLARE_OVERRIDE(module, function, method, Result, ...) \
    QCoro::Task<Result> method(TESSARO_CALL_PARAMS(__VA_ARGS__)) override;
