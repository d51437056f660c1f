#pragma once
// Early-return helpers for the record readers: both Status and Result<T> functions return
// an Error on the first failure.
#include "common/result.h"

#define TAVRO_ST_TRY(expr)                      \
    do {                                        \
        if (auto st_ = (expr); !st_) {          \
            return ::tavro::Error{st_.error()}; \
        }                                       \
    } while (0)

#define TAVRO_ST_CAT2(a, b) a##b
#define TAVRO_ST_CAT(a, b) TAVRO_ST_CAT2(a, b)
#define TAVRO_ST_GET(var, expr) TAVRO_ST_GET_(var, expr, TAVRO_ST_CAT(st_res_, __LINE__))
#define TAVRO_ST_GET_(var, expr, tmp)             \
    auto tmp = (expr);                            \
    if (!tmp) return ::tavro::Error{tmp.error()}; \
    auto var = std::move(*tmp)
