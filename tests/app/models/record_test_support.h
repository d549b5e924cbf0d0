#pragma once

#include "runtime/json.h"

#include <gtest/gtest.h>

namespace vesk::models::test {

inline Json js(const char *text)
{
    return Json::parse(text);
}

// Writes, dumps, parses and reads back; the result must equal the record.
template <typename T> void expectRoundTrip(const T &record)
{
    const QByteArray bytes = json::dump(record.toJson());
    auto parsed = json::parse(QByteArrayView(bytes));
    ASSERT_TRUE(parsed);
    auto back = T::fromJson(*parsed);
    ASSERT_TRUE(back) << back.error().toStdString();
    EXPECT_EQ(*back, record) << bytes.toStdString();
}

// A round trip proves that every field is written and read only when no field is left at its default: the
// record must differ from the default record in every key the default record writes.
template <typename T> void expectFullRoundTrip(const T &record)
{
    expectRoundTrip(record);
    const Json written = record.toJson();
    const Json defaults = T{}.toJson();
    for (auto it = defaults.begin(); it != defaults.end(); ++it) {
        EXPECT_NE(written.value(it.key(), Json()), it.value()) << "left at its default: " << it.key();
    }
}

struct FailCase {
    const char *json;
    // The error text must contain this (its key path and reason).
    const char *error;
};

template <typename T> void expectFailures(std::initializer_list<FailCase> cases)
{
    for (const auto &c : cases) {
        auto r = T::fromJson(Json::parse(c.json));
        ASSERT_FALSE(r) << c.json;
        EXPECT_TRUE(r.error().contains(QString::fromUtf8(c.error)))
            << c.json << " gave: " << r.error().toStdString() << " wanted: " << c.error;
    }
}

} // namespace vesk::models::test
