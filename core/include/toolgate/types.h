/*
 * size_t and the fixed-width integer types, defined from what the compiler
 * itself knows, so that toolgate.h and the core compile with no system
 * header at all: no C library headers, no SDK, no INCLUDE, no multilib
 * headers. Each is the very type that <stddef.h> and <stdint.h> give the
 * same name on the platform, so a translation unit may include those
 * headers too, before or after this one.
 */
#ifndef TOOLGATE_TYPES_H
#define TOOLGATE_TYPES_H

#if defined(__cplusplus)
typedef decltype(sizeof 0) size_t;
#elif defined(__SIZE_TYPE__)
typedef __SIZE_TYPE__ size_t;
#elif defined(_WIN64)
typedef unsigned __int64 size_t;
#else
typedef unsigned int size_t;
#endif

#if defined(__UINT8_TYPE__) && defined(__UINT16_TYPE__) && defined(__UINT32_TYPE__) && defined(__UINT64_TYPE__) && \
    defined(__INT8_TYPE__) && defined(__INT16_TYPE__) && defined(__INT32_TYPE__) && defined(__INT64_TYPE__)
/* GCC and Clang (clang-cl included) predefine each as the platform's type. */
typedef __UINT8_TYPE__ uint8_t;
typedef __UINT16_TYPE__ uint16_t;
typedef __UINT32_TYPE__ uint32_t;
typedef __UINT64_TYPE__ uint64_t;
typedef __INT8_TYPE__ int8_t;
typedef __INT16_TYPE__ int16_t;
typedef __INT32_TYPE__ int32_t;
typedef __INT64_TYPE__ int64_t;
#elif defined(_MSC_VER)
/* cl.exe predefines none of them: these are the types of its <stdint.h>,
 * the same on every Windows target (__int8 would be plain char). */
typedef unsigned char uint8_t;
typedef unsigned __int16 uint16_t;
typedef unsigned __int32 uint32_t;
typedef unsigned __int64 uint64_t;
typedef signed char int8_t;
typedef __int16 int16_t;
typedef __int32 int32_t;
typedef __int64 int64_t;
#else
#error "toolgate: this compiler predefines no fixed-width integer types"
#endif

#endif
